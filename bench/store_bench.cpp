// What one saved setting costs: a committed write to the settings store, against the usual
// alternative of keeping the settings in a small JSON file and rewriting it atomically (temporary
// file, fsync, rename) on every change. Prints both side by side with their ratio at the end.
//
// Then the latency of single writes as the game makes them: one "gem" write per pickup, thousands in a
// row so that the write-ahead log is checkpointed several times, each write timed on its own. A frame
// feels the worst of them, not the mean, so the summary gives the median, p99 and worst, and the worst
// as a multiple of the median. "rows" are pickups in rows of 20 back to back with the gap between rows
// of a run (the usual case); "back to back" never pauses; "locked" writes while another process holds
// the store's write lock. "cpu only" times a loop of plain arithmetic as long as a typical write, as
// often: what the machine itself (other processes, the scheduler) adds to the worst case.
//
// Last, the store's design against the simpler one without a journal of its own: a frame's write cost
// (median, p99, worst, how many writes of 4000 took over 1 ms and over 4 ms) and the start-up of a
// player's store, each as a ratio to today's design, in one run ("frame write cost and start-up").
//
//   bench_store_bench [google benchmark flags]
//   KORVELA_BENCH_DIR=/some/disk/folder bench_store_bench   (default: the system temp folder)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/store/checkpointer.h"
#include "platform/store/settings_store.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "support/autopilot.h"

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

// A file store holding the typical settings; null (with the benchmark skipped) if it fell back to memory.
std::unique_ptr<kv::SettingsStore> typicalStore(const fs::path& file, benchmark::State& state) {
    auto store = kv::SettingsStore::open(file);
    if (store->file().empty()) {
        state.SkipWithError("the store fell back to memory");
        return nullptr;
    }
    const nlohmann::json initial = typicalSettings();
    for (const auto& [key, value] : initial.items()) {
        if (value.is_number_integer()) store->setInt(key, value.get<int>());
        if (value.is_number_float()) store->setFloat(key, value.get<float>());
        if (value.is_string()) store->setString(key, value.get<std::string>());
    }
    return store;
}

void storeWrite(benchmark::State& state) {
    TempDir dir;
    auto store = typicalStore(dir.path() / "settings.db", state);
    if (!store) return;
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

using Clock = std::chrono::steady_clock;

struct Latencies {
    double median = 0, p99 = 0, worst = 0;
    int over300 = 0;    // how many took longer than 300 us
    bool goal = false;  // the worst should stay under 300 us
};
std::map<std::string, Latencies> latencies;

Latencies summarise(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    Latencies l;
    if (us.empty()) return l;
    l.median = us[us.size() / 2];
    l.p99 = us[us.size() * 99 / 100];
    l.worst = us.back();
    l.over300 = static_cast<int>(us.end() - std::upper_bound(us.begin(), us.end(), 300.0));
    return l;
}

// `name` heads the summary's line; `goal`: the worst should stay under 300 us.
void report(benchmark::State& state, const std::string& name, const std::vector<double>& us, bool goal) {
    Latencies l = summarise(us);
    l.goal = goal;
    latencies[name] = l;
    state.counters["median_us"] = l.median;
    state.counters["p99_us"] = l.p99;
    state.counters["worst_us"] = l.worst;
}

// `rows` pickups of `perRow` gems each, `gap` apart; every write timed on its own.
std::vector<double> gemPickups(kv::SettingsStore& store, int rows, int perRow,
                               std::chrono::microseconds gap) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(rows * perRow));
    int gem = store.getInt("gem");
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < perRow; ++i) {
            auto t0 = Clock::now();
            store.setInt("gem", ++gem);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        if (gap.count() > 0) std::this_thread::sleep_for(gap);
    }
    return us;
}

// 4000 writes cross the log's checkpoint (about every 1000 pages) four times.
constexpr int kPickups = 4000;

void gemWritesInRows(benchmark::State& state) {
    for (auto _ : state) {
        TempDir dir;
        auto store = typicalStore(dir.path() / "settings.db", state);
        if (!store) return;
        auto us = gemPickups(*store, kPickups / 20, 20, std::chrono::milliseconds(20));
        if (store->getInt("gem") != 120 + kPickups) state.SkipWithError("the store lost a write");
        report(state, "gem write latency, rows", us, true);
    }
}

void gemWritesBackToBack(benchmark::State& state) {
    for (auto _ : state) {
        TempDir dir;
        auto store = typicalStore(dir.path() / "settings.db", state);
        if (!store) return;
        auto us = gemPickups(*store, 1, kPickups, std::chrono::microseconds(0));
        if (store->getInt("gem") != 120 + kPickups) state.SkipWithError("the store lost a write");
        report(state, "gem write latency, back to back", us, true);
    }
}

