// The run scene drawn by the GL backend into a 1280x720 window, against the headless cost of the
// same run's frame. Each frame's time is recorded, so the figures are the median and the 99th
// percentile, not a mean that hides the slow frames. Halfway through the measured frames the
// vehicle boosts, so the speed lines are in the picture too.
//
// Run it under a display, for the software rasterizer like this:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" ./bench_render_bench
// --screenshot=FILE writes the last frame drawn as PNG. Without a display it says so and ends.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "support/autopilot.h"
#include "support/frame_times.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/render.h"
#include "platform/store/settings_store.h"
#include "platform/ui/ui_renderer.h"
#include "platform/window/window.h"
#include "run/main_player.h"
#include "scenes/scenes.h"

namespace {

constexpr float frameTime = 1.0f / 60;
constexpr int warmUpFrames = 120;
constexpr int measuredFrames = 1200;

kv::Window* window = nullptr;
kv::GlRenderer* renderer = nullptr;
kv::UiRenderer* ui = nullptr;
std::string screenshotFile;

using kv::bench::FrameTimes;
using kv::bench::Percentiles;

// CPU time of the whole process (every thread: the rasterizer's workers too), in milliseconds.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

struct Run : kv::bench::AutopilotRun {
    int frames = 0;

    // One frame of the game with the autopilot; a boost halfway through the measured frames.
    void frame() {
        kv::Input& input = kv::Input::current();
        input.beginFrame(engine.time().unscaledTime);
        if (frames == warmUpFrames + measuredFrames / 2) input.keyPress(kv::Key::Space);
        if (frames == warmUpFrames + measuredFrames / 2 + 1) input.keyRelease(kv::Key::Space);
        steer(input);
        engine.frame(frameTime);
        ++frames;
    }
};

struct Figures {
    Percentiles wall;
    double cpuPerFrame = 0;  // ms, all threads
};
std::map<std::string, Figures> figures;
kv::GlRenderer::Stats lastStats;

void report(benchmark::State& state, const char* name, const FrameTimes& times, double cpuMs) {
    const Percentiles p = times.percentiles();
    const double cpu = times.count() ? cpuMs / static_cast<double>(times.count()) : 0.0;
    state.counters["median_ms"] = p.median;
    state.counters["p99_ms"] = p.p99;
    state.counters["cpu_ms"] = cpu;
    figures[name] = {p, cpu};
}

void drawStats(benchmark::State& state) {
    const kv::GlRenderer::Stats& s = renderer->stats();
    lastStats = s;
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["batches"] = s.batches;
    state.counters["instances"] = s.instances;
    state.counters["culled"] = s.culled;
    state.counters["triangles"] = s.triangles;
    state.counters["particles"] = s.particles;
}

// The headless frame: physics, track, game logic; no drawing.
void BM_HeadlessFrame(benchmark::State& state) {
    Run run;
    for (int i = 0; i < warmUpFrames; ++i) run.frame();
    FrameTimes times(measuredFrames);
    const double cpu = processCpuMs();
    for (auto _ : state) {
        const auto start = times.begin();
        run.frame();
        times.end(start);
    }
    if (!run.player->alive) state.SkipWithError("the vehicle died while measured");
    report(state, "headless", times, processCpuMs() - cpu);
}
BENCHMARK(BM_HeadlessFrame)->Iterations(measuredFrames)->Unit(benchmark::kMillisecond);

// The sky alone: the run's camera and sky material in a scene with nothing else in it, so every pixel
// of the frame is sky.
void BM_DrawSkyAlone(benchmark::State& state) {
    Run run;
    for (int i = 0; i < warmUpFrames; ++i) run.frame();
    const kv::GameObject& eye = run.engine.scene().findComponent<kv::Camera>()->gameObject();
    const glm::vec3 position = eye.position();
    const glm::quat rotation = eye.rotation();
    kv::MaterialRef sky = run.engine.scene().system<kv::RenderWorld>().skyMaterial;
    kv::Engine skyEngine;
    skyEngine.registerScene(0, "Sky", [&](kv::Scene& s) {
        s.system<kv::RenderWorld>().skyMaterial = sky;
        kv::GameObject& camera = s.createObject("Camera");
        camera.setPosition(position);
        camera.setRotation(rotation);
        camera.addComponent<kv::Camera>();
    });
    skyEngine.loadScene(0);
    skyEngine.frame(frameTime);
    FrameTimes times(measuredFrames);
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuMs();
        const auto start = times.begin();
        renderer->draw(skyEngine.scene(), window->drawableSize());
        renderer->finish();
        times.end(start);
        cpu += processCpuMs() - cpuBefore;
        state.PauseTiming();
        window->swap();
        state.ResumeTiming();
    }
    report(state, "sky", times, cpu);
}
BENCHMARK(BM_DrawSkyAlone)->Iterations(measuredFrames)->Unit(benchmark::kMillisecond);

