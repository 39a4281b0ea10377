#include "platform/render/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/render/eye_view.h"
#include "platform/render/gl_program.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"

namespace kv {
namespace {
const PropertyId zenithColorId = propertyId("_ColorB");
}  // namespace
namespace {

// What one renderer contributes to its mesh's instanced draw. The layout is the mesh program's
// per-instance attributes (locations 3 to 8).
struct Instance {
    glm::mat4 model;
    glm::vec4 color;
    glm::vec2 params;  // bend, unlit
    glm::vec2 unused;
};
static_assert(sizeof(Instance) == 96, "the instance layout is read by the mesh program");

struct ParticleInstance {
    glm::vec4 positionSize;
    glm::vec4 color;  // rgb, alpha
    glm::vec4 velocity;
};
static_assert(sizeof(ParticleInstance) == 48, "the particle layout is read by the particle program");

constexpr GLuint instanceLocation = 3;
// Where the sky's zenith colour is reached: about 37 degrees above the horizon.
constexpr float zenithHeight = 0.6f;
// Unlit surfaces glow: they take only this share of the fog, so lasers and lane edges show early.
constexpr float glowFog = 0.5f;
// A streak shows this many seconds of a particle's motion.
constexpr float streakTime = 0.1f;
// Camera and light look-ups that found nothing are retried after this many frames (or at once when
// the scene's object count changes), so a scene without them costs no search every frame.
constexpr int searchRetryFrames = 30;
// Uploaded meshes whose source mesh is gone are released this often.
constexpr int purgeFrames = 300;

// An uploaded mesh, and the instances queued for it this frame: [0] as wound, [1] mirrored by a
// negative scale (drawn with the front face flipped).
struct GpuMesh {
    std::weak_ptr<const Mesh> source;
    GLuint vao = 0, vertexBuffer = 0, indexBuffer = 0;
    GLsizei indexCount = 0;
    glm::vec3 center{0.0f};
    float radius = 0;
    std::vector<Instance> instances[2];
    GLintptr offset[2] = {0, 0};
    bool queued = false;

    GpuMesh() = default;
    GpuMesh(const GpuMesh&) = delete;
    GpuMesh& operator=(const GpuMesh&) = delete;
    ~GpuMesh() {
        if (vao) glDeleteVertexArrays(1, &vao);
        if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
        if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
    }
};

std::unique_ptr<GpuMesh> upload(const MeshRef& mesh) {
    auto g = std::make_unique<GpuMesh>();
    g->source = mesh;
    g->indexCount = static_cast<GLsizei>(mesh->indices.size());
    glm::vec3 lo(0.0f), hi(0.0f);
    if (!mesh->vertices.empty()) {
        lo = hi = mesh->vertices.front().position;
        for (const Vertex& v : mesh->vertices) {
            lo = glm::min(lo, v.position);
            hi = glm::max(hi, v.position);
        }
    }
    g->center = (lo + hi) * 0.5f;
    g->radius = glm::length(hi - lo) * 0.5f;

    glGenVertexArrays(1, &g->vao);
    glGenBuffers(1, &g->vertexBuffer);
    glGenBuffers(1, &g->indexBuffer);
    glBindVertexArray(g->vao);
    glBindBuffer(GL_ARRAY_BUFFER, g->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertices.size() * sizeof(Vertex)),
                 mesh->vertices.data(), GL_STATIC_DRAW);
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), at(offsetof(Vertex, color)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(unsigned)),
                 mesh->indices.data(), GL_STATIC_DRAW);
    // The per-instance attributes; their pointers are set at each draw, to that mesh's slice of the
    // frame's instance buffer.
    for (GLuint i = 0; i < 6; ++i) {
        glEnableVertexAttribArray(instanceLocation + i);
        glVertexAttribDivisor(instanceLocation + i, 1);
    }
    glBindVertexArray(0);
    return g;
}

struct Frustum {
    glm::vec4 planes[6];

    explicit Frustum(const glm::mat4& viewProjection) {
        const glm::mat4 t = glm::transpose(viewProjection);  // rows of the matrix as columns
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
        for (glm::vec4& p : planes) p /= glm::length(glm::vec3(p));
    }
    bool touches(const glm::vec3& center, float radius) const {
        for (const glm::vec4& p : planes)
            if (glm::dot(glm::vec3(p), center) + p.w < -radius) return false;
        return true;
    }
};

