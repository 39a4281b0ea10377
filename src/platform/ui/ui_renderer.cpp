// The UI's GL side: one shader source for text and shapes in a few variants, one atlas texture, one
// dynamic vertex buffer, and a few draw calls a frame.
#include "platform/ui/ui_renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/render/program_cache.h"
#include "platform/ui/controls.h"
#include "platform/ui/pictures.h"
#include "platform/ui/ui_batch.h"
#include "platform/ui/ui_font.h"
#include "platform/ui/ui_walk.h"

namespace kv {

namespace {

// Absolute paths with no fallback: create() passes both to the atlas and gives up if it returns
// null.
constexpr const char* regularFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* boldFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Positions arrive in pixels with y growing upward and are mapped to clip space: in a viewport
// 1000 wide, x = 250 becomes -0.5. The locations must match the attribute set-up in create().
// vParam is flat because its x holds the shape kind, which must not be interpolated. This source
// carries its own #version line, unlike the fragment source, which gets it from a variant prefix.
constexpr const char* vertexSource = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aShape;
layout(location = 4) in vec4 aParam;
uniform vec2 uViewport;
out vec2 vUv;
out vec4 vColor;
out vec4 vShape;
flat out vec4 vParam;
void main() {
    vUv = aUv;
    vColor = aColor;
    vShape = aShape;
    vParam = aParam;
    gl_Position = vec4(aPosition / uViewport * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Every shape writes premultiplied colour, so soft edges, halos and canvas-group fades all blend
// with one blend function. Distances are in pixels: an edge is smoothed over one pixel at any size.
//
// The software rasterizer runs a fragment shader over a block of pixels at once and, where the
// pixels of a block could take different branches, runs every branch. One shader for every shape
// kind therefore paid for all of them (two arc tangents, a texture read, a rounded-box distance) on
// every pixel. The same source is compiled into a variant per shape (the atlas's texels and glyphs
// share one), and the general one with every shape, which the plain reference path draws with. Each
// shape's formula is written once and is the same in every variant, so a quad looks the same
// whichever variant draws it.
constexpr const char* fragmentSource = R"(
in vec2 vUv;
in vec4 vColor;
in vec4 vShape;
flat in vec4 vParam;
uniform sampler2D uAtlas;
out vec4 fragColor;

vec4 premultiplied(vec3 rgb, float a) { return vec4(rgb * a, a); }

vec4 atlasTexel() {
    return texture(uAtlas, vUv / vec2(textureSize(uAtlas, 0)));
}

// A texel of the atlas (the white one for solid fills), tinted.
vec4 texel(vec4 t) {
    return premultiplied(vColor.rgb * t.rgb, vColor.a * t.a);
}

// A glyph: coverage in alpha, its dark halo in red; param.y is the halo's strength.
vec4 glyph(vec4 t) {
    float ink = t.a;
    float halo = t.r * vParam.y;
    float a = vColor.a * (ink + halo * (1.0 - ink));
    return vec4(vColor.rgb * ink * vColor.a, a);
}

// A box of `color` with corners of radius `r`, its edge smoothed over `softness` pixels, lighter at
// the top and darker at the bottom by `gradient`.
vec4 roundedBox(vec2 p, vec2 halfSize, float r, float softness, float gradient, vec4 color) {
    vec2 q = abs(p) - halfSize + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float cover = clamp(0.5 - d / softness, 0.0, 1.0);
    float shade = 1.0 + gradient * clamp(p.y / max(halfSize.y, 1.0), -1.0, 1.0);
    return premultiplied(clamp(color.rgb * shade, 0.0, 1.0), color.a * cover);
}

// A rounded panel: param.y corner radius, param.z edge softness, param.w top-to-bottom shading.
vec4 panel(vec2 p, vec2 halfSize) {
    return roundedBox(p, halfSize, vParam.y, vParam.z, vParam.w, vColor);
}

// A button's body, its darker rim and (param.w > 0) the soft shadow it stands on, laid over one
// another in one pass: param.y the body's corner radius, param.z its shading, |param.w| the screen
// scale, which sizes the rim and the shadow.
vec4 buttonLayers(vec2 p, vec2 halfSize) {
    float scale = abs(vParam.w);
    float rim = max(1.0, 2.0 * scale);
    vec4 body = roundedBox(p, halfSize, vParam.y, 1.0, vParam.z, vColor);
    vec4 edge = roundedBox(p, halfSize + rim, vParam.y + rim, 1.0, 0.0, vec4(vColor.rgb * 0.4, vColor.a));
    vec4 under = edge;
    if (vParam.w > 0.0) {
        vec4 shadow = roundedBox(p + vec2(0.0, 4.0 * scale), halfSize, vParam.y, max(7.0 * scale, 1.0), 0.0,
                                 vec4(0.0, 0.0, 0.0, 0.45 * vColor.a));
        under = edge + (1.0 - edge.a) * shadow;
    }
    return body + (1.0 - body.a) * under;
}

// A ring: param.y thickness, param.z fill (clockwise from the top), param.w the empty track's
// opacity.
vec4 ring(vec2 p, vec2 halfSize) {
    float outer = halfSize.x;
    float inner = outer - vParam.y;
    float r = length(p);
    float cover = clamp(outer - r + 0.5, 0.0, 1.0) * clamp(r - inner + 0.5, 0.0, 1.0);
    float turn = atan(p.x, p.y) / 6.28318531;
    if (turn < 0.0) turn += 1.0;
    float fill = vParam.z;
    float arc = 6.28318531 * max(r, 1.0);
    float filled = fill >= 1.0 ? 1.0
                 : fill <= 0.0 ? 0.0
                 : clamp((fill - turn) * arc + 0.5, 0.0, 1.0) * clamp(turn * arc + 0.5, 0.0, 1.0);
    vec4 track = premultiplied(vec3(0.04, 0.05, 0.08), vColor.a * vParam.w);
    vec4 lit = premultiplied(vColor.rgb, vColor.a);
    return mix(track, lit, filled) * cover;
}

// A slice of a disc about straight up: param.y is half its angle. The edges are smoothed over a
// pixel, the rim lit a little.
vec4 sector(vec2 p, vec2 halfSize) {
    float r = length(p);
    float off = abs(atan(p.x, p.y)) - vParam.y;
    float d = max(r - halfSize.x, off * r);
    float cover = clamp(0.5 - d, 0.0, 1.0);
    float lit = 0.82 + 0.25 * r / max(halfSize.x, 1.0);
    return premultiplied(clamp(vColor.rgb * lit, 0.0, 1.0), vColor.a * cover);
}

// A triangle pointing down: the base along the top edge, the tip at the bottom middle.
vec4 triangle(vec2 p, vec2 halfSize) {
    float across = halfSize.x * (p.y + halfSize.y) / max(2.0 * halfSize.y, 1.0);
    float d = max(p.y - halfSize.y, (abs(p.x) - across) * 0.8);
    d = max(d, -halfSize.y - p.y);
    float cover = clamp(0.5 - d, 0.0, 1.0);
    return premultiplied(vColor.rgb, vColor.a * cover);
}

// A cut gem: four facets lit from the top left, and a dark rim that holds it against a bright sky.
vec4 gem(vec2 p, vec2 halfSize) {
    vec2 n = abs(p) / max(halfSize, vec2(1.0));
    float d = (n.x + n.y - 1.0) * min(halfSize.x, halfSize.y) * 0.7071;
    float cover = clamp(0.5 - d, 0.0, 1.0);
    float facet = p.y > 0.0 ? (p.x < 0.0 ? 1.3 : 1.05) : (p.x < 0.0 ? 0.85 : 0.62);
    float rim = smoothstep(-2.5, -1.0, d);
    vec3 rgb = mix(clamp(vColor.rgb * facet, 0.0, 1.0), vColor.rgb * 0.3, rim);
    return premultiplied(rgb, vColor.a * cover);
}

void main() {
    int kind = int(vParam.x + 0.5);
    vec2 p = vShape.xy;
    vec2 halfSize = vShape.zw;
#if defined(TEXTURED)
    vec4 t = atlasTexel();
    fragColor = kind == 0 ? texel(t) : glyph(t);
#elif defined(PANEL)
    fragColor = panel(p, halfSize);
#elif defined(BUTTON)
    fragColor = buttonLayers(p, halfSize);
#elif defined(RING)
    fragColor = ring(p, halfSize);
#elif defined(GEM)
    fragColor = gem(p, halfSize);
#elif defined(SECTOR)
    fragColor = sector(p, halfSize);
#elif defined(TRIANGLE)
    fragColor = triangle(p, halfSize);
#elif defined(FLAT)
    fragColor = premultiplied(vColor.rgb, vColor.a);
#else
    if (kind == 0) fragColor = texel(atlasTexel());
    else if (kind == 1) fragColor = glyph(atlasTexel());
    else if (kind == 2) fragColor = panel(p, halfSize);
    else if (kind == 3) fragColor = ring(p, halfSize);
    else if (kind == 5) fragColor = sector(p, halfSize);
    else if (kind == 6) fragColor = triangle(p, halfSize);
    else if (kind == 7) fragColor = premultiplied(vColor.rgb, vColor.a);
    else if (kind == 8) fragColor = buttonLayers(p, halfSize);
    else fragColor = gem(p, halfSize);
#endif
}
)";

// GL joins the two strings into one source, which lets a prefix put #version and a #define ahead
// of shared code; #version has to come first in the joined text. Returns 0 and fills `error` on
// failure; otherwise the caller owns the shader and must delete it.
GLuint compile(GLenum type, const char* prefix, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(type);
    const char* parts[] = {prefix, source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[2048] = {};
        glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        error = std::string("UI shader does not compile: ") + text;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The fragment shader's variants (see fragmentSource), by what they draw.
enum Variant : std::size_t {
    // These values index variantPrefix, programs and viewportUniforms, and travel through the draw
    // groups as the shader number, so a new entry goes before variantCount and needs a prefix at
    // the same position.
    Textured,
    Panel,
    ButtonFace,
    Ring,
    Gem,
    Sector,
    Triangle,
    Flat,
    General,
    variantCount
};
// In the order of Variant. The last prefix defines no shape, so the shader falls through to the
// branch that picks the shape per pixel from the kind in vParam.x.
constexpr const char* variantPrefix[variantCount] = {
    "#version 330 core\n#define TEXTURED\n",
    "#version 330 core\n#define PANEL\n",
    "#version 330 core\n#define BUTTON\n",
    "#version 330 core\n#define RING\n",
    "#version 330 core\n#define GEM\n",
    "#version 330 core\n#define SECTOR\n",
    "#version 330 core\n#define TRIANGLE\n",
    "#version 330 core\n#define FLAT\n",
    "#version 330 core\n",
};

// Solid fills and glyphs give the same variant, so a change between them needs no change of
// program. A kind outside the cases falls to General, which tests the kind at run time.
Variant variantFor(ui::ShapeKind kind) {
    switch (kind) {
        case ui::ShapeKind::Texel:
        case ui::ShapeKind::Glyph:
            return Textured;
        case ui::ShapeKind::Panel:
            return Panel;
        case ui::ShapeKind::Button:
            return ButtonFace;
        case ui::ShapeKind::Ring:
            return Ring;
        case ui::ShapeKind::Diamond:
            return Gem;
        case ui::ShapeKind::Sector:
            return Sector;
        case ui::ShapeKind::Triangle:
            return Triangle;
        case ui::ShapeKind::Flat:
            return Flat;
    }
    return General;
}

GLuint link(GLuint vs, const char* fragmentPrefix, std::string& error) {
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentPrefix, fragmentSource, error);
    if (!fs) return 0;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char text[2048] = {};
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        error = std::string("UI shader does not link: ") + text;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Multiplies rather than replaces, so a half-transparent colour in a half-faded group ends at
// 0.25. The colour stays unpremultiplied, as the shader does that step.
glm::vec4 withAlpha(glm::vec4 c, float alpha) {
    c.a *= alpha;
    return c;
}

// The corner moves out by `by`, so the size has to grow by twice that to keep the centre: {10, 10,
// 20, 20} grown by 3 is {7, 7, 26, 26}.
glm::vec4 grown(const glm::vec4& r, float by) {
    return {r.x - by, r.y - by, r.z + 2 * by, r.w + 2 * by};
}

// Rounds to a whole pixel size, which is what the atlas keeps glyphs by, and never goes below 6:
// 28 at scale 0.75 gives 21, while 10 at scale 0.5 gives 5 and is raised to 6.
int pixelSize(float referenceSize, float scale) {
    return std::max(6, static_cast<int>(std::lround(referenceSize * scale)));
}

// The GL state the UI changes, put back afterwards for the 3D renderer.
struct SavedState {
    // Read in the constructor and put back in the destructor, so an instance must be made before
    // the first state change and live until the last draw. Only these switches and blend factors
    // are covered: the viewport and the texture and buffer bindings stay as flush() leaves them.
    GLboolean depth, blend, cull, scissor, srgb;
    GLint src, dst, srcAlpha, dstAlpha;
    SavedState() {
        depth = glIsEnabled(GL_DEPTH_TEST);
        blend = glIsEnabled(GL_BLEND);
        cull = glIsEnabled(GL_CULL_FACE);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha);
    }
    ~SavedState() {
        auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        set(GL_DEPTH_TEST, depth);
        set(GL_BLEND, blend);
        set(GL_CULL_FACE, cull);
        set(GL_SCISSOR_TEST, scissor);
        set(GL_FRAMEBUFFER_SRGB, srgb);
        glBlendFuncSeparate(static_cast<GLenum>(src), static_cast<GLenum>(dst), static_cast<GLenum>(srcAlpha),
                            static_cast<GLenum>(dstAlpha));
    }
};

}  // namespace

struct UiRenderer::Impl {
    std::unique_ptr<ui::GlyphAtlas> atlas;
    ui::UiBatch batch;
    ui::UiBatch over;  // the quads after a screen's veil (see UiRenderer::draw with an underlay)
    // Of them, those a backdrop image holds and those drawn over it each frame.
    ui::UiBatch overHeld, overMoving;
    GLuint programs[variantCount] = {};
    GLint viewportUniforms[variantCount] = {};
    std::vector<ui::UiVertex> planned;
    GLuint vao = 0, vbo = 0, ebo = 0, texture = 0;
    // Every quad with the general variant, as laid out (see setReferenceDrawing).
    bool generalOnly = false;
    // The variants the driver has built, having drawn with them; until then their quads are drawn
    // with the general one (see UiRenderer::draw).
    bool built[variantCount] = {};
    int shadersWaiting = 0;
    std::size_t vboBytes = 0;
    std::size_t eboQuads = 0;
    std::vector<std::uint32_t> indices;
    int textureVersion = -1;
    std::unordered_set<std::string> unknownPictures;
    // Textures of run-time pictures by name, with the picture version they hold.
    struct PictureTexture {
        GLuint texture = 0;
        std::uint64_t version = 0;
    };
    std::unordered_map<std::string, PictureTexture> pictureTextures;

    // Images of the frame under a screen's veil (see UiRenderer::draw with an underlay): the one shown,
    // and the one being drawn anew a band at a time; they swap when it is whole.
    struct BackdropImage {
        GLuint framebuffer = 0, color = 0;
        bool valid = false;
        // Which of the controls' quads over the veil it holds: those that held still when it was
        // drawn (the rest are drawn over it every frame), and what they were.
        std::vector<bool> holds;
        std::uint64_t underKey = 0, overKey = 0;
        int bandsDrawn = 0;
    };
    struct Backdrop {
        BackdropImage images[2];
        int shown = 0;
        GLuint depth = 0;  // shared: one image is drawn at a time
        glm::ivec2 size{0};
        bool failed = false;  // the driver refused the framebuffer: draw straight to the screen
        std::uint64_t lastUnder = 0;
        ui::UiBatch lastOver;       // last frame's quads over the veil, to tell which of them changed
        std::vector<int> stillFor;  // frames each of them has held still
        int moving = 0;  // frames running whose view or controls under the veil differed from the last
    } backdrop;
    // Where flush draws: the whole viewport, or only this band (x, y, width, height).
    std::optional<glm::ivec4> band;

    ~Impl() {
        for (const BackdropImage& i : backdrop.images) {
            if (i.framebuffer) glDeleteFramebuffers(1, &i.framebuffer);
            if (i.color) glDeleteTextures(1, &i.color);
        }
        if (backdrop.depth) glDeleteRenderbuffers(1, &backdrop.depth);
        for (auto& [name, p] : pictureTextures) glDeleteTextures(1, &p.texture);
        if (texture) glDeleteTextures(1, &texture);
        if (ebo) glDeleteBuffers(1, &ebo);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (vao) glDeleteVertexArrays(1, &vao);
        for (const GLuint program : programs)
            if (program) glDeleteProgram(program);
    }

    void label(const TextLabel& t, const glm::vec4& r, float alpha, float scale);
    int sizeToFit(std::string_view text, int size, bool bold, float width);
    // `screen` is the viewport's rectangle when the control is drawn where it was laid out (no turn,
    // no scale), else empty.
    void button(const Button& b, const glm::vec4& r, float alpha, float scale, const glm::vec4& screen);
    void slider(const Slider& s, const glm::vec4& r, float alpha);
    void image(const Image& im, const glm::vec4& r, float alpha);
    bool wheelPicture(const Image& im, const glm::vec4& r, const glm::vec4& color);
    void build(Scene& scene, glm::ivec2 viewport);
    void buildPause(glm::ivec2 viewport);
    void uploadAtlas();
    GLuint pictureTexture(const std::string& name, const Picture& picture);
    int flush(const ui::UiBatch& quadsToDraw, glm::ivec2 viewport);
    bool backdropImages(glm::ivec2 viewport);
    // Draws the underlay, the quads up to the veil and then `over` into `image` (only `band` of it
    // when given).
    int drawImage(BackdropImage& image, const UiRenderer::Underlay& under, const ui::UiBatch& over,
                  std::optional<glm::ivec4> band);
    void layout(Scene& scene, glm::ivec2 viewport);
};

std::unique_ptr<UiRenderer> UiRenderer::create(std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->atlas = ui::GlyphAtlas::create(regularFontFile, boldFontFile, error);
    if (!impl->atlas) return nullptr;
    impl->batch.setWhiteTexel(impl->atlas->whiteTexel());

    // The vertex shader, shared by every variant, is compiled only if a variant is not in the cache.
    struct VertexShader {
        GLuint id = 0;
        ~VertexShader() {
            if (id) glDeleteShader(id);
        }
    } vs;
    for (std::size_t v = 0; v < variantCount; ++v) {
        const auto fromSource = [&](std::string& failure) -> GLuint {
            if (!vs.id) vs.id = compile(GL_VERTEX_SHADER, "", vertexSource, failure);
            return vs.id ? link(vs.id, variantPrefix[v], failure) : 0;
        };
        const std::string sources = std::string(vertexSource) + '\0' + variantPrefix[v] + fragmentSource;
        const GLuint program =
            gl::cachedProgram("ui-" + std::to_string(v), sources, fromSource, error).program;
        if (!program) return nullptr;
        impl->programs[v] = program;
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uAtlas"), 0);
        glUseProgram(0);
        impl->viewportUniforms[v] = glGetUniformLocation(program, "uViewport");
    }

    glGenVertexArrays(1, &impl->vao);
    glGenBuffers(1, &impl->vbo);
    glGenBuffers(1, &impl->ebo);
    glBindVertexArray(impl->vao);
    glBindBuffer(GL_ARRAY_BUFFER, impl->vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, impl->ebo);
    using V = ui::UiVertex;
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), at(offsetof(V, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, shape)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, sizeof(V), at(offsetof(V, param)));
    glBindVertexArray(0);

    glGenTextures(1, &impl->texture);
    glBindTexture(GL_TEXTURE_2D, impl->texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    if (const GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "UI renderer set-up failed with GL error " + std::to_string(e);
        return nullptr;
    }
    return std::unique_ptr<UiRenderer>(new UiRenderer(std::move(impl)));
}

UiRenderer::UiRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here and not in the header because destroying the unique_ptr needs the complete Impl.
UiRenderer::~UiRenderer() = default;

// The largest pixel size up to `size` at which `text` is at most `width` wide. Text widths grow about in
// proportion to the size, so the first guess is close, and few sizes ever reach the atlas.
int UiRenderer::Impl::sizeToFit(std::string_view text, int size, bool bold, float width) {
    const float wide = atlas->measure(text, size, bold).x;
    if (wide <= width) return size;
    int fit = std::max(6, std::min(size - 1, static_cast<int>(static_cast<float>(size) * width / wide)));
    while (fit > 6 && atlas->measure(text, fit, bold).x > width) --fit;
    return fit;
}

void UiRenderer::Impl::label(const TextLabel& t, const glm::vec4& r, float alpha, float scale) {
    ui::TextStyle style;
    style.pixelSize = pixelSize(t.fontSize, scale);
    if (t.shrinkToFit) style.pixelSize = sizeToFit(t.text, style.pixelSize, t.bold, r.z);
    style.bold = t.bold;
    style.color = withAlpha(t.color, alpha);
    atlas->appendText(batch, t.text, style, r, t.rect.pivot);
}

void UiRenderer::Impl::button(const Button& b, const glm::vec4& r, float alpha, float scale,
                              const glm::vec4& screen) {
    const bool disabled = !b.interactable;
    const bool pressed = b.pressed && !disabled;
    const glm::vec4 body = disabled                 ? b.disabledColor
                           : pressed                ? b.pressedColor
                           : b.hovered || b.focused ? b.hoveredColor
                                                    : b.normalColor;
    const float radius = std::min(r.w * 0.3f, 16.0f * scale);
    // A pressed button sinks onto its shadow.
    const float sink = pressed ? 3.0f * scale : 0.0f;
    const glm::vec4 place{r.x, r.y - sink, r.z, r.w};
    const glm::vec4 bodyColor = withAlpha(body, alpha);
    const float gradient = disabled ? 0.0f : 0.22f;
    const bool shadowed = !pressed && !disabled;
    // A disabled button whose rounded edges all lie off screen (the veil that blocks presses under an
    // open screen) is, on screen, its rim seen through its body: one layer of the colour the two make
    // together, so each pixel is blended once instead of twice.
    const float corner = radius + 2.0f;
    if (disabled && screen.z > 0.0f && place.x + corner < screen.x && place.y + corner < screen.y &&
        place.x + place.z - corner > screen.x + screen.z &&
        place.y + place.w - corner > screen.y + screen.w) {
        const float a = bodyColor.a;
        const float together = 1.0f - (1.0f - a) * (1.0f - a);
        if (together > 0.0f) {
            const glm::vec3 premultiplied = glm::vec3(bodyColor) * a * (1.0f + 0.4f * (1.0f - a));
            batch.solid(place, glm::vec4(premultiplied / together, together));
        }
    } else if (b.focused && !disabled && bodyColor.a < 0.01f) {
        // An unseen button over a picture (an advertisement's link): the focus is a frame around the
        // picture, which a filled ring would hide.
        const float w = 4.0f * scale;
        const glm::vec4 gold = withAlpha({1.0f, 0.85f, 0.25f, 1.0f}, alpha);
        batch.solid({place.x - w, place.y - w, place.z + 2.0f * w, w}, gold);
        batch.solid({place.x - w, place.y + place.w, place.z + 2.0f * w, w}, gold);
        batch.solid({place.x - w, place.y, w, place.w}, gold);
        batch.solid({place.x + place.z, place.y, w, place.w}, gold);
    } else if (b.focused && !disabled) {
        // The keyboard's and gamepad's focus: a bright ring between the shadow and the rim.
        const float rim = std::max(1.0f, 2.0f * scale);
        if (shadowed)
            batch.panel({r.x, r.y - 4.0f * scale, r.z, r.w}, radius, {0.0f, 0.0f, 0.0f, 0.45f * bodyColor.a},
                        7.0f * scale);
        batch.panel(grown(place, 5.0f * scale), radius + 5.0f * scale,
                    withAlpha({1.0f, 0.85f, 0.25f, 1.0f}, alpha));
        batch.panel(grown(place, rim), radius + rim, {glm::vec3(bodyColor) * 0.4f, bodyColor.a});
        batch.panel(place, radius, bodyColor, 1.0f, gradient);
    } else {
        batch.button(place, radius, scale, bodyColor, gradient, shadowed);
    }
    if (b.label.empty()) return;
    ui::TextStyle style;
    style.pixelSize = pixelSize(b.labelSize, scale);
    // A caption that would run into its button's rounded ends (where pixel sizes round up against a
    // small window's scale) steps down a size at a time until it clears them.
    const float room = place.z - radius;
    style.pixelSize = sizeToFit(b.label, style.pixelSize, true, room);
    style.bold = true;
    style.color = withAlpha(b.labelColor, alpha);
    if (disabled) style.color *= glm::vec4(0.8f, 0.8f, 0.8f, 0.65f);
    style.shadow = 0.6f;
    atlas->appendText(batch, b.label, style, place, {0.5f, 0.5f});
}

void UiRenderer::Impl::slider(const Slider& s, const glm::vec4& r, float alpha) {
    // The value as a share of its range: 2.5 between 0 and 10 gives 0.25. An empty or reversed
    // range counts as 0 instead of dividing by it, and values outside the range are clamped.
    const float span = s.maxValue() - s.minValue();
    const float t = span > 0.0f ? std::clamp((s.value() - s.minValue()) / span, 0.0f, 1.0f) : 0.0f;
    batch.panel(r, r.w * 0.5f, withAlpha(s.trackColor, alpha));
    // At zero only the track is drawn; a fill of no width has no shape to round.
    if (t <= 0.0f) return;
    // Leaves a border of track round the fill, thinner on small sliders: 2 pixels normally, but
    // 1.5 on a track 10 high.
    const float inset = std::min(2.0f, r.w * 0.15f);
    // The share applies to the width left inside the border: a track 200 by 20 at one half gives a
    // fill 98 by 16.
    const glm::vec4 inner{r.x + inset, r.y + inset, (r.z - 2 * inset) * t, r.w - 2 * inset};
    // Near zero the fill is narrower than it is high, so the radius follows the smaller side; half
    // the height would be too much for it.
    batch.panel(inner, std::min(inner.w, inner.z) * 0.5f, withAlpha(s.fillColor, alpha), 1.0f, 0.25f);
}

// The order of the tests decides: a radial fill ignores the picture name, and the built-in names
// are tried before findPicture(), so a run-time picture that shares one of those names is not
// drawn.
void UiRenderer::Impl::image(const Image& im, const glm::vec4& r, float alpha) {
    const glm::vec4 color = withAlpha(im.color, alpha);
    if (im.radialFill) {
        const float diameter = std::min(r.z, r.w);
        const glm::vec2 centre{r.x + r.z * 0.5f, r.y + r.w * 0.5f};
        // The ring fits the shorter side and is centred in the rectangle. Its thickness is 12% of
        // the diameter but at least 2 pixels, so a tiny dial keeps a visible band.
        batch.ring(centre, diameter * 0.5f, std::max(2.0f, diameter * 0.12f), im.fillAmount(), color, 0.5f);
        return;
    }
    if (wheelPicture(im, r, color)) return;
    if (im.picture == "gem") {
        // Taller than wide, the way a cut stone reads at a glance.
        const float w = std::min(r.z, r.w * 0.8f);
        // The width is held to 0.8 of the height and the rest split evenly: a square of 100 gives
        // a gem 80 wide with 10 free on both sides.
        batch.diamond({r.x + (r.z - w) * 0.5f, r.y, w, r.w}, color);
        return;
    }
    if (im.picture == "panel") {
        // A card behind a group of controls: rounded, a little lighter at the top.
        const float scale = im.rect.size.x > 0 ? r.z / im.rect.size.x : 1.0f;
        // This method is not passed the screen scale, so it is recovered from the drawn width over
        // the control's own width, or taken as 1 when that is not positive. The radius never
        // exceeds half the shorter side.
        batch.panel(r, std::min(std::min(r.z, r.w) * 0.5f, 18.0f * scale), color, 1.0f, 0.12f);
        return;
    }
    if (im.picture == "lock") {
        // A padlock: the shackle's ring half hidden behind the body.
        const float w = std::min(r.z, r.w * 0.8f);
        const float x = r.x + (r.z - w) * 0.5f;
        const float bodyHeight = r.w * 0.55f;
        // The ring is centred on the body's top edge and drawn first, so the body then covers its
        // lower half.
        batch.ring({x + w * 0.5f, r.y + bodyHeight}, w * 0.36f, w * 0.13f, 1.0f, color, 0.0f);
        batch.panel({x, r.y, w, bodyHeight}, w * 0.15f, color, 1.0f, 0.2f);
        // The keyhole: 0.44 plus half of 0.12 puts it on the body's centre line. It is black
        // whatever the tint, but fades with it.
        batch.panel({x + w * 0.44f, r.y + bodyHeight * 0.25f, w * 0.12f, bodyHeight * 0.4f}, w * 0.06f,
                    {0.0f, 0.0f, 0.0f, 0.55f * color.a});
        return;
    }
    if (im.picture == "gear") {
        // A cog: a thick ring with four square teeth and four diamond teeth between them.
        const float d = std::min(r.z, r.w);
        const glm::vec2 c{r.x + r.z * 0.5f, r.y + r.w * 0.5f};
        const float tooth = d * 0.24f;
        // The square teeth are centred 0.38 of the size out and reach 0.12 further, which ends
        // them exactly at the edge of the square.
        for (const glm::vec2 dir : {glm::vec2(1, 0), glm::vec2(-1, 0), glm::vec2(0, 1), glm::vec2(0, -1)}) {
            const glm::vec2 at = c + dir * (d * 0.38f);
            batch.panel({at.x - tooth * 0.5f, at.y - tooth * 0.5f, tooth, tooth}, tooth * 0.15f, color);
        }
        // These directions are not unit vectors: a step of 0.27 along both axes is about 0.38
        // along the diagonal, so the diamonds sit as far out as the square teeth.
        for (const glm::vec2 dir : {glm::vec2(1, 1), glm::vec2(-1, 1), glm::vec2(1, -1), glm::vec2(-1, -1)}) {
            const glm::vec2 at = c + dir * (d * 0.27f);
            batch.diamond({at.x - tooth * 0.6f, at.y - tooth * 0.6f, tooth * 1.2f, tooth * 1.2f}, color);
        }
        // Drawn last, over the inner ends of the teeth. An outer radius of 0.36 less a thickness
        // of 0.2 leaves a hole of radius 0.16.
        batch.ring(c, d * 0.36f, d * 0.2f, 1.0f, color, 0.0f);
        return;
    }
    // Looked up at each draw, so a picture registered or replaced since the last frame is picked
    // up without telling the renderer.
    if (const Picture* p = im.picture.empty() ? nullptr : findPicture(im.picture)) {
        // The fill amount scales the drawn width and the source width alike, so the picture is
        // cropped and not squeezed: a picture 200 wide at 0.25 shows 50 of its columns.
        batch.picture({r.x, r.y, r.z * im.fillAmount(), r.w},
                      {static_cast<float>(p->width) * im.fillAmount(), static_cast<float>(p->height)},
                      pictureTexture(im.picture, *p), color);
        return;
    }
    // insert() reports true only for a name not yet in the set, which limits the warning to the
    // first time.
    if (!im.picture.empty() && unknownPictures.insert(im.picture).second)
        log::warning("ui: no picture named \"" + im.picture + "\"; drawing a plain rectangle");
    // Reached by an image with no picture and by one whose name is unknown; both fill from the
    // left.
    batch.solid({r.x, r.y, r.z * im.fillAmount(), r.w}, color);
}

// Returns a texture holding the picture's current pixels, uploading only on first use or when its
// version has moved on. The map's new entry starts with texture 0, which marks it as not made yet.
// The texture's name is kept across versions.
GLuint UiRenderer::Impl::pictureTexture(const std::string& name, const Picture& picture) {
    PictureTexture& t = pictureTextures[name];
    if (t.texture && t.version == picture.version) return t.texture;
    if (!t.texture) glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Tells GL that the rows follow one another without gaps, whatever an earlier upload set;
    // otherwise it could read the picture skewed or past its end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The storage is specified anew on each upload because a new version may have another size.
    // `rgba` must hold width * height * 4 bytes.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture.width, picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    t.version = picture.version;
    return t.texture;
}

// The reward wheel's pictures: its disc, a section, the pointer over it, the vehicle prize and the
// burst behind a won prize. Returns false for any other name.
bool UiRenderer::Impl::wheelPicture(const Image& im, const glm::vec4& r, const glm::vec4& color) {
    const glm::vec2 centre{r.x + r.z * 0.5f, r.y + r.w * 0.5f};
    const float radius = std::min(r.z, r.w) * 0.5f;
    if (im.picture == "disc") {
        // A ring as thick as its radius has no hole, which makes it a full disc.
        batch.ring(centre, radius, radius, 1.0f, color, 0.0f);
    } else if (im.picture == "sector") {
        // fillAmount is the slice's share of the whole turn.
        batch.sector(centre, radius, im.fillAmount(), color);
    } else if (im.picture == "pointer") {
        batch.triangle(r, color);
    } else if (im.picture == "vehicle") {
        // A hover car side on: body, canopy, and the glow of its two pads.
        const float w = r.z, h = r.w;
        // The parts overlap on purpose: the body spans 0.22 to 0.64 of the height and the canopy,
        // drawn after it, starts at 0.5. Canopy and pads have fixed colours and take only their
        // opacity from the tint.
        batch.panel({r.x, r.y + h * 0.22f, w, h * 0.42f}, h * 0.18f, color, 1.0f, 0.2f);
        batch.panel({r.x + w * 0.28f, r.y + h * 0.5f, w * 0.42f, h * 0.38f}, h * 0.16f,
                    {0.55f, 0.85f, 1.0f, color.a}, 1.0f, 0.3f);
        for (const float x : {0.22f, 0.78f})
            batch.ring({r.x + w * x, r.y + h * 0.16f}, h * 0.14f, h * 0.14f, 1.0f,
                       {0.4f, 1.0f, 0.95f, color.a}, 0.0f);
    } else if (im.picture == "burst") {
        // Rays round a glow.
        for (int i = 0; i < 12; ++i) {
            // Twelve steps of 30 degrees. With sine for x and cosine for y the first ray points
            // straight up and they go clockwise, so i = 3 points right. Even rays are the larger
            // ones.
            const float a = static_cast<float>(i) * 3.14159265f / 6.0f;
            const glm::vec2 at = centre + glm::vec2(std::sin(a), std::cos(a)) * radius * 0.72f;
            const float size = radius * (i % 2 ? 0.18f : 0.3f);
            batch.diamond({at.x - size * 0.5f, at.y - size * 0.5f, size, size}, color);
        }
        batch.ring(centre, radius * 0.5f, radius * 0.08f, 1.0f, color, 0.0f);
    } else {
        // Tells image() to go on with the other names; nothing has been laid out at this point.
        return false;
    }
    return true;
}

void UiRenderer::Impl::build(Scene& scene, glm::ivec2 viewport) {
    batch.clear();
    ui::walk(scene, viewport,
             [&](UiElement& e, ui::ControlKind kind, const glm::vec4& r, float alpha, float scale,
                 const ui::Transform2D& xf) {
                 if (alpha <= 0.0f) return;
                 const std::size_t first = batch.vertices().size();
                 switch (kind) {
                     case ui::ControlKind::Label:
                         label(static_cast<TextLabel&>(e), r, alpha, scale);
                         break;
                     case ui::ControlKind::Button:
                         button(static_cast<Button&>(e), r, alpha, scale,
                                xf.identity ? glm::vec4(0.0f, 0.0f, viewport) : glm::vec4(0.0f));
                         break;
                     case ui::ControlKind::Slider:
                         slider(static_cast<Slider&>(e), r, alpha);
                         break;
                     case ui::ControlKind::Image:
                         image(static_cast<Image&>(e), r, alpha);
                         break;
                     default:
                         break;  // a control type of its own: nothing to draw
                 }
                 // The control is drawn in its untransformed rectangle; its object's transform places it.
                 if (!xf.identity) batch.turn(first, xf.linear, xf.offset);
             });
}

// Replaces whatever the batch held, so it must run after the scene's quads have been flushed.
// Sizes follow the UI scale and positions are measured from the middle of the screen.
void UiRenderer::Impl::buildPause(glm::ivec2 viewport) {
    const float scale = uiScale(viewport);
    const auto w = static_cast<float>(viewport.x), h = static_cast<float>(viewport.y);
    batch.clear();
    batch.solid({0.0f, 0.0f, w, h}, {0.02f, 0.03f, 0.06f, 0.62f});
    // A darker band behind the words, so they read over whatever screen was open.
    const glm::vec2 band{560.0f * scale, 230.0f * scale};
    // The edge is as soft as the corners are round, 40 pixels at scale 1, so the band fades out
    // with no visible border. It sits a little below the middle because the two lines of text do
    // as well.
    batch.panel({(w - band.x) * 0.5f, h * 0.5f - band.y * 0.5f - 10.0f * scale, band.x, band.y},
                40.0f * scale, {0.0f, 0.0f, 0.0f, 0.5f}, 40.0f * scale);
    ui::TextStyle title;
    title.pixelSize = pixelSize(84.0f, scale);
    title.bold = true;
    // A rectangle of no height, aligned at 0.5, centres the text on a line: in a viewport 1000
    // high at scale 1 the title sits on y = 520 and the hint below on y = 450.
    atlas->appendText(batch, "PAUSED", title, {0.0f, h * 0.5f + 20.0f * scale, w, 0.0f}, {0.5f, 0.5f});
    ui::TextStyle hint;
    hint.pixelSize = pixelSize(30.0f, scale);
    hint.color = {0.85f, 0.9f, 1.0f, 0.95f};
    atlas->appendText(batch, "Esc to resume", hint, {0.0f, h * 0.5f - 50.0f * scale, w, 0.0f}, {0.5f, 0.5f});
}

void UiRenderer::Impl::uploadAtlas() {
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const glm::ivec2 rows = atlas->takeDirtyRows();
    const int size = atlas->size();
    if (textureVersion != atlas->sizeVersion()) {
        // A new texture: only the rows glyphs have reached are ever drawn from, and they are all
        // among the dirty ones.
        textureVersion = atlas->sizeVersion();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    if (rows.y > rows.x) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, rows.x, size, rows.y - rows.x, GL_RGBA, GL_UNSIGNED_BYTE,
                        atlas->pixels() + static_cast<std::size_t>(rows.x) * size * 4);
    }
}

int UiRenderer::Impl::flush(const ui::UiBatch& quadsToDraw, glm::ivec2 viewport) {
    shadersWaiting = 0;
    if (quadsToDraw.quadCount() == 0 || viewport.x <= 0 || viewport.y <= 0) return 0;
    // What to draw, in which order, with which shader and texture.
    std::vector<ui::DrawGroup> draws;
    const std::vector<ui::UiVertex>* vertices = &quadsToDraw.vertices();
    if (generalOnly) {
        // As laid out: one call per change of texture.
        const std::vector<ui::TextureRun>& runs = quadsToDraw.runs();
        std::size_t first = 0;
        std::uint32_t bound = 0;
        for (std::size_t i = 0; i <= runs.size(); ++i) {
            const std::size_t end = i < runs.size() ? runs[i].firstQuad : quadsToDraw.quadCount();
            if (end > first) draws.push_back({first, end - first, bound, General});
            if (i < runs.size()) {
                first = end;
                bound = runs[i].texture;
            }
        }
    } else {
        int newcomer = -1;  // the one variant this frame may build
        bool waiting[variantCount] = {};
        const auto shaderOf = [&](ui::ShapeKind kind) {
            const int own = static_cast<int>(variantFor(kind));
            if (built[own] || own == newcomer) return own;
            if (built[General] && newcomer < 0) {
                newcomer = own;
                return own;
            }
            waiting[own] = true;
            return static_cast<int>(General);
        };
        draws = quadsToDraw.plan(glm::vec2(viewport), shaderOf, planned);
        vertices = &planned;
        shadersWaiting = static_cast<int>(std::count(std::begin(waiting), std::end(waiting), true));
    }
    const std::size_t quads = vertices->size() / 4;
    if (quads == 0) return 0;

    SavedState saved;
    uploadAtlas();
    glBindVertexArray(vao);
    if (quads > eboQuads) {
        // Every quad is two triangles over its four corners; the pattern is written once and only
        // grows.
        eboQuads = std::max<std::size_t>(quads, eboQuads * 2);
        eboQuads = std::max<std::size_t>(eboQuads, 256);
        indices.resize(eboQuads * 6);
        for (std::size_t q = 0; q < eboQuads; ++q) {
            const auto v = static_cast<std::uint32_t>(q * 4);
            const std::uint32_t corners[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
            std::copy(corners, corners + 6, indices.begin() + static_cast<std::ptrdiff_t>(q * 6));
        }
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const std::size_t bytes = vertices->size() * sizeof(ui::UiVertex);
    if (bytes > vboBytes) vboBytes = std::max(bytes, vboBytes * 2);
    // A fresh store each frame: the driver need not wait for last frame's draw to finish with it.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vboBytes), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), vertices->data());

    glViewport(0, 0, viewport.x, viewport.y);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    if (band) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(band->x, band->y, band->z, band->w);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glDisable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    int used = -1;
    for (const ui::DrawGroup& d : draws) {
        if (d.shader != used) {
            used = d.shader;
            built[used] = true;  // the driver builds it at this draw
            glUseProgram(programs[used]);
            glUniform2f(viewportUniforms[used], static_cast<float>(viewport.x),
                        static_cast<float>(viewport.y));
        }
        glBindTexture(GL_TEXTURE_2D, d.texture ? d.texture : texture);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.quads * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(d.firstQuad * 6 * sizeof(std::uint32_t)));
    }
    glBindVertexArray(0);
    glUseProgram(0);
    return static_cast<int>(draws.size());
}

void UiRenderer::Impl::layout(Scene& scene, glm::ivec2 viewport) {
    // Laying text out may start the atlas over when it is full; quads laid before that point at
    // texels that are gone, so the frame is laid out once more on the fresh atlas.
    const int generation = atlas->generation();
    build(scene, viewport);
    if (atlas->generation() != generation) build(scene, viewport);
}

void UiRenderer::draw(Scene& scene, glm::ivec2 viewport) {
    impl_->layout(scene, viewport);
    backdrop_ = {};
    stats_.quads = static_cast<int>(impl_->batch.quadCount());
    stats_.drawCalls = impl_->flush(impl_->batch, viewport);
    stats_.shadersWaiting = impl_->shadersWaiting;
}

// Sizes the backdrop's images to the viewport; false where the driver cannot draw into them.
bool UiRenderer::Impl::backdropImages(glm::ivec2 viewport) {
    Backdrop& b = backdrop;
    if (b.failed) return false;
    if (b.size == viewport) return true;
    b.size = viewport;
    if (!b.depth) glGenRenderbuffers(1, &b.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, b.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, viewport.x, viewport.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLint screen = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &screen);
    for (BackdropImage& i : b.images) {
        i.valid = false;
        i.bandsDrawn = 0;
        if (!i.framebuffer) {
            glGenFramebuffers(1, &i.framebuffer);
            glGenTextures(1, &i.color);
        }
        glBindTexture(GL_TEXTURE_2D, i.color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, viewport.x, viewport.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, i.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, i.color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, b.depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) b.failed = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screen));
    if (b.failed) log::warning("ui: no off-screen image for what is under a screen; drawing it every frame");
    return !b.failed;
}

int UiRenderer::Impl::drawImage(BackdropImage& image, const UiRenderer::Underlay& under,
                                const ui::UiBatch& over, std::optional<glm::ivec4> only) {
    GLint screen = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &screen);
    glBindFramebuffer(GL_FRAMEBUFFER, image.framebuffer);
    band = only;
    // The scene's own clears keep to the band too.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (only) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(only->x, only->y, only->z, only->w);
    }
    if (under.draw) under.draw();
    int calls = flush(batch, backdrop.size);
    calls += flush(over, backdrop.size);
    band.reset();
    scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screen));
    return calls;
}

