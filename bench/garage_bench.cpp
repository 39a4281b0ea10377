// The garage: a browse press (the controls, labels and panels it rewrites, its store reads and writes)
// and the later frame that replaces the vehicle's copy, each against a plain frame of the menu scene,
// side by side in one run. The store is a real file, as in the game. Under a display it also draws
// the menu scene's whole window frame at 1280x720, for the render goal of a median under 16.7 ms, and
// times the user interface's drawing within it:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" ./bench_garage_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/session.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_spawner.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "scenes/scenes.h"
#include "support/frame_times.h"
#include "support/summary.h"
#include "support/window_frame.h"

namespace {

constexpr float frameTime = 1.0f / 60;
constexpr int measuredPresses = 400;
constexpr int measuredFrames = 1200;

using Clock = std::chrono::steady_clock;
using kv::bench::median;
using kv::bench::millisecondsSince;

// The menu scene of a returning player who owns the first two vehicles, so a press between them also
// writes the driven vehicle.
struct Garage {
    std::filesystem::path folder;
    kv::Engine engine;
    kv::VehicleSpawner* spawner = nullptr;

    Garage() {
        folder =
            std::filesystem::temp_directory_path() / ("korvela-garage-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        kv::installSettings(kv::SettingsStore::open(folder / "settings.db"));
        kv::settings().setInt("FirstTime", 1);
        for (const char* name : {"Tollo Spark", "Orrin Dart"})
            kv::settings().setString(kv::ownershipKey(name), kv::boughtMarker);
        kv::Input::current().reset();
        kv::registerGameScenes(engine);
        engine.loadScene(kv::menuSceneIndex);
        frames(30);
        spawner = engine.scene().findComponent<kv::VehicleSpawner>();
    }
    ~Garage() {
        engine.unloadScene();
        kv::installSettings(kv::SettingsStore::inMemory());
        std::filesystem::remove_all(folder);
    }
    void frame() {
        kv::Input::current().beginFrame(engine.time().unscaledTime);
        engine.frame(frameTime);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Right from the first vehicle, left from the second.
    void press() {
        kv::clickButtonNamed(engine, spawner->currentVehicle == 0 ? "rightButton" : "leftButton");
    }
    // Frames until the press's copy is in place; the one frame that replaces it is timed.
    double untilReplaced() {
        const kv::GameObject* before = spawner->spawnedVehicle();
        double replacing = 0;
        while (spawner->spawnedVehicle() == before) {
            const auto start = Clock::now();
            frame();
            replacing = millisecondsSince(start);
        }
        // The frames after it settle the tint and the glide before the next press.
        frames(30);
        return replacing;
    }
};

double pressMs = 0, replaceMs = 0, frameMs = 0, windowMs = -1, interfaceMs = -1;
// The screens that open over the garage, by the button that opens them, and their window frames.
constexpr const char* screenButtons[] = {"SettingsButton", "WheelButton", "AchievementsButton",
                                         "UpgradePanelButton", "LeaderboardButton"};
std::map<std::string, double> screenMs;

void BM_MenuFrame(benchmark::State& state) {
    Garage g;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        g.frame();
        ms.push_back(millisecondsSince(start));
    }
    frameMs = median(ms);
    state.counters["median_ms"] = frameMs;
}
BENCHMARK(BM_MenuFrame)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

void BM_BrowsePress(benchmark::State& state) {
    Garage g;
    std::vector<double> presses, replacements;
    for (auto _ : state) {
        const auto start = Clock::now();
        g.press();
        presses.push_back(millisecondsSince(start));
        state.PauseTiming();
        replacements.push_back(g.untilReplaced());
        state.ResumeTiming();
    }
    pressMs = median(presses);
    replaceMs = median(replacements);
    state.counters["press_median_ms"] = pressMs;
    state.counters["replacing_frame_median_ms"] = replaceMs;
}
BENCHMARK(BM_BrowsePress)->Iterations(measuredPresses)->Unit(benchmark::kMicrosecond);

// Frames of the menu scene in a window; `timed` runs one and returns the milliseconds that count.
double menuWindowFrames(benchmark::State& state,
                        const std::function<double(Garage&, kv::bench::WindowFrame&)>& timed,
                        const char* opening = nullptr) {
    kv::bench::WindowFrame w;
    if (!w.ok()) {
        state.SkipWithError(("no window to draw in: " + w.error).c_str());
        return -1;
    }
    Garage g;
    if (opening) {
        if (!kv::clickButtonNamed(g.engine, opening)) {
            state.SkipWithError((std::string("no button ") + opening).c_str());
            return -1;
        }
        g.frames(60);  // until it is fully open
    }
    std::vector<double> ms;
    for (auto _ : state) ms.push_back(timed(g, w));
    const double m = median(ms);
    state.counters["median_ms"] = m;
    return m;
}

// The window's whole frame of the menu scene: the game's frame, the scene, the user interface, the swap.
void BM_MenuWindowFrame(benchmark::State& state) {
    windowMs = menuWindowFrames(state, [](Garage& g, kv::bench::WindowFrame& w) {
        const auto start = Clock::now();
        g.frame();
        w.draw(g.engine.scene());
        return millisecondsSince(start);
    });
}

// The user interface's share of that frame: the same frames, with only the interface's drawing (up to
// the driver having finished it) timed.
void BM_MenuInterfaceDraw(benchmark::State& state) {
    interfaceMs = menuWindowFrames(state, [](Garage& g, kv::bench::WindowFrame& w) {
        g.frame();
        w.renderer->draw(g.engine.scene(), w.window->drawableSize());
        w.renderer->finish();
        const auto start = Clock::now();
        w.ui->draw(g.engine.scene(), w.window->drawableSize());
        w.renderer->finish();
        const double ms = millisecondsSince(start);
        w.window->swap();
        return ms;
    });
}

// The window's whole frame with a screen open over the garage: its veil, card and controls drawn over
// the garage's own.
void BM_ScreenWindowFrame(benchmark::State& state, const char* button) {
    screenMs[button] = menuWindowFrames(
        state,
        [](Garage& g, kv::bench::WindowFrame& w) {
            const auto start = Clock::now();
            g.frame();
            w.draw(g.engine.scene());
            return millisecondsSince(start);
        },
        button);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY")) {
        benchmark::RegisterBenchmark("BM_MenuWindowFrame", BM_MenuWindowFrame)
            ->Iterations(measuredFrames / 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_MenuInterfaceDraw", BM_MenuInterfaceDraw)
            ->Iterations(measuredFrames / 2)
            ->Unit(benchmark::kMillisecond);
        for (const char* button : screenButtons)
            benchmark::RegisterBenchmark((std::string("BM_ScreenWindowFrame/") + button).c_str(),
                                         BM_ScreenWindowFrame, button)
                ->Iterations(measuredFrames / 4)
                ->Unit(benchmark::kMillisecond);
    } else
        std::printf("the menu's window frame is skipped: no display (DISPLAY is unset)\n");
    kv::log::setStderrLevel(kv::LogLevel::Warning);
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times&) {
        std::printf("\ngarage, medians:\n");
        std::printf("  plain menu frame        %8.4f ms\n", frameMs);
        std::printf("  browse press            %8.4f ms   %6.2fx a plain frame\n", pressMs,
                    frameMs > 0 ? pressMs / frameMs : 0.0);
        std::printf("  frame replacing a copy  %8.4f ms   %6.2fx a plain frame\n", replaceMs,
                    frameMs > 0 ? replaceMs / frameMs : 0.0);
        if (windowMs >= 0)
            std::printf("  menu window frame       %8.4f ms   goal: under 16.7 ms (%s)\n", windowMs,
                        windowMs < 16.7 ? "met" : "missed");
        if (interfaceMs >= 0)
            std::printf("  its user interface      %8.4f ms   %6.2fx of the window frame\n", interfaceMs,
                        windowMs > 0 ? interfaceMs / windowMs : 0.0);
        for (const auto& [button, ms] : screenMs)
            if (ms >= 0)
                std::printf("  window frame, %-20s %8.4f ms   %6.2fx the menu's\n", button.c_str(), ms,
                            windowMs > 0 ? ms / windowMs : 0.0);
    });
}