// The machine's own noise: a loop of arithmetic about as long as a typical write, timed as often.
void cpuOnly(benchmark::State& state) {
    for (auto _ : state) {
        volatile unsigned sink = 0;
        auto spin = [&](int n) {
            for (int i = 0; i < n; ++i) sink = sink + static_cast<unsigned>(i);
        };
        int n = 1000;
        auto t0 = Clock::now();
        spin(n);
        const double once = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        n = std::max(1, static_cast<int>(n * 25.0 / std::max(once, 0.01)));  // about 25 us
        std::vector<double> us;
        for (int i = 0; i < kPickups; ++i) {
            auto t = Clock::now();
            spin(n);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        }
        report(state, "for reference, cpu only", us, false);
    }
}

// The real run scene on a store file, every frame timed and sorted by whether it picked up a gem.
void runFramesOnAStoreFile(benchmark::State& state) {
    constexpr int kFrames = 60000;
    for (auto _ : state) {
        TempDir dir;
        kv::bench::AutopilotRun run;
        // The same run on a store file that starts with what the autopilot stored.
        auto store = kv::SettingsStore::open(dir.path() / "settings.db");
        for (const kv::SettingEntry& e : kv::settings().entries()) {
            if (e.type == kv::SettingType::Int) store->setInt(e.key, e.intValue);
            if (e.type == kv::SettingType::Float) store->setFloat(e.key, e.floatValue);
            if (e.type == kv::SettingType::String) store->setString(e.key, e.stringValue);
        }
        kv::installSettings(std::move(store));
        run.player->SetSpeed(run.player->levelSpeed->runnerMaxSpeed);
        for (int f = 0; f < 120; ++f) run.frame(1.0f / 60);
        std::vector<double> withPickup;
        std::vector<double> without;
        int gems = kv::settings().getInt("gem");
        for (int f = 0; f < kFrames && run.player->alive; ++f) {
            auto t0 = Clock::now();
            run.frame(1.0f / 60);
            const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            const int now = kv::settings().getInt("gem");
            (now != gems ? withPickup : without).push_back(us);
            gems = now;
        }
        if (!run.player->alive) {
            state.SkipWithError(("the vehicle died while measured, after " +
                                 std::to_string(withPickup.size() + without.size()) + " frames and " +
                                 std::to_string(gems) + " gems")
                                    .c_str());
            return;
        }
        state.counters["pickups"] = static_cast<double>(withPickup.size());
        report(state, "run frame with a gem pickup", withPickup, true);
        report(state, "run frame without one", without, false);
        kv::installSettings(nullptr);  // closes the file before its folder goes
    }
}

// A child process that holds the store's write lock until it is killed.
pid_t holdWriteLock(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        char ok = 0;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
            ok = 1;
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    if (::read(ready[0], &ok, 1) != 1 || !ok) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ::close(ready[0]);
    return pid;
}

void gemWritesWhileLocked(benchmark::State& state) {
    for (auto _ : state) {
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        auto store = typicalStore(file, state);
        if (!store) return;
        // The store's thread commits writes in the background; forked while it is inside SQLite, the
        // child would inherit SQLite's locks taken and hang. Once flushed, that thread is idle.
        store->flush();
        pid_t holder = holdWriteLock(file);
        if (holder < 0) {
            state.SkipWithError("could not take the write lock in a child process");
            return;
        }
        auto us = gemPickups(*store, 1, 20, std::chrono::microseconds(0));
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        report(state, "gem write latency, locked", us, false);
    }
}

