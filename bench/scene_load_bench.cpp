// Loading the run scene, as every start and every restart of a run does: from its file (read, checked
// against the field registry, then made) against the same scene as compiled in (the file taken
// away), in one run, so the ratio of the two is what reading the file costs a load. The check alone
// (no objects made) is timed too. Each load is followed by its first frame, when the scene wakes
// and the track is laid out, and the scene is unloaded before the next.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/backend/backend.h"
#include "platform/core/assets.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_file.h"
#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "scenes/scene_fields.h"
#include "scenes/scenes.h"

namespace {

namespace fs = std::filesystem;

// A copy of the game's assets without the run's scene file, made once.
const fs::path& assetsWithoutRunFile() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / "korvela-scene-load-bench";
        fs::remove_all(d);
        fs::copy(kv::assetDir(), d, fs::copy_options::recursive);
        fs::remove(d / "scenes" / "run.json");
        return d;
    }();
    return dir;
}

void loadRuns(benchmark::State& state, const fs::path& assets) {
    kv::log::setLevel(kv::LogLevel::Error);
    kv::log::setStderrLevel(kv::LogLevel::Error);  // the built-in case says once per load why
    kv::installSettings(kv::SettingsStore::inMemory());
    kv::backend().configure({"http://127.0.0.1:1"});
    kv::setAssetDir(assets);
    kv::Engine engine;
    kv::registerGameScenes(engine);
    for (auto _ : state) {
        kv::Random::seedAll(4);
        kv::Input::current().reset();
        engine.loadScene(kv::runSceneIndex);
        engine.frame(1.0f / 60.0f);
        engine.unloadScene();
    }
    kv::setAssetDir({});
}

void BM_RunSceneFromItsFile(benchmark::State& state) {
    loadRuns(state, kv::assetDir());
}
BENCHMARK(BM_RunSceneFromItsFile)->Unit(benchmark::kMillisecond);

void BM_RunSceneBuiltIn(benchmark::State& state) {
    loadRuns(state, assetsWithoutRunFile());
}
BENCHMARK(BM_RunSceneBuiltIn)->Unit(benchmark::kMillisecond);

void BM_CheckRunSceneFile(benchmark::State& state) {
    kv::registerSceneFields();
    const fs::path file = kv::sceneFilePath("run");
    for (auto _ : state) benchmark::DoNotOptimize(kv::checkSceneFile(file).size());
}
BENCHMARK(BM_CheckRunSceneFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
