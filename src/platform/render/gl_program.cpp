#include "platform/render/gl_program.h"

#include <vector>

#include "platform/core/log.h"
#include "platform/render/program_cache.h"

namespace kv::gl {
namespace {

std::string infoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return "(no info log)";
    std::vector<char> text(static_cast<std::size_t>(length));
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, text.data());
    else
        glGetShaderInfoLog(object, length, nullptr, text.data());
    return std::string(text.data());
}

GLuint compile(std::string_view name, GLenum stage, const char* source, std::string& error) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    const char* stageName = stage == GL_VERTEX_SHADER ? "vertex" : "fragment";
    error = "render: the " + std::string(stageName) + " shader of '" + std::string(name) +
            "' does not compile: " + infoLog(shader, false);
    log::error(error);
    glDeleteShader(shader);
    return 0;
}

}  // namespace

Program::~Program() {
    if (id_) glDeleteProgram(id_);
}

bool Program::build(std::string_view name, const char* vertexSource, const char* fragmentSource,
                    std::string& error) {
    const auto fromSource = [&](std::string& failure) -> GLuint {
        const GLuint vertex = compile(name, GL_VERTEX_SHADER, vertexSource, failure);
        if (!vertex) return 0;
        const GLuint fragment = compile(name, GL_FRAGMENT_SHADER, fragmentSource, failure);
        if (!fragment) {
            glDeleteShader(vertex);
            return 0;
        }
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok == GL_TRUE) return program;
        failure = "render: the program '" + std::string(name) + "' does not link: " + infoLog(program, true);
        log::error(failure);
        glDeleteProgram(program);
        return 0;
    };
    const std::string sources = std::string(vertexSource) + '\0' + fragmentSource;
    const GLuint program = cachedProgram(name, sources, fromSource, error).program;
    if (!program) return false;
    if (id_) glDeleteProgram(id_);
    id_ = program;
    return true;
}

GLint Program::uniform(const char* uniformName) const {
    return glGetUniformLocation(id_, uniformName);
}

// Meshes. Lighting and fog are worked out per vertex: the meshes are flat-shaded (each face has its
// own vertices), so a face's colour is constant apart from the fog, and the fragment stage is a
// single write, which is what a software rasterizer can afford at full resolution.
const char* const meshVertexSource = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 aColor;
layout(location = 3) in vec4 iModel0;
layout(location = 4) in vec4 iModel1;
layout(location = 5) in vec4 iModel2;
layout(location = 6) in vec4 iModel3;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec2 iParams;  // x: bend per unit of distance squared, y: 1 when unlit

uniform mat4 uViewProjection;
uniform vec3 uCameraPosition;
uniform vec3 uViewForward;  // fog depth is measured along it
uniform vec3 uBendAxis;     // the view's forward made level: "ahead" for the bend
uniform vec3 uToLight;
uniform vec3 uLightColor;   // colour times intensity
uniform vec3 uAmbient;
uniform vec3 uFog;          // start, 1 / (end - start), 1 when fog is on
uniform vec3 uFogColor;
uniform float uGlowFog;     // share of the fog that unlit (glowing) surfaces take

out vec3 vColor;

void main() {
    mat4 model = mat4(iModel0, iModel1, iModel2, iModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    vec3 rel = world.xyz - uCameraPosition;
    float ahead = dot(rel, uBendAxis);
    world.y -= iParams.x * ahead * ahead;
    gl_Position = uViewProjection * world;

    vec3 base = aColor * iColor.rgb;
    vec3 color = base;
    bool unlit = iParams.y > 0.5;
    if (!unlit) {
        // For rotation times scale the inverse transpose is rotation over scale, so dividing by
        // the squared column lengths stands in for a per-vertex matrix inverse.
        mat3 m = mat3(model);
        vec3 scale2 = max(vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2])), vec3(1e-12));
        vec3 n = normalize(m * (aNormal / scale2));
        color = base * (uAmbient + uLightColor * max(dot(n, uToLight), 0.0));
    }
    float depth = dot(rel, uViewForward);
    float fog = uFog.z * clamp((depth - uFog.x) * uFog.y, 0.0, 1.0);
    vColor = mix(color, uFogColor, unlit ? fog * uGlowFog : fog);
}
)";