// ---- Today's design against SQLite's write-ahead log alone, side by side ----------------------------
//
// (b) is the simpler design the journal would give way to: no journal of the store's own, SQLite in WAL
// mode with synchronous=NORMAL, every write committed on the store's thread. A write counts once it is
// acknowledged, and a kill of the process must not lose an acknowledged write (the crash test holds the
// store to that), so the caller waits for the commit: a committed WAL frame is in the system's hands,
// which is what a kill leaves alone. SQLite checkpoints by itself inside commits, as it does unless told
// otherwise. "(b) without waiting" returns before the commit, losing what a kill catches in between; it
// is here only to show what the wait itself costs.
class WalOnStoreThread {
public:
    WalOnStoreThread(const fs::path& file, bool checkpointerThread) {
        ok_ = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                  SQLITE_OK &&
              exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") &&
              exec(
                  "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL,"
                  " type TEXT NOT NULL CHECK (type IN ('int', 'float', 'string')), value)");
        // The check that finds a damaged file to move aside, as today's open makes it.
        ok_ = ok_ && exec("PRAGMA integrity_check");
        // The commit that shows at once whether the file can be written (locked, full, read-only), as
        // today's open makes it: the guarantees need it here too.
        ok_ = ok_ && exec("BEGIN IMMEDIATE") && exec("PRAGMA user_version = 1") && exec("COMMIT");
        sqlite3_stmt* s = nullptr;
        ok_ = ok_ && sqlite3_prepare_v2(db_, "SELECT key, value FROM settings", -1, &s, nullptr) == SQLITE_OK;
        while (ok_ && sqlite3_step(s) == SQLITE_ROW) {
            values_[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = sqlite3_column_int(s, 1);
        }
        sqlite3_finalize(s);
        ok_ = ok_ && sqlite3_prepare_v3(db_,
                                        "INSERT INTO settings (key, type, value) VALUES (?1, 'int', ?2) "
                                        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                                        -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr) == SQLITE_OK;
        sqlite3_busy_timeout(db_, 200);
        if (ok_ && checkpointerThread) {
            // Today's checkpointer: the log is copied into the database on a thread of its own, never
            // inside a commit.
            checkpointer_ = kv::Checkpointer::start(file, "bench");
            if (checkpointer_) checkpointer_->watch(db_);
        }
        thread_ = std::thread([this] { work(); });
    }
    ~WalOnStoreThread() {
        if (checkpointer_) checkpointer_->unwatch(db_);
        checkpointer_.reset();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        sqlite3_finalize(upsert_);
        sqlite3_close_v2(db_);
    }
    bool ok() const { return ok_; }
    int get(const std::string& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? 0 : it->second;
    }
    void set(const std::string& key, int value, bool waitForCommit) {
        values_[key] = value;
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.emplace_back(key, value);
        const std::uint64_t ticket = ++queued_;
        lock.unlock();
        wake_.notify_one();
        if (!waitForCommit) return;
        lock.lock();
        done_.wait(lock, [&] { return committed_ >= ticket; });
    }
    // The commit on the caller's thread, as a write was before the journal.
    void commitHere(const std::string& key, int value) {
        values_[key] = value;
        if (!upsertOne(key, value)) ok_ = false;
    }
    void waitForAll() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return committed_ >= queued_; });
    }

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool upsertOne(const std::string& key, int value) {
        sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_int(upsert_, 2, value);
        const bool done = sqlite3_step(upsert_) == SQLITE_DONE;
        sqlite3_reset(upsert_);
        return done;
    }
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::vector<std::pair<std::string, int>> batch;
            batch.swap(queue_);
            lock.unlock();
            if (batch.size() > 1) exec("BEGIN IMMEDIATE");
            for (const auto& [key, value] : batch) {
                if (!upsertOne(key, value)) ok_ = false;
            }
            if (batch.size() > 1) exec("COMMIT");
            lock.lock();
            committed_ += batch.size();
            done_.notify_all();
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    std::atomic<bool> ok_{false};
    std::map<std::string, int> values_;
    std::unique_ptr<kv::Checkpointer> checkpointer_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::pair<std::string, int>> queue_;
    std::uint64_t queued_ = 0, committed_ = 0;
    bool stop_ = false;
};

// Figures of one design: write latency as the game makes its writes, and the start-up of a player's
// store (open, check, read every value, ready for the first write).
struct DesignFigures {
    Latencies write;
    int over1ms = 0, over4ms = 0;  // writes longer than 1 ms, 4 ms: the ones a frame can feel
    double startMedian = 0, startP99 = 0;
};
std::map<std::string, DesignFigures> designs;

constexpr int kStarts = 40;

