// Every screen's window frame against the floor of the same window: the run, the garage, and each
// screen that opens over the garage, as the window loop draws them (the game's frame, the scene, the
// user interface, the swap, up to the driver having finished). For each: how many times over its
// pixels the frame ran a fragment shader (one full-screen fill = 1.0; Mesa's pipeline statistics),
// the CPU time of a frame over every thread of the process (the rasterizer's too), and the median
// frame's wall time. The floor clears the same window, fills it once with the plainest shader and
// swaps, with the same rasterizer threads. Rounds of every case in turn, so a busy moment of the
// machine meets all of them; the summary takes each case's median over its rounds.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" ./bench_screens_bench [--window=1920x1080]
//     [--screenshots=DIR]   (each screen's last frame as DIR/NAME-WxH.png, for comparing builds)
//
// The window is 1280x720 unless --window says otherwise; the rasterizer's threads are the game's
// choice for the display (Window::open), or LP_NUM_THREADS as set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/session.h"
#include "garage/vehicle_shop.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "scenes/scenes.h"
#include "support/autopilot.h"
#include "support/frame_times.h"
#include "support/window_frame.h"

namespace {

constexpr float frameTime = 1.0f / 60;
constexpr int rounds = 5;
constexpr int measuredFrames = 60;  // a round's frames of one case

glm::ivec2 windowSize{1280, 720};
std::string screenshotDir;
std::unique_ptr<kv::bench::WindowFrame> shared;

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Fragment shader runs between begin and end, over the window's pixels.
class ShadedPixels {
public:
    ShadedPixels() { glGenQueries(1, &query_); }
    ~ShadedPixels() { glDeleteQueries(1, &query_); }
    void begin() { glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query_); }
    double end(glm::ivec2 size) {
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
        GLuint64 n = 0;
        glGetQueryObjectui64v(query_, GL_QUERY_RESULT, &n);
        return static_cast<double>(n) / (static_cast<double>(size.x) * static_cast<double>(size.y));
    }

private:
    GLuint query_ = 0;
};

struct Figures {
    std::vector<double> fills, sceneFills, cpuMs, medianMs;
};
std::map<std::string, Figures> figures;
std::vector<std::string> order;  // the cases as first measured

double medianOf(std::vector<double> v) {
    return v.empty() ? 0.0 : kv::bench::median(v);
}

// The menu scene of a returning player who owns the vehicle on show, with a screen opened over the garage by
// its button.
struct Menu {
    std::filesystem::path folder;
    kv::Engine engine;
    explicit Menu(const char* opening) {
        folder =
            std::filesystem::temp_directory_path() / ("korvela-screens-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        kv::installSettings(kv::SettingsStore::open(folder / "settings.db"));
        kv::settings().setInt("FirstTime", 1);
        kv::settings().setString(kv::ownershipKey("Tollo Spark"), kv::boughtMarker);
        kv::Input::current().reset();
        kv::Input::current().setScreenSize(glm::vec2(windowSize));
        kv::registerGameScenes(engine);
        engine.loadScene(kv::menuSceneIndex);
        frames(30);
        if (opening && !kv::clickButtonNamed(engine, opening))
            throw std::runtime_error(std::string("no button ") + opening);
        frames(90);  // until it is fully open and its shaders are built
    }
    ~Menu() {
        engine.unloadScene();
        kv::installSettings(kv::SettingsStore::inMemory());
        std::filesystem::remove_all(folder);
    }
    void frame() {
        kv::Input::current().beginFrame(engine.time().unscaledTime);
        engine.frame(frameTime);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame();
            shared->draw(engine.scene());
        }
    }
};

// The window loop's drawing (the scene, the user interface, the swap, up to the driver having
// finished), with the scene's and the interface's shaded pixels counted apart.
double sceneFillsThisFrame = 0, uiFillsThisFrame = 0;
void drawCounted(kv::Scene& scene, ShadedPixels& shaded) {
    const glm::ivec2 size = shared->window->drawableSize();
    shaded.begin();
    shared->renderer->draw(scene, size);
    sceneFillsThisFrame = shaded.end(size);
    shaded.begin();
    shared->ui->draw(scene, size);
    const double uiFills = shaded.end(size);
    shared->window->swap();
    shared->renderer->finish();
    uiFillsThisFrame = uiFills;
}

// Times `frames` frames of `step` (the game's frame and its drawing up to the driver having finished)
// and keeps the round's figures under `name`.
void measure(benchmark::State& state, const std::string& name,
             const std::function<void(ShadedPixels&)>& step) {
    ShadedPixels shaded;
    kv::bench::FrameTimes times(measuredFrames);
    double fills = 0, sceneFills = 0;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        const auto start = times.begin();
        step(shaded);
        fills += sceneFillsThisFrame + uiFillsThisFrame;
        sceneFills += sceneFillsThisFrame;
        times.end(start);
    }
    const double cpu = (processCpuMs() - cpuBefore) / measuredFrames;
    Figures& f = figures[name];
    if (f.fills.empty()) order.push_back(name);
    f.fills.push_back(fills / measuredFrames);
    f.sceneFills.push_back(sceneFills / measuredFrames);
    f.cpuMs.push_back(cpu);
    f.medianMs.push_back(times.percentiles().median);
    state.counters["fills"] = f.fills.back();
    state.counters["cpu_ms"] = cpu;
    state.counters["median_ms"] = f.medianMs.back();
}

void screenshot(const std::string& name) {
    if (screenshotDir.empty()) return;
    std::string error;
    const std::string file = screenshotDir + "/" + name + "-" + std::to_string(windowSize.x) + "x" +
                             std::to_string(windowSize.y) + ".png";
    if (!shared->window->writeScreenshot(file, error)) std::fprintf(stderr, "%s\n", error.c_str());
}