// Drawing alone: GlRenderer::draw and finish (glFinish), so the rasterizer's work is inside the time.
void BM_DrawRunScene(benchmark::State& state) {
    Run run;
    for (int i = 0; i < warmUpFrames; ++i) run.frame();
    FrameTimes times(measuredFrames);
    double cpu = 0;
    int maxParticles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        run.frame();
        state.ResumeTiming();
        const double cpuBefore = processCpuMs();
        const auto start = times.begin();
        renderer->draw(run.engine.scene(), window->drawableSize());
        renderer->finish();
        times.end(start);
        cpu += processCpuMs() - cpuBefore;
        maxParticles = std::max(maxParticles, renderer->stats().particles);
        // Swapping keeps the window's buffers cycling as they would in the game; not timed here.
        state.PauseTiming();
        window->swap();
        state.ResumeTiming();
    }
    if (!run.player->alive) state.SkipWithError("the vehicle died while measured");
    drawStats(state);
    state.counters["max_particles"] = maxParticles;
    report(state, "draw", times, cpu);
}
BENCHMARK(BM_DrawRunScene)->Iterations(measuredFrames)->Unit(benchmark::kMillisecond);

// The window's whole frame: the game's frame, the scene, the user interface and the swap.
void BM_WindowFrame(benchmark::State& state) {
    Run run;
    for (int i = 0; i < warmUpFrames; ++i) run.frame();
    FrameTimes times(measuredFrames);
    const double cpu = processCpuMs();
    for (auto _ : state) {
        const auto start = times.begin();
        run.frame();
        renderer->draw(run.engine.scene(), window->drawableSize());
        ui->draw(run.engine.scene(), window->drawableSize());
        window->swap();
        renderer->finish();
        times.end(start);
    }
    if (!run.player->alive) state.SkipWithError("the vehicle died while measured");
    if (!screenshotFile.empty()) {
        renderer->draw(run.engine.scene(), window->drawableSize());
        std::string error;
        if (!window->writeScreenshot(screenshotFile, error)) std::fprintf(stderr, "%s\n", error.c_str());
    }
    report(state, "window", times, processCpuMs() - cpu);
}
BENCHMARK(BM_WindowFrame)->Iterations(measuredFrames)->Unit(benchmark::kMillisecond);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        const glm::ivec2 size = window->drawableSize();
        std::printf("\nrun scene at %dx%d, %d frames each:\n", size.x, size.y, measuredFrames);
        for (const char* name : {"headless", "sky", "draw", "window"}) {
            auto it = figures.find(name);
            if (it == figures.end()) continue;
            std::printf("  %-9s median %7.3f ms   p99 %7.3f ms   CPU, all threads %7.3f ms a frame\n", name,
                        it->second.wall.median, it->second.wall.p99, it->second.cpuPerFrame);
        }
        std::printf(
            "  (headless: engine.frame; sky: the sky alone, GlRenderer::draw + finish; draw: the same for "
            "the run"
            " scene; window: frame, scene, UI, swap)\n");
        if (auto it = figures.find("window"); it != figures.end())
            std::printf("  window CPU a frame %.2f ms (goal <= 8 ms)\n", it->second.cpuPerFrame);
        if (auto sky = figures.find("sky"), draw = figures.find("draw");
            sky != figures.end() && draw != figures.end() && draw->second.cpuPerFrame > 0)
            std::printf("  sky alone against the whole scene draw, CPU: %.2fx\n",
                        sky->second.cpuPerFrame / draw->second.cpuPerFrame);
        std::printf("  last frame: %d draw calls, %d batches, %d renderers drawn, %d culled, %d triangles\n",
                    lastStats.drawCalls, lastStats.batches, lastStats.instances, lastStats.culled,
                    lastStats.triangles);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--screenshot=", 13) == 0)
            screenshotFile = argv[i] + 13;
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (!std::getenv("DISPLAY")) {
        std::printf(
            "render bench skipped: no display (DISPLAY is unset). Run it under\n"
            "  LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s \"-screen 0 1280x720x24\" %s\n",
            argv[0]);
        return 0;
    }
    std::string error;
    // No vsync: the frame times are the work, not the wait for the display.
    std::unique_ptr<kv::Window> w = kv::Window::open({"render bench", 1280, 720, false}, error);
    if (!w) {
        std::printf("render bench skipped: %s\n", error.c_str());
        return 0;
    }
    std::unique_ptr<kv::GlRenderer> r = kv::GlRenderer::create(error);
    if (!r) {
        std::fprintf(stderr, "render bench: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<kv::UiRenderer> u = kv::UiRenderer::create(error);
    if (!u) {
        std::fprintf(stderr, "render bench: %s\n", error.c_str());
        return 1;
    }
    window = w.get();
    renderer = r.get();
    ui = u.get();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ui = nullptr;
    renderer = nullptr;
    window = nullptr;
    return 0;
}