template <typename Open, typename Write>
void measureDesign(benchmark::State& state, const std::string& name, Open open, Write write) {
    for (auto _ : state) {
        TempDir dir;
        const fs::path file = dir.path() / "settings.db";
        {
            // A player's file: the typical settings, written by today's store.
            auto seed = typicalStore(file, state);
            if (!seed) return;
            seed->flush();
        }
        std::vector<double> starts;
        for (int i = 0; i < kStarts; ++i) {
            auto t0 = Clock::now();
            auto store = open(file);
            starts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            if (!store) {
                state.SkipWithError("the store could not be opened");
                return;
            }
        }
        auto store = open(file);
        std::vector<double> us;
        int gem = 0;
        for (int r = 0; r < kPickups / 20; ++r) {
            for (int i = 0; i < 20; ++i) {
                auto t0 = Clock::now();
                write(*store, ++gem);
                us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        DesignFigures f;
        f.write = summarise(us);
        f.over1ms = static_cast<int>(std::count_if(us.begin(), us.end(), [](double u) { return u > 1000; }));
        f.over4ms = static_cast<int>(std::count_if(us.begin(), us.end(), [](double u) { return u > 4000; }));
        const Latencies s = summarise(starts);
        f.startMedian = s.median;
        f.startP99 = s.p99;
        designs[name] = f;
        state.counters["write_median_us"] = f.write.median;
        state.counters["write_p99_us"] = f.write.p99;
        state.counters["start_median_us"] = f.startMedian;
    }
}

const char* const kDesignToday = "(a) today: journal, commits on the store's thread";
const char* const kDesignWal = "(b) WAL synchronous=NORMAL, commit on the store's thread";
const char* const kDesignWalCheckpointer = "(b) with today's checkpointer thread";
const char* const kDesignWalCaller = "(b) with today's checkpointer, commit on the caller's thread";
const char* const kDesignWalNoWait = "(b) without waiting for the commit (loses writes to a kill)";

void designToday(benchmark::State& state) {
    measureDesign(
        state, kDesignToday,
        [](const fs::path& file) {
            auto s = kv::SettingsStore::open(file);
            return s->file().empty() ? nullptr : std::move(s);
        },
        [](kv::SettingsStore& s, int gem) { s.setInt("gem", gem); });
}

enum class WalWrite { WaitForStoreThread, OnCallersThread, NoWait };

void designWal(benchmark::State& state, const char* name, bool checkpointerThread, WalWrite how) {
    measureDesign(
        state, name,
        [checkpointerThread](const fs::path& file) {
            auto s = std::make_unique<WalOnStoreThread>(file, checkpointerThread);
            return s->ok() ? std::move(s) : nullptr;
        },
        [how](WalOnStoreThread& s, int gem) {
            if (how == WalWrite::OnCallersThread) {
                s.commitHere("gem", gem);
            } else {
                s.set("gem", gem, how == WalWrite::WaitForStoreThread);
            }
        });
}

void printDesigns() {
    if (!designs.count(kDesignToday)) return;
    const DesignFigures& a = designs[kDesignToday];
    std::printf("\nframe write cost and start-up, as ratios to (a):\n");
    for (const auto& [name, f] : designs) {
        std::printf(
            "%s: write median %.1f us (x%.2f), p99 %.1f us (x%.2f), worst %.1f us (x%.2f), %d of %d over 1 "
            "ms, "
            "%d over 4 ms; start median %.0f us (x%.2f), p99 %.0f us; p99 write is %.3f%% of a 16.7 ms "
            "frame\n",
            name.c_str(), f.write.median, f.write.median / a.write.median, f.write.p99,
            f.write.p99 / a.write.p99, f.write.worst, f.write.worst / a.write.worst, f.over1ms, kPickups,
            f.over4ms, f.startMedian, f.startMedian / a.startMedian, f.startP99, f.write.p99 / 16667.0 * 100);
    }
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
    benchmark::RegisterBenchmark("gem writes in rows", gemWritesInRows)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gem writes back to back", gemWritesBackToBack)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("gem writes while locked", gemWritesWhileLocked)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("run frames on a store file", runFramesOnAStoreFile)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("design (a) today", designToday)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    struct WalDesign {
        const char* benchmark;
        const char* name;
        bool checkpointerThread;
        WalWrite how;
    };
    for (const WalDesign& d : {
             WalDesign{"design (b) wal on the store's thread", kDesignWal, false,
                       WalWrite::WaitForStoreThread},
             WalDesign{"design (b) with the checkpointer", kDesignWalCheckpointer, true,
                       WalWrite::WaitForStoreThread},
             WalDesign{"design (b) on the caller's thread", kDesignWalCaller, true,
                       WalWrite::OnCallersThread},
             WalDesign{"design (b) without waiting", kDesignWalNoWait, false, WalWrite::NoWait},
         }) {
        benchmark::RegisterBenchmark(d.benchmark, designWal, d.name, d.checkpointerThread, d.how)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("cpu only", cpuOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kv::log::setStderrLevel(kv::LogLevel::Warning);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nfolder: %s%s\n", benchRoot().c_str(), fileSystemNote(benchRoot()));
    for (const auto& [name, l] : latencies) {
        std::printf(
            "%s: median %.1f us, p99 %.1f us, worst %.1f us; p99/median %.1f, worst/median %.1f; "
            "%d over 300 us%s\n",
            name.c_str(), l.median, l.p99, l.worst, l.p99 / l.median, l.worst / l.median, l.over300,
            l.goal ? " (goal: worst under 300 us)" : "");
    }
    printDesigns();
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
