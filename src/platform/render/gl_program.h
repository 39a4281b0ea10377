#pragma once
// Private to the GL backend: GLSL programs, built from source and linked, with their uniforms
// looked up once.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <string>
#include <string_view>

namespace kv::gl {

// A linked program; owns the GL object.
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Compiles and links; on failure logs the program's name with the GL info log, fills `error`
    // and returns false.
    bool build(std::string_view name, const char* vertexSource, const char* fragmentSource,
               std::string& error);
    GLuint id() const { return id_; }
    // -1 when the program has no such active uniform (GL then ignores writes to it).
    GLint uniform(const char* uniformName) const;

private:
    GLuint id_ = 0;
};

// The programs' sources.
extern const char* const meshVertexSource;
extern const char* const meshFragmentSource;
extern const char* const skyVertexSource;
extern const char* const particleVertexSource;
extern const char* const particleFragmentSource;

}  // namespace kv::gl
