// A menu frame with the reward wheel spinning against a menu frame with the wheel closed: what the
// spin (its routine, the disc's rotation, the timer and the screen's own controls) adds to a frame.
#include <benchmark/benchmark.h>

#include "support/summary.h"

#include <cstdio>

#include "platform/core/engine.h"
#include "platform/store/settings_store.h"
#include "rewards/daily_spin.h"
#include "rewards/wheel_manager.h"
#include "rewards/wheel_screen.h"
#include "scenes/scenes.h"

namespace {

constexpr float frameTime = 1.0f / 60;

struct Menu {
    kv::Engine engine;
    Menu() {
        kv::installSettings(kv::SettingsStore::inMemory());
        kv::registerGameScenes(engine);
        engine.loadScene(kv::menuSceneIndex);
        for (int i = 0; i < 5; ++i) engine.frame(frameTime);  // past every start
    }
    ~Menu() { engine.unloadScene(); }
};

void BM_MenuFrame(benchmark::State& state) {
    Menu menu;
    for (auto _ : state) menu.engine.frame(frameTime);
}
BENCHMARK(BM_MenuFrame);

// The free spin used: the timer counts down and its two labels show the time left.
void BM_MenuFrameCountingDown(benchmark::State& state) {
    Menu menu;
    menu.engine.scene().findComponent<kv::DailySpinActivator>()->ResetStopWatch();
    for (auto _ : state) menu.engine.frame(frameTime);
}
BENCHMARK(BM_MenuFrameCountingDown);

void BM_MenuFrameWheelSpinning(benchmark::State& state) {
    Menu menu;
    kv::Scene& scene = menu.engine.scene();
    kv::WheelScreen& screen = *scene.findComponent<kv::WheelScreen>();
    kv::WheelManager& wheel = *scene.findComponent<kv::WheelManager>();
    screen.OpenWheel();
    std::int64_t spins = 0;
    for (auto _ : state) {
        // One spin after another: a spin is 3 s of turning and 1 s of rest, then its prize is collected.
        if (!wheel.spinning()) {
            if (wheel.prizeShown()) wheel.ClaimReward();
            screen.ShowWheel();
            wheel.SpinTheWheel();
            ++spins;
        }
        menu.engine.frame(frameTime);
    }
    state.counters["spins"] = static_cast<double>(spins);
}
BENCHMARK(BM_MenuFrameWheelSpinning);

}  // namespace

int main(int argc, char** argv) {
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times& t) {
        const double menu = kv::bench::timeOf(t, "BM_MenuFrame"),
                     counting = kv::bench::timeOf(t, "BM_MenuFrameCountingDown"),
                     spinning = kv::bench::timeOf(t, "BM_MenuFrameWheelSpinning");
        if (menu > 0 && spinning > 0 && counting > 0)
            std::printf(
                "\nmenu frame %.2f us; counting down %.2f us, ratio %.2fx; with the wheel spinning %.2f us, "
                "ratio %.2fx\n",
                menu / 1000, counting / 1000, counting / menu, spinning / 1000, spinning / menu);
    });
}
