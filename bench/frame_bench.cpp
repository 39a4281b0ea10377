// The engine's frame loop against the plainest possible loop doing the same work: 1,000 components
// that each do a small update, and a vector of pointers to the same kind of objects.
#include <benchmark/benchmark.h>

#include "support/summary.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/store/settings_store.h"

namespace {

constexpr int componentCount = 1000;

// The small update: integrate a value, as a spinning wheel or a fading effect would.
struct Work {
    float angle = 0, speed = 300;
    void step(float dt) {
        angle += speed * dt;
        if (angle > 360) angle -= 360;
    }
};

class Spinner : public kv::ComponentOf<Spinner> {
public:
    Work work;
    void update() override { work.step(kv::deltaTime()); }
};

struct PlainBase {
    virtual ~PlainBase() = default;
    virtual void update(float dt) = 0;
};
// noinline: with a single derived type in sight the compiler would otherwise inline the work into
// the loop, which no game with many component types gets; the plain loop must really call.
struct PlainSpinner : PlainBase {
    Work work;
    __attribute__((noinline)) void update(float dt) override { work.step(dt); }
};

void BM_EngineFrame(benchmark::State& state) {
    kv::installSettings(kv::SettingsStore::inMemory());
    kv::Engine engine;
    engine.registerScene(0, "Bench", [](kv::Scene& s) {
        for (int i = 0; i < componentCount; ++i)
            s.createObject("o" + std::to_string(i)).addComponent<Spinner>();
    });
    engine.loadScene(0);
    engine.frame(1.0f / 60);
    for (auto _ : state) engine.frame(1.0f / 60);
    state.SetItemsProcessed(state.iterations() * componentCount);
}
BENCHMARK(BM_EngineFrame);

void BM_PlainLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainBase>> owned;
    std::vector<PlainBase*> items;
    for (int i = 0; i < componentCount; ++i) {
        owned.push_back(std::make_unique<PlainSpinner>());
        items.push_back(owned.back().get());
    }
    float dt = 1.0f / 60;
    for (auto _ : state) {
        for (PlainBase* p : items) p->update(dt);
        benchmark::DoNotOptimize(dt);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * componentCount);
}
BENCHMARK(BM_PlainLoop);

}  // namespace

int main(int argc, char** argv) {
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times& t) {
        const double engine = kv::bench::timeOf(t, "BM_EngineFrame"),
                     plain = kv::bench::timeOf(t, "BM_PlainLoop");
        if (engine > 0 && plain > 0)
            std::printf(
                "\nframe loop, 1000 components: engine %.2f us, plain loop %.2f us, ratio %.2fx (goal <= "
                "1.5x)\n",
                engine / 1000, plain / 1000, engine / plain);
    });
}