// The sky's cells: the screen in normalized device coordinates cut into a grid, each cell cut
// again where it crosses the horizon (the ray through p is forward + right p.x + up p.y, so its
// height is linear in p and the horizon is a straight line), and the parts above it as triangles.
// The grid is fine enough that the colour blended across a cell stays within about a step of a
// channel from the exact gradient in a level view at every screen shape, and within three with the
// view rolled far over (the steps across the horizon matter most: the ease-out curves the colour
// along them).
constexpr int skyColumns = 16, skyRows = 32;
constexpr std::size_t maxSkyVertices = skyColumns * skyRows * 9;  // a cut cell has up to 5 corners

void skyCells(const glm::vec3& forward, const glm::vec3& right, const glm::vec3& up,
              std::vector<glm::vec2>& triangles) {
    triangles.clear();
    const auto height = [&](const glm::vec2& p) { return forward.y + right.y * p.x + up.y * p.y; };
    for (int row = 0; row < skyRows; ++row) {
        const float y0 = -1.0f + 2.0f * static_cast<float>(row) / skyRows;
        const float y1 = -1.0f + 2.0f * static_cast<float>(row + 1) / skyRows;
        for (int column = 0; column < skyColumns; ++column) {
            const float x0 = -1.0f + 2.0f * static_cast<float>(column) / skyColumns;
            const float x1 = -1.0f + 2.0f * static_cast<float>(column + 1) / skyColumns;
            const glm::vec2 cell[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            glm::vec2 above[5];
            int count = 0;
            for (int i = 0; i < 4; ++i) {
                const glm::vec2 a = cell[i], b = cell[(i + 1) % 4];
                const float ha = height(a), hb = height(b);
                if (ha >= 0) above[count++] = a;
                if ((ha >= 0) != (hb >= 0)) above[count++] = a + (b - a) * (ha / (ha - hb));
            }
            for (int i = 1; i + 1 < count; ++i) {
                triangles.push_back(above[0]);
                triangles.push_back(above[i]);
                triangles.push_back(above[i + 1]);
            }
        }
    }
}

// Grows a stream buffer to hold `bytes` and gives it fresh storage, so writing this frame's data
// never waits for the last frame's draws to finish with the old.
void respecify(GLuint buffer, GLsizeiptr& capacity, GLsizeiptr bytes) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    if (bytes > capacity) {
        GLsizeiptr grown = std::max<GLsizeiptr>(capacity, 4096);
        while (grown < bytes) grown *= 2;
        capacity = grown;
    }
    glBufferData(GL_ARRAY_BUFFER, capacity, nullptr, GL_STREAM_DRAW);
}

}  // namespace

struct GlRenderer::Impl {
    gl::Program meshProgram, skyProgram, particleProgram;
    struct {
        GLint viewProjection, cameraPosition, viewForward, bendAxis, toLight, lightColor, ambient, fog,
            fogColor, glowFog;
    } mesh{};
    struct {
        GLint right, up, forward, horizon, zenith, zenithHeight;
    } sky{};
    struct {
        GLint viewProjection, cameraPosition, viewForward, viewRight, streakTime, fog;
    } particle{};

    GLuint instanceBuffer = 0;
    GLsizeiptr instanceCapacity = 0;
    GLuint particleVao = 0, particleBuffer = 0;
    GLsizeiptr particleCapacity = 0;
    GLuint skyVao = 0, skyBuffer = 0;
    GLsizeiptr skyCapacity = 0;

    std::unordered_map<const Mesh*, std::unique_ptr<GpuMesh>> meshes;
    std::vector<GpuMesh*> queued;  // meshes with instances this frame, in first-seen order
    std::vector<ParticleInstance> particles;
    std::vector<glm::vec2> skyVertices;

    // The camera and light in use, kept between frames as references that empty when they go.
    const Scene* scene = nullptr;
    Ref<GameObject> sceneAnchor;
    Ref<Camera> camera;
    Ref<Light> light;
    struct Search {
        std::int64_t frame = -searchRetryFrames;
        std::size_t objectCount = 0;
    } cameraSearch, lightSearch;

    std::int64_t frame = 0;
    Stats stats;
    bool errorLogged = false;

