// The floors the window's figures are measured against: the least an SDL2 + OpenGL 3.3 program does
// to open the game's window and put frames in it, with nothing of the game.
//
//   bench_floor_window                      open the window, clear, swap once, say so, exit
//   bench_floor_window --frames N [--fill]  then N frames of clear (and one full-screen fill with a
//                                          shader) and swap; prints the frames' figures on one line
//   --window WxH                            the window's size (default 1280x720)
//
// On standard error, as the game does, "first frame on screen" once the first swap returned, and with
// --frames the line "floor frames N median_ms M cpu_ms C fills F": the median wall time of a frame,
// the CPU time of the whole process (every thread) a frame, and the fragment shader runs of a frame
// over the window's pixels (Mesa's pipeline statistics; -1 where the driver has none).
#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// A full-screen triangle pair with a shader about as cheap as a shader gets.
GLuint fillProgram() {
    const char* vs = "#version 330 core\nlayout(location=0) in vec2 p;void main(){gl_Position=vec4(p,0,1);}";
    const char* fs = "#version 330 core\nout vec4 c;void main(){c=vec4(0.2,0.3,0.5,1.0);}";
    const auto compile = [](GLenum type, const char* source) {
        const GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    glLinkProgram(program);
    return program;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 0, width = 1280, height = 720;
    bool fill = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--fill"))
            fill = true;
        else if (!std::strcmp(argv[i], "--window") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window =
        SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    std::fprintf(stderr, "first frame on screen\n");
    if (frames > 0) {
        GLuint vao = 0, vbo = 0;
        const float quad[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        const GLuint program = fillProgram();
        glUseProgram(program);
        const bool counted = SDL_GL_ExtensionSupported("GL_ARB_pipeline_statistics_query");
        GLuint query = 0;
        if (counted) glGenQueries(1, &query);
        std::vector<double> ms;
        double invocations = 0;
        const double cpuBefore = cpuMs();
        for (int f = 0; f < frames; ++f) {
            const auto start = std::chrono::steady_clock::now();
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            if (counted) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            if (fill) glDrawArrays(GL_TRIANGLES, 0, 6);
            if (counted) glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
            SDL_GL_SwapWindow(window);
            glFinish();
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (counted) {
                GLuint64 n = 0;
                glGetQueryObjectui64v(query, GL_QUERY_RESULT, &n);
                invocations += double(n);
            }
        }
        const double cpu = (cpuMs() - cpuBefore) / frames;
        std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        std::fprintf(stderr, "floor frames %d median_ms %.4f cpu_ms %.4f fills %.4f\n", frames,
                     ms[ms.size() / 2], cpu, counted ? invocations / frames / (double(w) * h) : -1.0);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
