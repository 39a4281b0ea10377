// The game's log file as a bug report sees it: no routine chatter by default, all of it on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/run_game.h"

namespace kv {
namespace {

std::string logOfRun(const char* level) {
    if (level)
        setenv("KORVELA_LOG_LEVEL", level, 1);
    else
        unsetenv("KORVELA_LOG_LEVEL");
    const auto dir = test::freshDir("log-level");
    // Long enough for the camera's first shake, a second of game time in, at the first run's
    // tutorial speed (a fifth).
    const auto run =
        test::runGame({"--headless", "--scene", "1", "--frames", "600", "--data-dir", dir.string()});
    unsetenv("KORVELA_LOG_LEVEL");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(dir / "korvela.log");
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LogFileTest, TheShakerLineIsDebugOnlyAndTheEnvironmentTurnsDebugOn) {
    EXPECT_EQ(logOfRun(nullptr).find("Shaker"), std::string::npos);
    EXPECT_NE(logOfRun("debug").find("[debug] Shaker"), std::string::npos);
    const std::string bad = logOfRun("loud");
    EXPECT_NE(bad.find("KORVELA_LOG_LEVEL is not one of"), std::string::npos) << bad;
    EXPECT_EQ(bad.find("Shaker"), std::string::npos);
}

}  // namespace
}  // namespace kv