    ~Impl() {
        meshes.clear();
        if (particleVao) glDeleteVertexArrays(1, &particleVao);
        if (instanceBuffer) glDeleteBuffers(1, &instanceBuffer);
        if (particleBuffer) glDeleteBuffers(1, &particleBuffer);
        if (skyVao) glDeleteVertexArrays(1, &skyVao);
        if (skyBuffer) glDeleteBuffers(1, &skyBuffer);
    }

    bool build(std::string& error);
    GpuMesh& gpuMesh(const MeshRef& mesh);
    void purgeMeshes();
    template <class T>
    T* firstActive(Scene& s, Ref<T>& cached, Search& search);
    void draw(Scene& s, glm::ivec2 viewport);
    std::uint64_t pose(Scene& s, glm::ivec2 viewport);
};

bool GlRenderer::Impl::build(std::string& error) {
    if (!meshProgram.build("Mesh", gl::meshVertexSource, gl::meshFragmentSource, error)) return false;
    if (!skyProgram.build("Sky", gl::skyVertexSource, gl::meshFragmentSource, error)) return false;
    if (!particleProgram.build("Particles", gl::particleVertexSource, gl::particleFragmentSource, error))
        return false;
    const gl::Program& m = meshProgram;
    mesh = {m.uniform("uViewProjection"), m.uniform("uCameraPosition"),
            m.uniform("uViewForward"),    m.uniform("uBendAxis"),
            m.uniform("uToLight"),        m.uniform("uLightColor"),
            m.uniform("uAmbient"),        m.uniform("uFog"),
            m.uniform("uFogColor"),       m.uniform("uGlowFog")};
    const gl::Program& s = skyProgram;
    sky = {s.uniform("uRight"),   s.uniform("uUp"),     s.uniform("uForward"),
           s.uniform("uHorizon"), s.uniform("uZenith"), s.uniform("uZenithHeight")};
    const gl::Program& p = particleProgram;
    particle = {p.uniform("uViewProjection"), p.uniform("uCameraPosition"), p.uniform("uViewForward"),
                p.uniform("uViewRight"),      p.uniform("uStreakTime"),     p.uniform("uFog")};

    glGenBuffers(1, &instanceBuffer);
    glGenBuffers(1, &particleBuffer);
    glGenVertexArrays(1, &particleVao);
    glBindVertexArray(particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, i == 2 ? 3 : 4, GL_FLOAT, GL_FALSE, sizeof(ParticleInstance),
                              reinterpret_cast<const void*>(i * sizeof(glm::vec4)));
        glVertexAttribDivisor(i, 1);
    }
    glGenBuffers(1, &skyBuffer);
    glGenVertexArrays(1, &skyVao);
    glBindVertexArray(skyVao);
    glBindBuffer(GL_ARRAY_BUFFER, skyBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(glm::vec2), nullptr);
    skyVertices.reserve(maxSkyVertices);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "render: GL error " + std::to_string(e) + " while setting up";
        log::error(error);
        return false;
    }
    return true;
}

GpuMesh& GlRenderer::Impl::gpuMesh(const MeshRef& mesh) {
    auto it = meshes.find(mesh.get());
    // A cached entry whose source has gone belongs to an earlier mesh at the same address.
    if (it != meshes.end() && !it->second->source.expired()) return *it->second;
    std::unique_ptr<GpuMesh> g = upload(mesh);
    GpuMesh& ref = *g;
    if (it != meshes.end())
        it->second = std::move(g);
    else
        meshes.emplace(mesh.get(), std::move(g));
    return ref;
}

void GlRenderer::Impl::purgeMeshes() {
    std::erase_if(meshes, [](const auto& entry) { return entry.second->source.expired(); });
}

template <class T>
T* GlRenderer::Impl::firstActive(Scene& s, Ref<T>& cached, Search& search) {
    if (T* t = cached.get(); t && t->isActiveAndEnabled()) return t;
    cached.reset();
    const std::size_t objects = s.objects().size();
    if (frame - search.frame < searchRetryFrames && objects == search.objectCount) return nullptr;
    search = {frame, objects};
    for (T* t : s.findComponents<T>(false))
        if (t->isActiveAndEnabled()) {
            cached = t;
            return t;
        }
    return nullptr;
}

