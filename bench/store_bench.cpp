// What one saved setting costs: a committed write to the settings store, against the usual
// alternative of keeping the settings in a small JSON file and rewriting it atomically (temporary
// file, fsync, rename) on every change. Prints both side by side with their ratio at the end.
//
//   bench_store_bench [google benchmark flags]
//   KORVELA_BENCH_DIR=/some/disk/folder bench_store_bench   (default: the system temp folder)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/core/log.h"
#include "platform/store/settings_store.h"

namespace {

namespace fs = std::filesystem;

constexpr long kTmpfsMagic = 0x01021994;

fs::path benchRoot() {
    const char* chosen = std::getenv("KORVELA_BENCH_DIR");
    return chosen && *chosen ? fs::path(chosen) : fs::temp_directory_path();
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (benchRoot() / "korvela-store-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + benchRoot().string());
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Roughly what the game keeps: balances, the driven vehicle, flags, and per-vehicle ownership,
// stats and levels for a handful of vehicles.
nlohmann::json typicalSettings() {
    nlohmann::json j;
    j["gem"] = 120;
    j["gear"] = 45;
    j["distance"] = 18250;
    j["selectedVehicle"] = 2;
    j["InGameInterstatial"] = 1;
    j["playerId"] = "5F3A9C2E71B04D88";
    for (const char* vehicle : {"Vedo roz Uvevi", "Strell", "Korrin Ash", "Maru Delt", "Ovi Brannt"}) {
        std::string v = vehicle;
        j[v + ":"] = "Bought";
        for (const char* stat : {"MaxSpeed", "LaneShiftSpeed", "DashAmount", "HoverStrength"}) {
            j[v + stat] = 12.5;
            j[v + stat + "Level"] = 3;
        }
    }
    return j;
}

void storeWrite(benchmark::State& state) {
    TempDir dir;
    auto store = kv::SettingsStore::open(dir.path() / "settings.db");
    if (store->file().empty()) {
        state.SkipWithError("the store fell back to memory");
        return;
    }
    const nlohmann::json initial = typicalSettings();
    for (const auto& [key, value] : initial.items()) {
        if (value.is_number_integer()) store->setInt(key, value.get<int>());
        if (value.is_number_float()) store->setFloat(key, value.get<float>());
        if (value.is_string()) store->setString(key, value.get<std::string>());
    }
    int gem = 0;
    for (auto _ : state) store->setInt("gem", ++gem);
    if (store->getInt("gem") != gem) state.SkipWithError("the store lost a write");
}

// Rewrites the whole file so that a crash leaves the old or the new version, never a torn one.
// (Surviving power loss would also need an fsync of the folder after the rename; it is left out,
// which only flatters this side.)
void rewriteJson(const fs::path& file, const fs::path& temp, const nlohmann::json& settings, bool sync,
                 benchmark::State& state) {
    const std::string text = settings.dump();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError("cannot create the temporary file");
        return;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (sync) ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) state.SkipWithError("rewriting the file failed");
}

void jsonRewrite(benchmark::State& state, bool sync) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    const fs::path temp = dir.path() / "settings.json.tmp";
    nlohmann::json settings = typicalSettings();
    int gem = 0;
    for (auto _ : state) {
        settings["gem"] = ++gem;
        rewriteJson(file, temp, settings, sync, state);
    }
}

void atomicJsonRewrite(benchmark::State& state) {
    jsonRewrite(state, true);
}
void jsonRewriteWithoutFsync(benchmark::State& state) {
    jsonRewrite(state, false);
}

const char* const kStore = "store write";
const char* const kJson = "atomic json rewrite";
const char* const kJsonNoSync = "json rewrite without fsync";

// Prints the usual table and keeps each benchmark's time per iteration for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            double us = run.GetAdjustedRealTime() *
                        benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
            microseconds[run.run_name.function_name] = us;
        }
    }
    std::map<std::string, double> microseconds;
};

const char* fileSystemNote(const fs::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return "";
    return static_cast<long>(info.f_type) == kTmpfsMagic
               ? " (tmpfs: fsync costs nothing here, set KORVELA_BENCH_DIR to a folder on a disk)"
               : "";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark(kStore, storeWrite)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kJson, atomicJsonRewrite)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kJsonNoSync, jsonRewriteWithoutFsync)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kv::log::setStderrLevel(kv::LogLevel::Warning);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nfolder: %s%s\n", benchRoot().c_str(), fileSystemNote(benchRoot()));
    auto& us = reporter.microseconds;
    if (!us.count(kStore) || !us.count(kJson)) {
        std::printf("run both '%s' and '%s' for the comparison\n", kStore, kJson);
        return 0;
    }
    std::printf("store write: %.2f us, atomic json rewrite: %.2f us, ratio %.1f (goal: at least 10)\n",
                us[kStore], us[kJson], us[kJson] / us[kStore]);
    if (us.count(kJsonNoSync)) {
        std::printf("for reference, json rewrite without fsync: %.2f us, ratio %.1f\n", us[kJsonNoSync],
                    us[kJsonNoSync] / us[kStore]);
    }
    return 0;
}
