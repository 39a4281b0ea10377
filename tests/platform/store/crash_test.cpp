// The game can be killed at any moment (the player swipes it away, the system reclaims memory).
// A child process writes to the store as fast as it can and is killed with SIGKILL at a random
// moment, over and over; every write it had seen return must be in the file afterwards, and the
// file must never be damaged or taken for a broken store.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"
#include "platform/store/settings_store.h"
#include "store_test_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using storetest::integrityOf;
using storetest::keyOf;
using storetest::TempDir;

using Clock = std::chrono::steady_clock;

// Every 8th write also stores a string of a few pages, so commits span several WAL frames and
// automatic checkpoints happen during the run.
bool hasText(int i) {
    return i % 8 == 0;
}
std::string textFor(int i) {
    return std::to_string(i) + std::string(2000 + (i * 37) % 6000, static_cast<char>('a' + i % 26));
}

constexpr int kChildOpenFailed = 3;

// The child: opens the store and writes from `first` on until it is killed, telling the parent
// each index only after its writes have returned.
[[noreturn]] void writeUntilKilled(const fs::path& file, int first, int reportFd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto store = SettingsStore::open(file);
    if (store->file() != file) ::_exit(kChildOpenFailed);
    const auto giveUp = Clock::now() + std::chrono::seconds(5);  // the parent kills it long before
    for (int i = first; Clock::now() < giveUp; ++i) {
        store->setInt(keyOf("k", i), i);
        if (hasText(i)) store->setString(keyOf("t", i), textFor(i));
        store->setInt("last", i);
        std::int32_t done = i;
        if (::write(reportFd, &done, sizeof done) != sizeof done) ::_exit(0);
    }
    ::_exit(0);
}

struct Round {
    std::vector<int> reported;
    bool killedBySignal = false;
    int exitCode = 0;
};

Round runRound(const fs::path& file, int first, std::chrono::microseconds killAfter) {
    Round round;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe() failed";
        return round;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork() failed";
        return round;
    }
    if (pid == 0) {
        ::close(fds[0]);
        writeUntilKilled(file, first, fds[1]);
    }
    ::close(fds[1]);

    // Reports are 4 bytes, below PIPE_BUF, so each arrives whole even if the child dies mid-write.
    enum class Read { Report, Nothing, End };
    auto readReport = [&](int timeoutMs) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return Read::Nothing;
        std::int32_t value = 0;
        ssize_t n = ::read(fds[0], &value, sizeof value);
        if (n <= 0) return Read::End;
        if (n == sizeof value) round.reported.push_back(value);
        return Read::Report;
    };
    const auto killAt = Clock::now() + killAfter;
    for (auto now = Clock::now(); now < killAt; now = Clock::now()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - now).count();
        // End of input before the kill: the child stopped by itself, which it only does on failure.
        if (readReport(static_cast<int>(left)) == Read::End) break;
    }
    ::kill(pid, SIGKILL);
    while (readReport(-1) != Read::End) {
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    round.killedBySignal = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    round.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return round;
}

std::vector<fs::path> movedAsideFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".broken-") != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

void removeStore(const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-pending"}) fs::remove(file.string() + suffix, ec);
}

TEST(StoreCrash, EveryReturnedWriteSurvivesSigkillAtRandomMoments) {
    TempDir dir;
    const fs::path file = dir.path() / "settings.db";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Mostly a few to tens of milliseconds in, sometimes almost at once (in the recovery of the
    // previous round's WAL). Rounds that start without a file are killed within the few
    // milliseconds that creating it takes.
    std::uniform_int_distribution<int> killDelayUs(2000, 40000);
    std::uniform_int_distribution<int> creationDelayUs(0, 6000);
    std::uniform_int_distribution<int> early(0, 5);

    constexpr int kRounds = 25;
    auto startsFresh = [](int round) { return round % 6 == 0; };
    std::vector<int> reported;  // every index reported since the file was made
    size_t reportedInAll = 0;
    int next = 0;
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        if (startsFresh(r)) {
            removeStore(file);
            reported.clear();
        }
        int delayUs = startsFresh(r)    ? creationDelayUs(rng)
                      : early(rng) == 0 ? killDelayUs(rng) / 20
                                        : killDelayUs(rng);
        Round round = runRound(file, next, std::chrono::microseconds(delayUs));
        ASSERT_NE(round.exitCode, kChildOpenFailed) << "the child could not open the store file";
        ASSERT_TRUE(round.killedBySignal) << "the child ended by itself, exit code " << round.exitCode;
        reported.insert(reported.end(), round.reported.begin(), round.reported.end());
        reportedInAll += round.reported.size();
        if (!round.reported.empty()) next = round.reported.back() + 1;
        ASSERT_TRUE(movedAsideFiles(dir.path()).empty()) << "the file was taken for a broken store";

        // Every other round the next child starts on the WAL the killed one left behind, unchecked.
        bool checkNow = r % 2 == 1 || r == kRounds - 1 || startsFresh(r + 1);
        if (!checkNow) continue;

        LogCapture capture;
        auto store = SettingsStore::open(file);
        for (const LogEntry& e : capture.entries()) {
            EXPECT_NE(e.level, LogLevel::Error) << e.text;
        }
        ASSERT_EQ(store->file(), file);
        int lost = 0;
        for (int i : reported) {
            if (store->getInt(keyOf("k", i), -1) != i) ++lost;
            if (hasText(i) && store->getString(keyOf("t", i)) != textFor(i)) ++lost;
        }
        EXPECT_EQ(lost, 0) << "writes that had returned are missing, out of " << reported.size();
        if (!reported.empty()) {
            // The last reported index, or one more if the child was killed between its last write
            // and the report.
            int stored = store->getInt("last", -1);
            EXPECT_TRUE(stored == reported.back() || stored == reported.back() + 1)
                << "last = " << stored << ", last reported " << reported.back();
        }
        // Checked while the store is open, so this connection does not fold the WAL away first.
        EXPECT_EQ(integrityOf(file), "ok");
        ASSERT_TRUE(movedAsideFiles(dir.path()).empty());
    }
    // Makes sure the rounds exercised writes, not just kills during start-up.
    EXPECT_GT(reportedInAll, 100u);
}

}  // namespace
}  // namespace kv