void GlRenderer::Impl::draw(Scene& s, glm::ivec2 viewport) {
    stats = {};
    ++frame;
    // A scene loaded after another may sit at the same address; its first object tells them apart.
    GameObject* first = s.objects().empty() ? nullptr : s.objects().front().get();
    if (&s != scene || sceneAnchor.get() != first) {
        scene = &s;
        sceneAnchor = first;
        camera.reset();
        light.reset();
        cameraSearch = lightSearch = {};
        cameraSearch.frame = lightSearch.frame = frame - searchRetryFrames;
        purgeMeshes();
    } else if (frame % purgeFrames == 0) {
        purgeMeshes();
    }

    glViewport(0, 0, viewport.x, viewport.y);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    Camera* cam = firstActive(s, camera, cameraSearch);
    if (!cam || viewport.x <= 0 || viewport.y <= 0) {
        glClearColor(0.08f, 0.08f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    RenderWorld& world = s.system<RenderWorld>();

    // --- the view
    // The eye as the CPU works it out too (platform/render/eye_view.h), so what a tool measures on
    // the screen is what is drawn.
    const EyeView eye = eyeView(*cam, viewport);
    const glm::vec3 eyePosition = eye.position;
    const glm::vec3 forward = eye.forward, up = eye.up, right = eye.right;
    const float aspect = eye.aspect;
    const float fov = eye.fieldOfView;
    const glm::mat4& viewProjection = eye.viewProjection;
    const glm::vec3 bendAxis = eye.bendAxis;
    const glm::vec3 fog =
        world.fog ? glm::vec3(world.fogStart, 1.0f / std::max(world.fogEnd - world.fogStart, 1e-4f), 1.0f)
                  : glm::vec3(0.0f);

    // Depth and colour start clear. With a sky the colour is its horizon colour: that is the sky
    // wherever it lies below the horizon, so only the part above is drawn, first and without the
    // depth test (testing each sky pixel against the depth cost more than shading the few that the
    // scenery then covers).
    const Material* skyMaterial = world.skyMaterial.get();
    const Color clearColor = skyMaterial ? skyMaterial->getColor(Material::mainColor) : cam->backgroundColor;
    glClearColor(clearColor.r, clearColor.g, clearColor.b, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (skyMaterial) {
        const float tanY = std::tan(fov * 0.5f);
        const glm::vec3 r = right * (tanY * aspect), u = up * tanY;
        skyCells(forward, r, u, skyVertices);
        if (!skyVertices.empty()) {
            const auto bytes = static_cast<GLsizeiptr>(skyVertices.size() * sizeof(glm::vec2));
            respecify(skyBuffer, skyCapacity, bytes);
            glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, skyVertices.data());
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_CULL_FACE);
            glUseProgram(skyProgram.id());
            glUniform3fv(sky.right, 1, &r.x);
            glUniform3fv(sky.up, 1, &u.x);
            glUniform3fv(sky.forward, 1, &forward.x);
            const glm::vec4 zenith = skyMaterial->getColor(zenithColorId);
            glUniform3f(sky.horizon, clearColor.r, clearColor.g, clearColor.b);
            glUniform3fv(sky.zenith, 1, &zenith.x);
            glUniform1f(sky.zenithHeight, zenithHeight);
            glBindVertexArray(skyVao);
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(skyVertices.size()));
            ++stats.drawCalls;
        }
    }

    // --- gather the renderers into per-mesh instance lists
    const Frustum frustum(viewProjection);
    std::size_t instanceCount = 0;
    for (Renderer* r : world.activeRenderers()) {
        if (!r->mesh || r->mesh->indices.empty()) continue;
        const GameObject& object = r->gameObject();
        if (!object.activeInHierarchy()) continue;
        GpuMesh& g = gpuMesh(r->mesh);

        Color color(1.0f);
        const float bend = rendererBend(*r);
        float unlit = 0;
        if (!r->sharedMaterials.empty() && r->sharedMaterials.front()) {
            const Material& m = *r->sharedMaterials.front();
            color = m.color();
            if (const Shader* shader = m.shader.get()) unlit = shader->unlit ? 1.0f : 0.0f;
        }

        const glm::mat4 model = object.localToWorld();
        // The bounding sphere, bent as the vertex stage will bend it: across the sphere the drop
        // varies by at most |bend| r (2 |ahead| + r), so the radius grows by that.
        glm::vec3 center(model * glm::vec4(g.center, 1.0f));
        const float scale = std::sqrt(std::max({glm::dot(glm::vec3(model[0]), glm::vec3(model[0])),
                                                glm::dot(glm::vec3(model[1]), glm::vec3(model[1])),
                                                glm::dot(glm::vec3(model[2]), glm::vec3(model[2]))}));
        float radius = g.radius * scale;
        if (bend != 0) {
            const float ahead = glm::dot(center - eyePosition, bendAxis);
            center = eye.bent(center, bend);
            radius += std::abs(bend) * radius * (2 * std::abs(ahead) + radius);
        }
        if (!frustum.touches(center, radius)) {
            ++stats.culled;
            continue;
        }
        const bool mirrored = glm::determinant(glm::mat3(model)) < 0;
        if (!g.queued) {
            g.queued = true;
            queued.push_back(&g);
        }
        g.instances[mirrored ? 1 : 0].push_back({model, color, {bend, unlit}, {0.0f, 0.0f}});
        ++instanceCount;
    }

    // --- draw them, one instanced call per mesh (and winding)
    if (instanceCount > 0) {
        respecify(instanceBuffer, instanceCapacity,
                  static_cast<GLsizeiptr>(instanceCount * sizeof(Instance)));
        GLintptr offset = 0;
        for (GpuMesh* g : queued)
            for (int w = 0; w < 2; ++w) {
                const auto bytes = static_cast<GLsizeiptr>(g->instances[w].size() * sizeof(Instance));
                if (bytes == 0) continue;
                glBufferSubData(GL_ARRAY_BUFFER, offset, bytes, g->instances[w].data());
                g->offset[w] = offset;
                offset += bytes;
            }

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // Meshes wind counter-clockwise seen from outside in a left-handed world: on screen, after
        // a projection that keeps the world's handedness, that is clockwise.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glUseProgram(meshProgram.id());
        glUniformMatrix4fv(mesh.viewProjection, 1, GL_FALSE, &viewProjection[0][0]);
        glUniform3fv(mesh.cameraPosition, 1, &eyePosition.x);
        glUniform3fv(mesh.viewForward, 1, &forward.x);
        glUniform3fv(mesh.bendAxis, 1, &bendAxis.x);
        glm::vec3 toLight = glm::normalize(glm::vec3(0.3f, 1.0f, -0.4f));
        glm::vec3 lightColor(1.0f);
        if (const Light* sun = firstActive(s, light, lightSearch)) {
            toLight = -sun->gameObject().forward();
            lightColor = glm::vec3(sun->color) * sun->intensity;
        }
        glUniform3fv(mesh.toLight, 1, &toLight.x);
        glUniform3fv(mesh.lightColor, 1, &lightColor.x);
        glUniform3fv(mesh.ambient, 1, &world.ambientLight.x);
        glUniform3fv(mesh.fog, 1, &fog.x);
        glUniform3fv(mesh.fogColor, 1, &world.fogColor.x);
        glUniform1f(mesh.glowFog, glowFog);

        const auto at = [](GLintptr o) { return reinterpret_cast<const void*>(o); };
        for (GpuMesh* g : queued) {
            glBindVertexArray(g->vao);
            for (int w = 0; w < 2; ++w) {
                const auto count = static_cast<GLsizei>(g->instances[w].size());
                if (count == 0) continue;
                const GLintptr base = g->offset[w];
                for (GLuint c = 0; c < 4; ++c)
                    glVertexAttribPointer(instanceLocation + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                          at(base + static_cast<GLintptr>(c * sizeof(glm::vec4))));
                glVertexAttribPointer(instanceLocation + 4, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      at(base + static_cast<GLintptr>(offsetof(Instance, color))));
                glVertexAttribPointer(instanceLocation + 5, 2, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      at(base + static_cast<GLintptr>(offsetof(Instance, params))));
                glFrontFace(w == 0 ? GL_CW : GL_CCW);
                glDrawElementsInstanced(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr, count);
                ++stats.drawCalls;
                ++stats.batches;
                stats.instances += count;
                stats.triangles += g->indexCount / 3 * count;
                g->instances[w].clear();
            }
            g->queued = false;
        }
        queued.clear();
        glFrontFace(GL_CCW);
    }

    // --- particles, added over the scene
    particles.clear();
    if (const ParticleWorld* effects = s.findSystem<ParticleWorld>())
        for (const ParticleSystem* system : effects->activeSystems())
            for (const Particle& p : system->particles())
                if (p.alpha > 0 && p.size > 0)
                    particles.push_back({glm::vec4(p.position, p.size),
                                         glm::vec4(glm::vec3(p.color), p.alpha),
                                         glm::vec4(p.velocity, 0.0f)});
    if (!particles.empty()) {
        respecify(particleBuffer, particleCapacity,
                  static_cast<GLsizeiptr>(particles.size() * sizeof(ParticleInstance)));
        glBufferSubData(GL_ARRAY_BUFFER, 0,
                        static_cast<GLsizeiptr>(particles.size() * sizeof(ParticleInstance)),
                        particles.data());
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(particleProgram.id());
        glUniformMatrix4fv(particle.viewProjection, 1, GL_FALSE, &viewProjection[0][0]);
        glUniform3fv(particle.cameraPosition, 1, &eyePosition.x);
        glUniform3fv(particle.viewForward, 1, &forward.x);
        glUniform3fv(particle.viewRight, 1, &right.x);
        glUniform1f(particle.streakTime, streakTime);
        glUniform3fv(particle.fog, 1, &fog.x);
        glBindVertexArray(particleVao);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(particles.size()));
        ++stats.drawCalls;
        stats.particles = static_cast<int>(particles.size());
        stats.triangles += 2 * stats.particles;
    }

    // Plain state for whatever draws next.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

