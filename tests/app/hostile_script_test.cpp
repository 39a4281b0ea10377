// Scripts with values at and past the ends of what they may say, through the game binary: a bad
// value is a clear message and exit code 2, never an overflow or a clock in another millennium.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

struct ScriptRun {
    test::GameRun run;
    std::string log;
};

ScriptRun runScript(const std::string& text) {
    const fs::path data = test::freshDir("script");
    const fs::path script = test::writeFile("script.txt", text);
    ScriptRun r;
    r.run = test::runGame({"--headless", "--frames", "4", "--clock", "2026-12-24T08:00:00Z", "--script",
                           script.string(), "--data-dir", data.string()},
                          false);
    std::ifstream in(data / "korvela.log");
    r.log.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

TEST(HostileScriptTest, AClockJumpPastTheClocksYearsIsABadLine) {
    const char* const bad[] = {
        "at 1 clock -1e300",        "at 1 clock +9223372036854",
        "at 1 clock +315537897601", "at 1 clock -315537897600.5",
        "at 1 clock +-5",           "at 1 clock -+5",
        "at 1 clock +inf",          "at 1 clock -nan",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        const ScriptRun r = runScript(std::string("at 0 key space\n") + line + "\n");
        EXPECT_EQ(r.run.exitCode, 2) << r.run.err;
        EXPECT_NE(r.run.err.find("line 2"), std::string::npos) << r.run.err;
        EXPECT_NE(r.run.err.find("clock needs +SECONDS or -SECONDS"), std::string::npos) << r.run.err;
    }
}

TEST(HostileScriptTest, JumpsAddingUpPastTheClocksYearsStopAtItsEnds) {
    struct Case {
        const char* script;
        const char* lands;  // the clock the log names after the last jump
    } cases[] = {
        {"at 1 clock +315537897600\nat 2 clock +315537897600\nat 3 clock +315537897600\n",
         "to 9999-12-31T23:59:59Z"},
        {"at 1 clock -315537897600\nat 2 clock -315537897600\nat 3 clock -315537897600\n",
         "to 0001-01-01T00:00:00Z"},
        {"at 1 clock +90\n", "jumps 90 s to 2026-12-24T08:01:30Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ScriptRun r = runScript(c.script);
        ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
        const std::size_t last = r.log.rfind("script: the clock jumps");
        ASSERT_NE(last, std::string::npos) << r.log;
        const std::string line = r.log.substr(last, r.log.find('\n', last) - last);
        EXPECT_NE(line.find(c.lands), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace kv
