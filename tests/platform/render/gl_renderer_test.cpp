// The GL backend drawing small scenes into a real window, read back pixel by pixel: the sky's
// gradient, lighting and face winding, fog, the curved-world bend (and culling that allows for it),
// unlit glow, instanced batches with per-object colours, the camera shake's view, and particles.
// Needs a display; the test command runs the suite under Xvfb.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/render/gl_renderer.h"
#include "platform/render/meshes.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"
#include "platform/shake/camera_shaker.h"
#include "platform/window/window.h"
#include "support/engine_fixture.h"

// Heap allocations made by this thread while counting is on: drawing a warm frame must make none.
namespace {
thread_local bool countAllocations = false;
std::atomic<long> allocations{0};
}  // namespace

// Every plain form is replaced, nothrow and array ones too: the GL driver allocates with some of
// them, and a form left to the runtime would be freed here by the wrong function (AddressSanitizer
// reports the mismatch). The aligned forms stay the runtime's, in matched pairs.
namespace {
void* countedAllocation(std::size_t size) noexcept {
    if (countAllocations) ++allocations;
    return std::malloc(size ? size : 1);
}
// Not inlined into the replaced deletes: the compiler would then see a pointer from operator new
// reach free() and warn of a mismatch that the pairs below rule out.
[[gnu::noinline]] void countedRelease(void* p) noexcept {
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept {
    countedRelease(p);
}
void operator delete[](void* p) noexcept {
    countedRelease(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedRelease(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedRelease(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedRelease(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedRelease(p);
}

namespace kv {
namespace {

const ShaderRef litShader = std::make_shared<const Shader>(Shader{"Test/Lit", false, false});
const ShaderRef curvedShader = std::make_shared<const Shader>(Shader{"Test/Curved", true, false});
const ShaderRef unlitShader = std::make_shared<const Shader>(Shader{"Test/Unlit", false, true});
const ShaderRef skyShader = std::make_shared<const Shader>(Shader{"Test/Sky", false, true});

struct Image {
    glm::ivec2 size{0};
    std::vector<std::uint8_t> rgba;
    glm::vec3 at(int x, int y) const {  // y from the top
        const std::size_t i = (static_cast<std::size_t>(y) * size.x + x) * 4;
        return glm::vec3(rgba[i], rgba[i + 1], rgba[i + 2]) / 255.0f;
    }
    glm::vec3 center() const { return at(size.x / 2, size.y / 2); }
};

bool near(const glm::vec3& a, const glm::vec3& b, float tolerance) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(tolerance)));
}

std::string str(const glm::vec3& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// The pixels close to `color`: how many, the mean row, and the bounding box.
struct Blob {
    int count = 0;
    float meanRow = 0;
    glm::ivec2 min{1 << 30}, max{-1};
    int width() const { return count ? max.x - min.x + 1 : 0; }
    int height() const { return count ? max.y - min.y + 1 : 0; }
};
Blob find(const Image& image, const glm::vec3& color, float tolerance) {
    Blob b;
    double rows = 0;
    for (int y = 0; y < image.size.y; ++y)
        for (int x = 0; x < image.size.x; ++x)
            if (near(image.at(x, y), color, tolerance)) {
                ++b.count;
                rows += y;
                b.min = glm::min(b.min, glm::ivec2(x, y));
                b.max = glm::max(b.max, glm::ivec2(x, y));
            }
    if (b.count) b.meanRow = static_cast<float>(rows / b.count);
    return b;
}

class GlRendererTest : public test::EngineFixture {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        std::string error;
        window_ = Window::open({"gl renderer test", 640, 360, false}, error).release();
        if (!window_) {
            skipReason_ = "no window: " + error;
            return;
        }
        renderer_ = GlRenderer::create(error).release();
        if (!renderer_) skipReason_ = "no renderer: " + error;
    }
    static void TearDownTestSuite() {
        delete renderer_;
        delete window_;
        renderer_ = nullptr;
        window_ = nullptr;
    }

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (DISPLAY is unset); run under xvfb-run";
        if (!skipReason_.empty()) {
            // A display that cannot give a GL 3.3 window or build the shaders is a failure, not a skip.
            FAIL() << skipReason_;
        }
        EngineFixture::SetUp();
    }

    // A stage every test starts from: a level camera at the origin looking along +z, a white light
    // shining the same way, no ambient light, no fog, no sky, a black background.
    Scene& stage(const std::function<void(Scene&)>& more) {
        return load([&](Scene& s) {
            GameObject& eye = s.createObject("Camera");
            camera = &eye.addComponent<Camera>();
            camera->backgroundColor = {0, 0, 0, 1};
            camera->fieldOfView = 60;
            GameObject& sun = s.createObject("Sun");
            light = &sun.addComponent<Light>();
            world = &s.system<RenderWorld>();
            world->ambientLight = {0, 0, 0, 1};
            world->fog = false;
            more(s);
        });
    }

    static GameObject& box(Scene& s, glm::vec3 position, glm::vec3 scale, MaterialRef material,
                           MeshRef mesh = meshes::box()) {
        GameObject& o = s.createObject("Box");
        o.setLocalPosition(position);
        o.setLocalScale(scale);
        Renderer& r = o.addComponent<Renderer>();
        r.mesh = std::move(mesh);
        r.sharedMaterials = {std::move(material)};
        return o;
    }
    static MaterialRef material(ShaderRef shader, Color color, float curve = 0) {
        auto m = std::make_shared<Material>("m", std::move(shader), color);
        m->setFloat("_CurveValue", curve);
        return m;
    }

    Image draw(Scene& s) {
        Image image;
        renderer_->draw(s, window_->drawableSize());
        image.rgba = window_->readPixels(image.size);
        return image;
    }
    const GlRenderer::Stats& stats() const { return renderer_->stats(); }

    Camera* camera = nullptr;
    Light* light = nullptr;
    RenderWorld* world = nullptr;

    static inline Window* window_ = nullptr;
    static inline GlRenderer* renderer_ = nullptr;
    static inline std::string skipReason_;
};

TEST_F(GlRendererTest, SkyIsAGradientFromTheMaterialOrTheCameraBackgroundWithout) {
    const glm::vec3 horizon(0.9f, 0.5f, 0.2f), zenith(0.1f, 0.2f, 0.8f);
    Scene& s = stage([&](Scene& s) {
        camera->fieldOfView = 90;  // the top row looks 45 degrees up
        world->skyMaterial = std::make_shared<Material>("Sky", skyShader, Color(horizon, 1.0f));
        world->skyMaterial->setColor("_ColorB", Color(zenith, 1.0f));
    });
    Image image = draw(s);
    const int x = image.size.x / 2, horizonRow = image.size.y / 2 - 1;
    EXPECT_TRUE(near(image.at(x, 0), zenith, 0.02f)) << "top " << str(image.at(x, 0));
    EXPECT_TRUE(near(image.at(x, horizonRow), horizon, 0.03f)) << "horizon " << str(image.at(x, horizonRow));
    const glm::vec3 between = image.at(x, image.size.y / 4);
    EXPECT_FALSE(near(between, zenith, 0.05f) || near(between, horizon, 0.05f))
        << "no gradient between the horizon and the top: " << str(between);

    // The ambient colour cycle writes "_ColorB" every frame: the next frame shows the new colour.
    const glm::vec3 nextZenith(0.7f, 0.1f, 0.6f);
    world->skyMaterial->setColor("_ColorB", Color(nextZenith, 1.0f));
    image = draw(s);
    EXPECT_TRUE(near(image.at(x, 0), nextZenith, 0.02f)) << "top after the change " << str(image.at(x, 0));

    world->skyMaterial = nullptr;
    camera->backgroundColor = {0.3f, 0.6f, 0.1f, 1.0f};
    image = draw(s);
    EXPECT_TRUE(near(image.at(x, 0), {0.3f, 0.6f, 0.1f}, 0.01f)) << str(image.at(x, 0));
    EXPECT_TRUE(near(image.center(), {0.3f, 0.6f, 0.1f}, 0.01f)) << str(image.center());
}

// The sky is drawn only above the horizon (below it the frame is cleared to the horizon colour), in
// cells whose corners carry its colour: in every view, pitched, rolled, looking down or straight up,
// each pixel must still show, within 3 steps of a channel (about 1 in a level view), the gradient worked out
// from its own view ray, and a surface in front of the sky keeps its colour.
TEST_F(GlRendererTest, TheSkyShowsItsGradientInEveryViewAndOnlyWhereNoSurfaceIs) {
    const glm::vec3 horizon(0.95f, 0.6f, 0.3f), zenith(0.1f, 0.2f, 0.9f), boxColor(0.2f, 0.9f, 0.2f);
    GameObject* blocker = nullptr;
    Scene& s = stage([&](Scene& s) {
        world->skyMaterial = std::make_shared<Material>("Sky", skyShader, Color(horizon, 1.0f));
        world->skyMaterial->setColor("_ColorB", Color(zenith, 1.0f));
        blocker = &box(s, {0, 0, 6}, {2, 2, 2}, material(unlitShader, Color(boxColor, 1.0f)));
    });
    // The gradient as the renderer defines it: the horizon colour at and below the horizon, easing
    // to the zenith colour where the ray's sine of elevation reaches 0.6.
    const auto expected = [&](const glm::quat& view, glm::vec2 ndc, float aspect) {
        const float tanY = std::tan(glm::radians(camera->fieldOfView) * 0.5f);
        const glm::vec3 ray = view * glm::vec3(ndc.x * tanY * aspect, ndc.y * tanY, 1.0f);
        float t = glm::clamp(glm::normalize(ray).y / 0.6f, 0.0f, 1.0f);
        t = t * (2.0f - t);
        return glm::mix(horizon, zenith, t);
    };
    const glm::vec3 x(1, 0, 0), z(0, 0, 1);
    struct View {
        const char* name;
        glm::quat rotation;
        bool boxInView;  // shown in the middle of the view, or hidden
    };
    const View views[] = {
        {"level", glm::quat(1, 0, 0, 0), true},
        {"pitched up", glm::angleAxis(glm::radians(-25.0f), x), false},
        {"rolled and pitched up",
         glm::angleAxis(glm::radians(-10.0f), x) * glm::angleAxis(glm::radians(40.0f), z), false},
        {"rolled upside down", glm::angleAxis(glm::radians(180.0f), z), true},
        {"looking down", glm::angleAxis(glm::radians(70.0f), x), false},
        {"straight up", glm::angleAxis(glm::radians(-90.0f), x), false},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        camera->gameObject().setRotation(v.rotation);
        blocker->setActive(v.boxInView);
        const Image image = draw(s);
        const float aspect = static_cast<float>(image.size.x) / static_cast<float>(image.size.y);
        // The box's front face (half size 1, 5 ahead) covers the middle of the view when it is in
        // view; its pixels (and a pixel of margin) are not sky, and the one in the middle is the box.
        const float tanY = std::tan(glm::radians(camera->fieldOfView) * 0.5f);
        const glm::vec2 boxHalf(1 / (5 * tanY * aspect) + 2.0f / static_cast<float>(image.size.x),
                                1 / (5 * tanY) + 2.0f / static_cast<float>(image.size.y));
        if (v.boxInView) {
            EXPECT_TRUE(near(image.center(), boxColor, 0.01f)) << str(image.center());
        }
        int mismatches = 0;
        std::string first;
        for (int py = 0; py < image.size.y; py += 2) {
            for (int px = 0; px < image.size.x; px += 2) {
                const glm::vec2 ndc(
                    (static_cast<float>(px) + 0.5f) / static_cast<float>(image.size.x) * 2 - 1,
                    1 - (static_cast<float>(py) + 0.5f) / static_cast<float>(image.size.y) * 2);
                if (v.boxInView && std::abs(ndc.x) < boxHalf.x && std::abs(ndc.y) < boxHalf.y) continue;
                const glm::vec3 want = expected(v.rotation, ndc, aspect);
                if (!near(image.at(px, py), want, 3.0f / 255) && mismatches++ == 0)
                    first = "at (" + std::to_string(px) + ", " + std::to_string(py) +
                            "): " + str(image.at(px, py)) + ", expected " + str(want);
            }
        }
        EXPECT_EQ(mismatches, 0) << "first: " << first;
    }
}

// The centre pixel of a lit (or unlit) surface, for light from several sides. A face culled by the
// wrong winding, a normal transformed without the inverse scale, or a light shining the wrong way all
// give a colour far from the expected one.
TEST_F(GlRendererTest, SurfacesAreLitByTheLightTheAmbientAndTheirColour) {
    const glm::vec3 base(0.2f, 0.8f, 0.4f);
    struct Case {
        const char* what;
        MeshRef mesh;
        glm::vec3 scale;
        glm::vec3 cameraPosition, cameraEuler;
        glm::vec3 lightEuler;
        glm::vec3 lightColor;
        float intensity;
        glm::vec3 ambient;
        bool unlit;
        glm::vec3 expected;
    };
    const glm::vec3 front(0, 0, -5), level(0.0f);
    const Case cases[] = {
        {"light from the camera, on the near face", meshes::box(), glm::vec3(2), front, level, level,
         glm::vec3(1), 1, glm::vec3(0), false, base},
        {"light 60 degrees down",
         meshes::box(),
         glm::vec3(2),
         front,
         level,
         {60, 0, 0},
         glm::vec3(1),
         1,
         glm::vec3(0),
         false,
         base * 0.5f},
        {"light from behind: ambient only",
         meshes::box(),
         glm::vec3(2),
         front,
         level,
         {0, 180, 0},
         glm::vec3(1),
         1,
         glm::vec3(0.3f),
         false,
         base * 0.3f},
        {"coloured light of intensity 2",
         meshes::box(),
         glm::vec3(2),
         front,
         level,
         level,
         {1.0f, 0.5f, 0.25f},
         2,
         glm::vec3(0),
         false,
         glm::min(base * glm::vec3(2.0f, 1.0f, 0.5f), 1.0f)},
        // A ramp stretched four times along z: its slope's normal leans 14 degrees from up, not 76.
        {"stretched ramp lit from above",
         meshes::wedge(),
         {2, 1, 4},
         {0, 10, 0},
         {90, 0, 0},
         {90, 0, 0},
         glm::vec3(1),
         1,
         glm::vec3(0),
         false,
         base * (4.0f / std::sqrt(17.0f))},
        {"unlit in the dark", meshes::box(), glm::vec3(2), front, level, level, glm::vec3(1), 0, glm::vec3(0),
         true, base},
    };
    for (const Case& c : cases) {
        Scene& s = stage([&](Scene& s) {
            camera->gameObject().setLocalPosition(c.cameraPosition);
            camera->gameObject().setLocalEulerAngles(c.cameraEuler);
            light->gameObject().setLocalEulerAngles(c.lightEuler);
            light->color = Color(c.lightColor, 1.0f);
            light->intensity = c.intensity;
            world->ambientLight = Color(c.ambient, 1.0f);
            box(s, glm::vec3(0), c.scale, material(c.unlit ? unlitShader : litShader, Color(base, 1.0f)),
                c.mesh);
        });
        const Image image = draw(s);
        EXPECT_TRUE(near(image.center(), c.expected, 0.02f))
            << c.what << ": got " << str(image.center()) << ", expected " << str(c.expected);
        engine.unloadScene();
    }
}

TEST_F(GlRendererTest, FogFadesFarSurfacesIntoTheFogColour) {
    const glm::vec3 base(0.2f, 0.3f, 0.8f), fogColor(0.9f, 0.9f, 0.6f);
    struct Case {
        float distance;  // to the near face
        float fogShare;
    };
    for (const Case c : {Case{10, 0}, Case{70, 0.5f}, Case{95, 0.75f}, Case{150, 1}}) {
        Scene& s = stage([&](Scene& s) {
            world->fog = true;
            world->fogStart = 20;
            world->fogEnd = 120;
            world->fogColor = Color(fogColor, 1.0f);
            box(s, {0, 0, c.distance + 10}, glm::vec3(20), material(litShader, Color(base, 1.0f)));
        });
        const Image image = draw(s);
        const glm::vec3 expected = glm::mix(base, fogColor, c.fogShare);
        EXPECT_TRUE(near(image.center(), expected, 0.02f))
            << "at " << c.distance << ": got " << str(image.center()) << ", expected " << str(expected);
        engine.unloadScene();
    }
}

// A far box drawn with a bend drops down the screen by about bend x distance^2; a shader that does not
// bend ignores the property; a box above the view is bent into it (and so must not be culled).
TEST_F(GlRendererTest, CurvedShadersBendFarGeometryDownByTheCurveValue) {
    const glm::vec3 color(0.9f, 0.6f, 0.1f);
    struct Case {
        const char* what;
        ShaderRef shader;
        float curve;
        glm::vec3 position;
    };
    const Case cases[] = {
        {"straight", curvedShader, 0.0f, {0, 0, 80}},
        {"bent", curvedShader, 0.002f, {0, 0, 80}},
        {"a shader that does not bend", litShader, 0.002f, {0, 0, 80}},
        {"above the view, bent into it", curvedShader, 0.002f, {0, 70, 100}},
        {"above the view, straight", curvedShader, 0.0f, {0, 70, 100}},
    };
    Blob seen[std::size(cases)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Scene& s = stage([&](Scene& s) {
            camera->gameObject().setLocalPosition({0, 2, 0});
            box(s, c.position, glm::vec3(4), material(c.shader, Color(color, 1.0f), c.curve));
        });
        seen[i] = find(draw(s), color, 0.03f);
        engine.unloadScene();
    }
    ASSERT_GT(seen[0].count, 0) << cases[0].what;
    ASSERT_GT(seen[1].count, 0) << cases[1].what;
    // 0.002 x 80^2 = 12.8 units down at 80 ahead, where half the screen spans 80 tan 30 = 46 units.
    const float expectedDrop =
        12.8f / (80.0f * std::tan(glm::radians(30.0f))) * (window_->drawableSize().y / 2.0f);
    EXPECT_NEAR(seen[1].meanRow - seen[0].meanRow, expectedDrop, expectedDrop * 0.2f) << cases[1].what;
    EXPECT_NEAR(seen[2].meanRow, seen[0].meanRow, 1.0f) << cases[2].what;
    EXPECT_GT(seen[3].count, 20) << cases[3].what;
    EXPECT_EQ(seen[4].count, 0) << cases[4].what;
}

// Renderers of one mesh are one instanced draw, each with its own material colour; what is behind the
// camera is culled.
TEST_F(GlRendererTest, OneMeshIsOneBatchWithPerObjectColoursAndCulling) {
    const glm::vec3 left(1.0f, 0.2f, 0.2f), right(0.2f, 0.3f, 1.0f);
    Scene& s = stage([&](Scene& s) {
        for (int i = 0; i < 30; ++i) {
            const bool isLeft = i % 2 == 0;
            box(s, {isLeft ? -3.0f : 3.0f, static_cast<float>(i / 2) * 0.8f - 5.6f, 12.0f}, glm::vec3(0.8f),
                material(unlitShader, Color(isLeft ? left : right, 1.0f)));
        }
        for (int i = 0; i < 10; ++i)
            box(s, {0, 0, -5.0f - i}, glm::vec3(1), material(litShader, Color(1.0f)));
        box(s, {0, 0, 12}, {1, 1, 1}, material(litShader, Color(1.0f)), meshes::gem());
    });
    const Image image = draw(s);
    EXPECT_EQ(stats().batches, 2) << "boxes and the gem";
    EXPECT_EQ(stats().drawCalls, 2);
    EXPECT_EQ(stats().instances, 31);
    EXPECT_EQ(stats().culled, 10);
    EXPECT_EQ(stats().triangles, 30 * 12 + 8);
    EXPECT_GT(find(image, left, 0.02f).count, 100);
    EXPECT_GT(find(image, right, 0.02f).count, 100);
    const Blob l = find(image, left, 0.02f), r = find(image, right, 0.02f);
    EXPECT_LT(l.max.x, image.size.x / 2) << "left boxes drawn on the right";
    EXPECT_GT(r.min.x, image.size.x / 2) << "right boxes drawn on the left";
}

// A shaken camera is drawn from the shaker's view, not from its object's pose.
TEST_F(GlRendererTest, AShakenCameraDrawsFromTheShakersView) {
    const glm::vec3 color(0.1f, 0.9f, 0.9f);
    CameraShaker* shaker = nullptr;
    Scene& s = stage([&](Scene& s) {
        shaker = &camera->gameObject().addComponent<CameraShaker>();
        shaker->defaultPositionInfluence = {1.5f, 1.5f, 0.0f};
        shaker->defaultRotationInfluence = {4.0f, 4.0f, 0.0f};
        box(s, {0, 0, 10}, glm::vec3(0.5f), material(unlitShader, Color(color, 1.0f)));
    });
    shaker->StartShake(1.0f, 4.0f, 0.0f);
    for (int i = 0; i < 600 && glm::length(shaker->shakeOffsetPosition()) < 0.8f; ++i) frame();
    ASSERT_GE(glm::length(shaker->shakeOffsetPosition()), 0.8f) << "the shake never moved far enough";

    const Blob seen = find(draw(s), color, 0.02f);
    ASSERT_GT(seen.count, 0);
    const glm::vec2 drawnAt = glm::vec2(seen.min + seen.max) * 0.5f;
    const glm::vec2 size(window_->drawableSize());
    auto project = [&](const glm::vec3& eye, const glm::quat& rotation) {
        const glm::vec3 v = glm::conjugate(rotation) * (glm::vec3(0, 0, 10) - eye);
        const float t = std::tan(glm::radians(30.0f));
        const glm::vec2 ndc(v.x / (v.z * t * size.x / size.y), v.y / (v.z * t));
        return glm::vec2((ndc.x + 1) * 0.5f * size.x, (1 - ndc.y) * 0.5f * size.y);
    };
    const glm::vec2 shaken = project(shaker->viewPosition(), shaker->viewRotation());
    const glm::vec2 still = project(camera->gameObject().position(), camera->gameObject().rotation());
    ASSERT_GT(glm::length(shaken - still), 20.0f) << "the shake moves the view too little to tell";
    EXPECT_LT(glm::length(drawnAt - shaken), 4.0f)
        << "drawn at (" << drawnAt.x << ", " << drawnAt.y << "), the shaken view puts it at (" << shaken.x
        << ", " << shaken.y << ")";
}

// Slow particles are round sparkles, fast ones streaks along their motion; a hidden effect draws
// nothing.
TEST_F(GlRendererTest, ParticlesAreSparklesOrStreaksAndVanishWithTheirObject) {
    struct Case {
        float speed;
        bool streak;
    };
    for (const Case c : {Case{0, false}, Case{60, true}}) {
        ParticleSystem* effect = nullptr;
        Scene& s = stage([&](Scene& s) {
            GameObject& o = s.createObject("Effect");
            o.setLocalPosition({0, 0, 6});
            o.setLocalEulerAngles({0, 90, 0});  // emits along +x, across the view
            effect = &o.addComponent<ParticleSystem>();
            effect->emissionEnabled = false;
            effect->burstCount = 20;
            effect->coneAngle = 0;
            effect->startSpeed = c.speed;
            effect->startSize = 0.5f;
            effect->color = {1.0f, 0.1f, 0.0f, 1.0f};
        });
        Image image = draw(s);
        EXPECT_EQ(stats().particles, 20);
        const Blob blob = find(image, {1.0f, 0.5f, 0.0f}, 0.5f);  // reds and oranges
        ASSERT_GT(blob.count, 10) << "speed " << c.speed;
        const float aspect = static_cast<float>(blob.width()) / static_cast<float>(blob.height());
        if (c.streak)
            EXPECT_GT(aspect, 4.0f) << "a fast particle is no streak: " << blob.width() << " x "
                                    << blob.height();
        else
            EXPECT_LT(aspect, 1.5f) << "a still particle is stretched: " << blob.width() << " x "
                                    << blob.height();

        effect->gameObject().setActive(false);
        image = draw(s);
        EXPECT_EQ(stats().particles, 0);
        EXPECT_TRUE(near(image.center(), glm::vec3(0.0f), 0.01f)) << str(image.center());
        engine.unloadScene();
    }
}

// Once every mesh is uploaded and the lists have grown, a frame's draw makes no heap allocation, with
// renderers coming and going and particles in flight.
// The view's digest tells the interface whether an image of the scene under a screen's veil still
// shows the scene: it changes with the camera, the viewport and things moving across the view, not
// with colours or things turning where they stand (those the image takes in a band at a time).
TEST_F(GlRendererTest, TheViewDigestFollowsTheCameraTheViewportAndWhereThingsStand) {
    GameObject* thing = nullptr;
    MaterialRef paint = material(litShader, {0.8f, 0.2f, 0.2f, 1.0f});
    Scene& s = stage([&](Scene& s) { thing = &box(s, {0, 0, 5}, {1, 1, 1}, paint); });
    const glm::ivec2 size = window_->drawableSize();
    struct Case {
        const char* what;
        std::function<void()> change;
        glm::ivec2 viewport;
        bool differs;
    };
    const Case cases[] = {
        {"nothing", [] {}, size, false},
        {"the camera moved",
         [&] {
             camera->gameObject().setLocalPosition({0, 0.5f, 0});
         },
         size, true},
        {"the camera turned",
         [&] {
             camera->gameObject().setLocalEulerAngles({0, 10, 0});
         },
         size, true},
        {"the field of view widened", [&] { camera->fieldOfView = 70; }, size, true},
        {"the viewport changed", [] {}, size / 2, true},
        {"a colour changed",
         [&] {
             paint->setMainColor({0.1f, 0.9f, 0.1f, 1.0f});
         },
         size, false},
        {"a thing turned where it stands",
         [&] {
             thing->setLocalEulerAngles({0, 30, 0});
         },
         size, false},
        {"a thing moved",
         [&] {
             thing->setLocalPosition({1, 0, 5});
         },
         size, true},
        {"a thing went out", [&] { thing->setActive(false); }, size, true},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = renderer_->pose(s, size);
        c.change();
        EXPECT_EQ(renderer_->pose(s, c.viewport) != before, c.differs) << c.what;
    }
}

TEST_F(GlRendererTest, TheBackgroundShownBeforeTheFirstFrameIsTheColourTheFrameStartsFrom) {
    const glm::vec3 horizon(0.9f, 0.5f, 0.2f);
    Scene& s = stage([&](Scene& s) {
        world->skyMaterial = std::make_shared<Material>("Sky", skyShader, Color(horizon, 1.0f));
        world->skyMaterial->setColor("_ColorB", Color(0.1f, 0.2f, 0.8f, 1.0f));
        camera->gameObject().setLocalEulerAngles({30, 0, 0});  // looking down: the horizon colour fills
    });
    Image image;
    GlRenderer::drawBackground(s, window_->drawableSize());
    image.rgba = window_->readPixels(image.size);
    EXPECT_TRUE(near(image.center(), horizon, 0.01f)) << str(image.center());
    EXPECT_TRUE(near(image.center(), draw(s).center(), 0.01f));

    world->skyMaterial = nullptr;
    camera->backgroundColor = {0.3f, 0.6f, 0.1f, 1.0f};
    GlRenderer::drawBackground(s, window_->drawableSize());
    image.rgba = window_->readPixels(image.size);
    EXPECT_TRUE(near(image.at(0, 0), {0.3f, 0.6f, 0.1f}, 0.01f)) << str(image.at(0, 0));
}

TEST_F(GlRendererTest, AWarmFrameAllocatesNothing) {
    std::vector<GameObject*> boxes;
    Scene& s = stage([&](Scene& s) {
        world->skyMaterial = std::make_shared<Material>("Sky", skyShader, Color(0.5f));
        world->fog = true;
        for (int i = 0; i < 60; ++i)
            boxes.push_back(&box(s, {static_cast<float>(i % 6) - 3.0f, -1.0f, 5.0f + static_cast<float>(i)},
                                 glm::vec3(0.8f),
                                 material(i % 3 ? curvedShader : unlitShader, Color(1.0f), 0.001f)));
        GameObject& o = s.createObject("Effect");
        o.setLocalPosition({0, 0, 8});
        ParticleSystem& p = o.addComponent<ParticleSystem>();
        p.rateOverTime = 120;
        p.startLifetime = 0.5f;
    });
    for (int i = 0; i < 60; ++i) {
        frame();
        draw(s);
    }
    long during = 0;
    for (int i = 0; i < 60; ++i) {
        boxes[static_cast<std::size_t>(i)]->setActive(i % 2 == 0);
        frame();
        allocations = 0;
        countAllocations = true;
        renderer_->draw(s, window_->drawableSize());
        countAllocations = false;
        during += allocations;
    }
    EXPECT_GT(stats().particles, 0);
    EXPECT_EQ(during, 0) << "heap allocations while drawing 60 warm frames";
}

}  // namespace
}  // namespace kv
