// The menu scene's load with its screens read from assets/scenes against the same load with them built
// in (the files taken away), in one run: reading, checking and making the files (each made twice, once
// in a scene thrown away to see that the code's controls are there) must not make the menu slower to
// open by an amount a player would notice.
//   ./bench_menu_files_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/core/assets.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "scenes/scenes.h"
#include "support/summary.h"

namespace {

namespace fs = std::filesystem;

constexpr int loads = 40;
constexpr const char* menuFiles[] = {"garage", "menu", "online", "settings"};

// The shipped assets without the menu's files, so the menu builds those screens in.
fs::path assetsWithoutMenuFiles() {
    const fs::path copy =
        fs::temp_directory_path() / ("korvela-menu-files-bench-" + std::to_string(getpid()));
    fs::remove_all(copy);
    fs::copy(kv::assetDir(), copy, fs::copy_options::recursive);
    for (const char* name : menuFiles) fs::remove(copy / "scenes" / (std::string(name) + ".json"));
    return copy;
}

void loadMenus(benchmark::State& state, const fs::path& assets) {
    kv::setAssetDir(assets);
    kv::Engine engine;
    kv::registerGameScenes(engine);
    kv::Input::current().setScreenSize({1280.0f, 720.0f});
    for (auto _ : state) {
        kv::installSettings(kv::SettingsStore::inMemory());
        engine.loadScene(kv::menuSceneIndex);
        engine.unloadScene();
    }
    kv::setAssetDir({});
}

fs::path shipped, builtIn;

void BM_MenuLoadFromFiles(benchmark::State& state) {
    loadMenus(state, shipped);
}
void BM_MenuLoadBuiltIn(benchmark::State& state) {
    loadMenus(state, builtIn);
}
BENCHMARK(BM_MenuLoadFromFiles)->Iterations(loads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuLoadBuiltIn)->Iterations(loads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    shipped = kv::assetDir();
    builtIn = assetsWithoutMenuFiles();
    kv::log::setStderrLevel(kv::LogLevel::Error);  // the built-in loads log each missing file
    const int rc = kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times& t) {
        const double files = kv::bench::timeOf(t, "BM_MenuLoadFromFiles/iterations:40");
        const double code = kv::bench::timeOf(t, "BM_MenuLoadBuiltIn/iterations:40");
        std::printf("\nmenu scene load: from files %.3f ms, built in %.3f ms: %.2fx\n", files, code,
                    code > 0 ? files / code : 0.0);
    });
    fs::remove_all(builtIn);
    return rc;
}
