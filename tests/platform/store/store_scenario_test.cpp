// The real game on a settings store it cannot write: it starts with the player's saved progress,
// counts the gems of the run on top of it without stalling, leaves the file as it was and says in its
// log what it could not save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store_test_files.h"
#include "support/run_game.h"
#include "unusable_conditions.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using storetest::readBytes;
using storetest::writeBytes;

constexpr int kSavedGems = 120;  // what healthyStoreBytes() holds

// 300 frames of the run scene past its tutorial: some gems are picked up.
test::GameRun playRun(const fs::path& dataDir) {
    const fs::path script = test::writeFile("script.txt", "at 0 click TutorialCompleteButton\n");
    return test::runGame({"--headless", "--scene", "1", "--seed", "3", "--frames", "300", "--data-dir",
                          dataDir.string(), "--script", script.string()});
}

int gemsIn(const test::GameRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    return run.state.is_discarded() ? -1 : run.state["settings"]["gem"]["value"].get<int>();
}

TEST(StoreScenario, ARunOnAStoreAnotherProcessHoldsLockedKeepsTheSavedGems) {
    const fs::path dir = test::freshDir("locked-store");
    const fs::path file = dir / "settings.db";
    const std::string original = storetest::healthyStoreBytes();
    writeBytes(file, original);
    storetest::LockHolder other(file);
    ASSERT_TRUE(other.lock());

    const test::GameRun run = playRun(dir);
    EXPECT_GT(gemsIn(run), kSavedGems) << "the run's gems count on top of the saved ones";
    EXPECT_EQ(storetest::valueIn(file, "gem"), std::to_string(kSavedGems));
    const std::string log = readBytes(dir / "korvela.log");
    EXPECT_NE(log.find("another process holds its write lock"), std::string::npos) << log;
    EXPECT_NE(log.find(": lost "), std::string::npos) << "the end names what was not saved:\n" << log;
    EXPECT_NE(log.find("'gem'"), std::string::npos) << log;
    EXPECT_TRUE(readBytes(file) == original);
}

TEST(StoreScenario, ARunOnAFullDiskKeepsTheSavedGemsAndLeavesTheStoreAlone) {
    const fs::path dir = test::freshDir("full-disk");
    storetest::TmpfsMount mount(dir, "size=1m");
    if (!mount.error().empty()) GTEST_SKIP() << mount.error();
    const fs::path file = dir / "settings.db";
    const std::string original = storetest::healthyStoreBytes();
    writeBytes(file, original);
    writeBytes(dir / "korvela.log", "");  // the log file exists; its lines have no room either
    storetest::fillUp(dir / "filler");

    const test::GameRun run = playRun(dir);
    EXPECT_GT(gemsIn(run), kSavedGems) << "the saved progress was lost:\n" << run.err;
    EXPECT_NE(run.err.find("cannot be written right now"), std::string::npos) << run.err;
    EXPECT_TRUE(readBytes(file) == original) << "the store file was changed";
    EXPECT_FALSE(fs::exists(file.string() + ".broken-1")) << "a sound store was moved aside";
}

}  // namespace
}  // namespace kv