namespace {
// FNV-1a over the bytes of each value mixed in.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void bytes(const void* data, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ b[i]) * 1099511628211ull;
    }
    template <class T>
    void add(const T& v) {
        bytes(&v, sizeof v);
    }
};
}  // namespace

std::uint64_t GlRenderer::Impl::pose(Scene& s, glm::ivec2 viewport) {
    Digest d;
    d.add(viewport);
    d.add(&s);
    Camera* cam = firstActive(s, camera, cameraSearch);
    if (!cam) return d.value;
    const auto [eyePosition, eyeRotation] = viewFrom(cam->gameObject());
    d.add(eyePosition);
    d.add(eyeRotation);
    d.add(cam->verticalFieldOfView(static_cast<float>(viewport.x) /
                                   static_cast<float>(std::max(viewport.y, 1))));
    // Where each thing drawn stands, not how it is turned: a wheel turning where it stands moves no
    // place, a track gliding past does.
    for (Renderer* r : s.system<RenderWorld>().activeRenderers()) {
        if (!r->mesh || !r->gameObject().activeInHierarchy()) continue;
        d.add(r->mesh.get());
        d.add(glm::vec3(r->gameObject().localToWorld()[3]));
    }
    if (const ParticleWorld* effects = s.findSystem<ParticleWorld>())
        for (const ParticleSystem* system : effects->activeSystems())
            for (const Particle& p : system->particles())
                if (p.alpha > 0 && p.size > 0) d.add(p.position);
    return d.value;
}

