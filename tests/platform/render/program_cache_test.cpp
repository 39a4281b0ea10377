// Compiled programs kept on disk: built once, then taken from their file and drawn with as if just
// built; a damaged, stale or foreign file, or a folder that cannot be written, only means building
// from source again. Needs a display; the test command runs the suite under Xvfb.
#include <gtest/gtest.h>

// Has to stand before GL/gl.h, which declares entry points such as glCreateShader and
// glGenVertexArrays only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/core/log.h"
#include "platform/render/program_cache.h"
#include "platform/window/window.h"
#include "support/run_game.h"

namespace kv {
namespace {

// Needs no vertex buffer: ids 0 to 3 give the corners (-1,-1), (3,-1), (-1,3) and (3,3), so a
// four-vertex strip covers the whole viewport and the excess is clipped.
const char* const vertexSource = R"(#version 330 core
void main() {
    vec2 corner = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";
const char* const fragmentSource = R"(#version 330 core
uniform vec4 uColour;
out vec4 fragColor;
void main() { fragColor = uColour; }
)";

GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Each test gets its own window, empty vertex array, cache folder and build count. The cache
// folder is set through a free function rather than held by the fixture, so TearDown has to clear
// it for the tests that follow.
class ProgramCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here returns from SetUp and the test body does not run, but TearDown still
        // does, with vao left at 0.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the test command runs this under Xvfb";
        std::string error;
        window = Window::open({"program cache test", 64, 64, false}, error);
        ASSERT_NE(window, nullptr) << error;
        // A core profile refuses to draw without a bound vertex array, even when the shader reads
        // no attributes.
        glGenVertexArrays(1, &vao);
        folder = test::freshDir("programs");
        gl::setProgramCacheFolder(folder);
    }
    void TearDown() override {
        gl::setProgramCacheFolder({});
        if (vao) glDeleteVertexArrays(1, &vao);
    }

    // The test's program through the cache, counting the builds from source.
    gl::CachedProgram get(const std::string& sources = std::string(vertexSource) + fragmentSource) {
        std::string error;
        const auto result = gl::cachedProgram(
            "test-program", sources,
            [this](std::string&) -> unsigned int {
                // The build always compiles the same two shaders and ignores `sources`, so a test
                // can change that text to look like another program and still expect the same
                // pixels.
                ++builds;
                const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
                const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
                const GLuint program = glCreateProgram();
                glAttachShader(program, vs);
                glAttachShader(program, fs);
                glLinkProgram(program);
                // An attached shader is only marked for deletion and goes when its program does.
                glDeleteShader(vs);
                glDeleteShader(fs);
                return program;
            },
            error);
        EXPECT_NE(result.program, 0u) << error;
        return result;
    }

    // Fills the window with the program at a colour of its uniform's and reads the middle back.
    std::uint32_t drawnWith(GLuint program) {
        glViewport(0, 0, 64, 64);
        glUseProgram(program);
        glUniform4f(glGetUniformLocation(program, "uColour"), 0.2f, 0.6f, 1.0f, 1.0f);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        unsigned char rgba[4] = {};
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // A program still in use would only be marked for deletion, so it is unbound first.
        // Deleting it here means each program from get() can be drawn with once.
        glUseProgram(0);
        glDeleteProgram(program);
        return (rgba[0] << 24) | (rgba[1] << 16) | (rgba[2] << 8) | rgba[3];
    }

    std::filesystem::path file() const { return folder / "test-program.program"; }
    std::string fileBytes() const {
        std::ifstream in(file(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next get().
    void writeFile(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }

    std::unique_ptr<Window> window;
    GLuint vao = 0;
    std::filesystem::path folder;
    int builds = 0;
};

constexpr std::uint32_t expected = (51u << 24) | (153u << 16) | (255u << 8) | 255u;

TEST_F(ProgramCacheTest, AProgramIsBuiltOnceThenTakenFromItsFileAndDrawsTheSame) {
    gl::setProgramCacheFolder({});
    EXPECT_FALSE(get().fromCache);
    EXPECT_FALSE(std::filesystem::exists(folder / "test-program.program")) << "no folder, no file";
    gl::setProgramCacheFolder(folder);

    // The get() without a folder has already counted one build.
    builds = 0;
    const gl::CachedProgram built = get();
    EXPECT_FALSE(built.fromCache);
    EXPECT_EQ(drawnWith(built.program), expected);
    ASSERT_TRUE(std::filesystem::exists(file()));
    for (int start = 0; start < 2; ++start) {
        const gl::CachedProgram loaded = get();
        EXPECT_TRUE(loaded.fromCache);
        EXPECT_EQ(drawnWith(loaded.program), expected) << "a program from its file draws as one just built";
    }
    EXPECT_EQ(builds, 1);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".program") << "nothing half-written is left: " << entry.path();
}

TEST_F(ProgramCacheTest, ADamagedStaleOrForeignFileIsBuiltAgainAndWrittenAnew) {
    get();
    const std::string good = fileBytes();
    // Keeps the offsets below inside the file: at the smallest size allowed, 41, the changed byte
    // is 41 / 2 + 20 = 40, the last one.
    ASSERT_GT(good.size(), 40u);
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string sources;
    };
    const std::string same = std::string(vertexSource) + fragmentSource;
    const Case cases[] = {
        {"a byte of the binary changed",
         [&] {
             std::string bytes = good;
             bytes[bytes.size() / 2 + 20] ^= 0x5a;
             writeFile(bytes);
         },
         same},
        {"cut short", [&] { writeFile(good.substr(0, good.size() - 7)); }, same},
        {"only part of its header", [&] { writeFile(good.substr(0, 20)); }, same},
        {"not a program file",
         [&] { writeFile("KVPROG1\nsomething else entirely, and long enough to read"); }, same},
        {"a length far beyond any program",
         [&] {
             std::string bytes = good;
             // Four equal bytes read as 0x7f7f7f7f, over two billion, in either byte order.
             bytes[28] = bytes[29] = bytes[30] = bytes[31] = '\x7f';
             writeFile(bytes);
         },
         same},
        {"other sources under the same name", [] {}, same + "// changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the good bytes, because the case before it ended with a rewritten
        // file. The last case leaves them as they are and differs only in its sources.
        writeFile(good);
        c.spoil();
        builds = 0;
        const gl::CachedProgram again = get(c.sources);
        EXPECT_FALSE(again.fromCache);
        EXPECT_EQ(builds, 1);
        EXPECT_EQ(drawnWith(again.program), expected);
        // Asks with the same sources as the rebuild, so the changed text now has to match the
        // file.
        EXPECT_TRUE(get(c.sources).fromCache) << "the file was written anew";
    }
}

TEST_F(ProgramCacheTest, AFolderThatCannotBeWrittenOnlyMeansBuildingEachTime) {
    // A regular file as the parent makes creating the folder fail for root too, which permission
    // bits would not.
    const std::filesystem::path notAFolder = folder / "plain-file";
    std::ofstream(notAFolder) << "in the way";
    gl::setProgramCacheFolder(notAFolder / "programs");
    LogCapture log;
    for (int start = 0; start < 2; ++start) {
        const gl::CachedProgram p = get();
        EXPECT_FALSE(p.fromCache);
        EXPECT_EQ(drawnWith(p.program), expected);
    }
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(log.count("cannot keep compiled programs"), 1) << "said once, not for every program";
}

}  // namespace
}  // namespace kv