// The floor: clear, one full-screen fill with the plainest shader, swap, finish.
void BM_Floor(benchmark::State& state) {
    static GLuint program = 0, vao = 0;
    if (!program) {
        const char* vs =
            "#version 330 core\nvoid main(){vec2 p=vec2((gl_VertexID&1)*4-1,(gl_VertexID&2)*2-1);"
            "gl_Position=vec4(p,0,1);}";
        const char* fs = "#version 330 core\nout vec4 c;void main(){c=vec4(0.2,0.3,0.5,1.0);}";
        const auto compile = [](GLenum type, const char* source) {
            const GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &source, nullptr);
            glCompileShader(s);
            return s;
        };
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
        glLinkProgram(program);
        glGenVertexArrays(1, &vao);
    }
    measure(state, "floor", [&](ShadedPixels& shaded) {
        const glm::ivec2 size = shared->window->drawableSize();
        shaded.begin();
        glViewport(0, 0, size.x, size.y);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);  // one triangle over the whole window
        glBindVertexArray(0);
        glUseProgram(0);
        sceneFillsThisFrame = shaded.end(size);
        uiFillsThisFrame = 0;
        shared->window->swap();
        shared->renderer->finish();
    });
}

void BM_Run(benchmark::State& state) {
    struct Run : kv::bench::AutopilotRun {
        void frame() { AutopilotRun::frame(frameTime); }
    } run;
    kv::Input::current().setScreenSize(glm::vec2(windowSize));
    for (int i = 0; i < 120; ++i) {
        run.frame();
        shared->draw(run.engine.scene());
    }
    measure(state, "run", [&](ShadedPixels& shaded) {
        run.frame();
        drawCounted(run.engine.scene(), shaded);
    });
    screenshot("run");
}

void BM_Screen(benchmark::State& state, const char* name, const char* opening) {
    std::unique_ptr<Menu> menu;
    try {
        menu = std::make_unique<Menu>(opening);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    measure(state, name, [&](ShadedPixels& shaded) {
        menu->frame();
        drawCounted(menu->engine.scene(), shaded);
    });
    screenshot(name);
}

// The screens by name and the button that opens each over the garage (none: the garage itself).
constexpr struct {
    const char* name;
    const char* button;
} screens[] = {{"garage", nullptr},
               {"wheel", "WheelButton"},
               {"achievements", "AchievementsButton"},
               {"settings", "SettingsButton"},
               {"upgrade", "UpgradePanelButton"},
               {"leaderboard", "LeaderboardButton"}};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--window=", 9) == 0)
            std::sscanf(argv[i] + 9, "%dx%d", &windowSize.x, &windowSize.y);
        else if (std::strncmp(argv[i], "--screenshots=", 14) == 0)
            screenshotDir = argv[i] + 14;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (!std::getenv("DISPLAY")) {
        std::printf("screens bench skipped: no display (DISPLAY is unset); run it under xvfb-run\n");
        return 0;
    }
    kv::log::setStderrLevel(kv::LogLevel::Warning);
    kv::WindowOptions options;
    options.width = windowSize.x;
    options.height = windowSize.y;
    shared = std::make_unique<kv::bench::WindowFrame>(options);
    if (!shared->ok()) {
        std::printf("screens bench skipped: %s\n", shared->error.c_str());
        return 0;
    }
    for (int r = 1; r <= rounds; ++r) {
        const std::string round = "/round:" + std::to_string(r);
        benchmark::RegisterBenchmark(("BM_Floor" + round).c_str(), BM_Floor)
            ->Iterations(measuredFrames)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Run" + round).c_str(), BM_Run)
            ->Iterations(measuredFrames)
            ->Unit(benchmark::kMillisecond);
        for (const auto& s : screens)
            benchmark::RegisterBenchmark((std::string("BM_Screen/") + s.name + round).c_str(), BM_Screen,
                                         s.name, s.button)
                ->Iterations(measuredFrames)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const glm::ivec2 size = shared->window->drawableSize();
    const char* threads = std::getenv("LP_NUM_THREADS");
    const bool big = size.x * size.y > 1280 * 720;
    const double cpuGoal = big ? 14.0 : 8.0;
    std::printf("\nwindow frames at %dx%d (LP_NUM_THREADS=%s), medians of %d rounds of %d frames:\n", size.x,
                size.y, threads ? threads : "unset", rounds, measuredFrames);
    std::printf("  %-13s %7s %7s %9s %9s %7s %10s %10s\n", "", "fills", "scene", "CPU ms", "wall ms", "fps",
                "CPU/floor", "wall/floor");
    const Figures& floor = figures["floor"];
    const double floorCpu = medianOf(floor.cpuMs), floorWall = medianOf(floor.medianMs);
    bool met = true;
    for (const std::string& name : order) {
        const Figures& f = figures[name];
        const double fills = medianOf(f.fills), cpu = medianOf(f.cpuMs), wall = medianOf(f.medianMs);
        if (name != "floor") met = met && fills <= 1.5 && cpu <= cpuGoal && wall <= 1000.0 / 60.0;
        std::printf("  %-13s %7.2f %7.2f %9.2f %9.2f %7.1f %9.2fx %9.2fx\n", name.c_str(), fills,
                    medianOf(f.sceneFills), cpu, wall, wall > 0 ? 1000.0 / wall : 0.0,
                    floorCpu > 0 ? cpu / floorCpu : 0.0, floorWall > 0 ? wall / floorWall : 0.0);
    }
    std::printf("  goal: every screen at most 1.5 fills, %.0f ms CPU and 16.7 ms (60 fps) a frame: %s\n",
                cpuGoal, met ? "met" : "missed");
    shared.reset();
    return 0;
}