namespace {
std::uint64_t digest(std::uint64_t key, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) key = (key ^ bytes[i]) * 1099511628211ull;
    return key;
}
std::uint64_t digest(const ui::UiBatch& quads, std::uint64_t key = 14695981039346656037ull) {
    key = digest(key, quads.vertices().data(), quads.vertices().size() * sizeof(ui::UiVertex));
    for (const ui::TextureRun& r : quads.runs()) key = digest(key, &r, sizeof r);
    return key;
}
}  // namespace

void UiRenderer::draw(Scene& scene, glm::ivec2 viewport, const Underlay& under) {
    Impl& m = *impl_;
    m.layout(scene, viewport);
    stats_.quads = static_cast<int>(m.batch.quadCount());
    stats_.shadersWaiting = 0;
    backdrop_ = {};
    Impl::Backdrop& b = m.backdrop;
    const std::size_t cover = m.batch.lastScreenCover(glm::vec2(viewport));
    m.over.clear();
    const auto straight = [&] {
        for (Impl::BackdropImage& i : b.images) i.valid = false;
        if (under.draw) under.draw();
        stats_.drawCalls = m.flush(m.batch, viewport);
        stats_.shadersWaiting = m.shadersWaiting;
        stats_.drawCalls += m.flush(m.over, viewport);
        stats_.shadersWaiting = std::max(stats_.shadersWaiting, m.shadersWaiting);
    };
    if (cover == m.batch.quadCount() || viewport.x <= 0 || viewport.y <= 0) {
        b.moving = 0;
        b.lastOver.clear();
        straight();
        return;
    }
    m.batch.splitAfter(cover, m.over);

    // What an image shows: the controls up to the veil as laid out, the view of the scene and the
    // screen's size; and the controls over the veil that it holds.
    const std::uint64_t pose = under.pose ? under.pose() : 0;
    std::uint64_t underKey = digest(m.batch);
    underKey = digest(underKey, &pose, sizeof pose);
    underKey = digest(underKey, &viewport, sizeof viewport);
    b.moving = underKey != b.lastUnder ? b.moving + 1 : 0;
    b.lastUnder = underKey;
    const std::vector<bool> changed = m.over.changedSince(b.lastOver);
    b.lastOver = m.over;
    b.stillFor.resize(changed.size(), 0);
    for (std::size_t q = 0; q < changed.size(); ++q) b.stillFor[q] = changed[q] ? 0 : b.stillFor[q] + 1;
    // A view that moves (a run under a veil) would need an image drawn anew every frame, at a copy's
    // extra cost.
    if (b.moving >= 2 || !m.backdropImages(viewport)) {
        straight();
        return;
    }

    // The controls over the veil that the image holds, and the key of what they look like.
    const auto heldKey = [&](const std::vector<bool>& holds) {
        m.over.copyQuads(holds, true, m.overHeld);
        std::uint64_t key = digest(m.overHeld);
        for (const bool h : holds) key = digest(key, &h, sizeof h);
        return key;
    };
    int calls = 0;
    Impl::BackdropImage& shown = b.images[b.shown];
    Impl::BackdropImage& next = b.images[1 - b.shown];
    // The shown image may be shown again while the scene's view and the controls under the veil
    // are as it has them, the controls it holds over the veil are unchanged, and none of those
    // drawn over it reaches one it holds that is laid out after it. Controls over the veil that
    // change from frame to frame (a turning wheel) are drawn over the image each frame, and only
    // they, with what lies over them; once every control holds still the image takes them all in.
    const bool settled = std::none_of(changed.begin(), changed.end(), [](bool c) { return c; });
    bool reuse = shown.valid && shown.underKey == underKey && m.over.canDrawAhead(shown.holds) &&
                 heldKey(shown.holds) == shown.overKey;
    const std::vector<bool> holdable = m.over.drawableAhead(changed);
    if (reuse && std::find(shown.holds.begin(), shown.holds.end(), false) != shown.holds.end()) {
        // Controls drawn over the image that have come to hold still while others still change
        // are taken in once what drawing them each frame has cost outweighs drawing the image anew
        // (about two fills): a large one soon, a countdown that ticks every second never.
        double spent = 0.0;
        for (std::size_t q = 0; q < holdable.size(); ++q)
            if (holdable[q] && !shown.holds[q] && b.stillFor[q] >= 2)
                spent += static_cast<double>(m.over.screenArea(q, glm::vec2(viewport))) * b.stillFor[q];
        const double fill = static_cast<double>(viewport.x) * static_cast<double>(viewport.y);
        if (settled || spent >= 2.0 * fill) reuse = false;
    }
    std::vector<bool> holds = reuse ? shown.holds : holdable;
    const std::uint64_t overKey = reuse ? shown.overKey : heldKey(holds);
    m.over.copyQuads(holds, false, m.overMoving);
    const auto keep = [&](Impl::BackdropImage& i) {
        i.holds = holds;
        i.underKey = underKey;
        i.overKey = overKey;
    };
    if (!reuse) {
        calls += m.drawImage(shown, under, m.overHeld, std::nullopt);
        keep(shown);
        shown.valid = true;
        next.bandsDrawn = 0;
        backdrop_.redrawn = true;
    } else {
        // What drifts under a still view (the garage's ambient light) is taken in by drawing the
        // other image anew a band a frame: a whole new image every backdropBands frames, and no
        // frame that draws everything at once. It holds what the shown one holds.
        if (next.bandsDrawn == 0) keep(next);
        const int top = viewport.y * (next.bandsDrawn + 1) / backdropBands;
        const int bottom = viewport.y * next.bandsDrawn / backdropBands;
        calls += m.drawImage(next, under, m.overHeld, glm::ivec4(0, bottom, viewport.x, top - bottom));
        if (++next.bandsDrawn == backdropBands) {
            next.bandsDrawn = 0;
            next.valid = true;
            shown.valid = false;
            b.shown = 1 - b.shown;
        }
    }
    const Impl::BackdropImage& image = b.images[b.shown];
    backdrop_.used = true;
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    GLint screen = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &screen);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, image.framebuffer);
    glBlitFramebuffer(0, 0, viewport.x, viewport.y, 0, 0, viewport.x, viewport.y, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screen));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    const int waiting = m.shadersWaiting;
    calls += m.flush(m.overMoving, viewport);
    backdrop_.quadsOver = static_cast<int>(m.overMoving.quadCount());
    stats_.drawCalls = calls;
    stats_.shadersWaiting = std::max(waiting, m.shadersWaiting);
}

// Takes effect at the next flush and can be switched between frames, as the programs for both ways
// are linked in create().
void UiRenderer::setReferenceDrawing(bool on) {
    impl_->generalOnly = on;
}

void UiRenderer::drawPauseOverlay(glm::ivec2 viewport) {
    const int generation = impl_->atlas->generation();
    impl_->buildPause(viewport);
    if (impl_->atlas->generation() != generation) impl_->buildPause(viewport);
    stats_.quads = static_cast<int>(impl_->batch.quadCount());
    stats_.drawCalls = impl_->flush(impl_->batch, viewport);
    stats_.shadersWaiting = impl_->shadersWaiting;
}

}  // namespace kv