const char* const meshFragmentSource = R"(#version 330 core
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

// The sky: drawn first, over the part of the screen above the horizon, which the CPU cuts into
// small cells (the horizon runs along their edges); below the horizon the sky is the horizon colour,
// which the frame is cleared to. Each corner's colour comes from its own view ray (exact for a
// pinhole camera): its height above the horizon picks the colour, easing out so the horizon band
// stays narrow. Blended across a cell, the colour stays within a step of a channel of the colour
// worked out for every pixel, and the fragment stage is the meshes' single write: on a software
// rasterizer the per-pixel gradient cost as much as all the meshes together.
const char* const skyVertexSource = R"(#version 330 core
layout(location = 0) in vec2 aCorner;  // normalized device coordinates
uniform vec3 uRight;    // the view's right axis times tan(half the horizontal field of view)
uniform vec3 uUp;       // the view's up axis times tan(half the vertical field of view)
uniform vec3 uForward;
uniform vec3 uHorizon;
uniform vec3 uZenith;
uniform float uZenithHeight;  // sine of the elevation where the zenith colour is reached
out vec3 vColor;
void main() {
    vec3 ray = uForward + uRight * aCorner.x + uUp * aCorner.y;
    float t = clamp(normalize(ray).y / uZenithHeight, 0.0, 1.0);
    t = t * (2.0 - t);
    vColor = mix(uHorizon, uZenith, t);
    gl_Position = vec4(aCorner, 0.0, 1.0);
}
)";

// Particles: camera-facing quads, stretched along their motion across the view, so fast particles
// read as streaks and slow ones as round sparkles.
const char* const particleVertexSource = R"(#version 330 core
layout(location = 0) in vec4 iPositionSize;
layout(location = 1) in vec4 iColor;  // rgb, alpha
layout(location = 2) in vec3 iVelocity;

uniform mat4 uViewProjection;
uniform vec3 uCameraPosition;
uniform vec3 uViewForward;
uniform vec3 uViewRight;
uniform float uStreakTime;  // seconds of motion one streak shows
uniform vec3 uFog;

out vec4 vColor;
out vec2 vCorner;

void main() {
    vec2 corner = vec2((gl_VertexID & 1) == 0 ? -1.0 : 1.0, (gl_VertexID & 2) == 0 ? -1.0 : 1.0);
    vec3 p = iPositionSize.xyz;
    float size = iPositionSize.w;
    vec3 toCamera = uCameraPosition - p;
    float distance = length(toCamera);
    vec3 viewDir = distance > 1e-4 ? toCamera / distance : -uViewForward;
    vec3 across = iVelocity - viewDir * dot(iVelocity, viewDir);
    float speed = length(across);
    vec3 axis = speed > 1e-3 ? across / speed : uViewRight;
    vec3 side = normalize(cross(viewDir, axis));
    float halfLength = 0.5 * size + 0.5 * speed * uStreakTime;
    vec3 world = p + axis * (corner.x * halfLength) + side * (corner.y * 0.5 * size);
    gl_Position = uViewProjection * vec4(world, 1.0);
    float depth = dot(p - uCameraPosition, uViewForward);
    float fog = uFog.z * clamp((depth - uFog.x) * uFog.y, 0.0, 1.0);
    vColor = vec4(iColor.rgb, iColor.a * (1.0 - fog));
    vCorner = corner;
}
)";

const char* const particleFragmentSource = R"(#version 330 core
in vec4 vColor;
in vec2 vCorner;
out vec4 fragColor;
void main() {
    // A bright core that falls off to the quad's edge; added to what is behind it.
    float a = vColor.a * clamp(1.25 - length(vCorner) * 1.25, 0.0, 1.0);
    fragColor = vec4(vColor.rgb * a, a);
}
)";

}  // namespace kv::gl