std::uint64_t GlRenderer::pose(Scene& scene, glm::ivec2 viewport) {
    return impl_->pose(scene, viewport);
}

void GlRenderer::drawBackground(Scene& scene, glm::ivec2 viewport) {
    Color background(0.08f, 0.08f, 0.1f, 1.0f);
    if (const RenderWorld* world = scene.findSystem<RenderWorld>(); world && world->skyMaterial) {
        background = world->skyMaterial->getColor(Material::mainColor);
    } else {
        for (const Camera* c : scene.findComponents<Camera>(false))
            if (c->isActiveAndEnabled()) {
                background = c->backgroundColor;
                break;
            }
    }
    glViewport(0, 0, viewport.x, viewport.y);
    glClearColor(background.r, background.g, background.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GlRenderer::~GlRenderer() = default;

std::unique_ptr<GlRenderer> GlRenderer::create(std::string& error) {
    auto impl = std::make_unique<Impl>();
    if (!impl->build(error)) return nullptr;
    return std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
}

void GlRenderer::draw(Scene& scene, glm::ivec2 viewport) {
    impl_->draw(scene, viewport);
    // Checked once a frame, and reported once: a broken state repeats every frame, the log need not.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        if (!impl_->errorLogged) {
            impl_->errorLogged = true;
            char code[16];
            std::snprintf(code, sizeof code, "0x%04X", e);
            log::error(std::string("render: GL error ") + code + " while drawing the scene");
        }
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

void GlRenderer::finish() {
    glFinish();
}

const GlRenderer::Stats& GlRenderer::stats() const {
    return impl_->stats;
}

}  // namespace kv
