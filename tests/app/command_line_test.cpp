// The game binary as tests, QA and bug reports drive it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "build_info.h"

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

// Runs a command line through popen and returns what it wrote to standard output. Standard error
// is not captured and the exit status from pclose is dropped. A failed popen gives an empty
// string, just like a command that prints nothing, so a caller sees either one only as text that
// differs from what it expected.
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    // The block is appended by length because fread adds no terminating null. A count of 0 ends
    // the loop, whether it means end of output or a read error.
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(CommandLineTest, DumpIsValidJsonAndASqliteClientReadsTheSameValues) {
    const auto dir = test::freshDir("dump");
    {
        // The braces drop this handle before the game is started on the same settings.db.
        auto store = SettingsStore::open(dir / "settings.db");
        store->setInt("gem", 1234);
        // 88.5 has an exact binary form, so the float keeps the same short text in the JSON dump
        // and in the sqlite3 output.
        store->setFloat("Tesla:maxSpeed", 88.5f);
        store->setString("Tesla:", "Bought");
        store->setInt("FirstTime", 1);  // a returning player: no starting grant
    }
    const test::GameRun run = test::runGame({"--headless", "--frames", "2", "--data-dir", dir.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_FALSE(run.state.is_discarded()) << "not JSON: " << run.out;
    EXPECT_EQ(run.state["scene"]["index"], 0);
    EXPECT_EQ(run.state["scene"]["name"], "Menu");
    const auto& s = run.state["settings"];
    EXPECT_EQ(s["gem"]["type"], "int");
    EXPECT_EQ(s["gem"]["value"], 1234);
    EXPECT_EQ(s["Tesla:maxSpeed"]["type"], "float");
    EXPECT_FLOAT_EQ(s["Tesla:maxSpeed"]["value"].get<float>(), 88.5f);
    EXPECT_EQ(s["Tesla:"]["value"], "Bought");

    // A real client reads the file the game left, row for row.
    const std::string rows = shell("sqlite3 -separator '|' '" + (dir / "settings.db").string() +
                                   "' \"SELECT key, type, value FROM settings ORDER BY key\"");
    // The expected rows are built from the dump in the order items() gives them, which for a JSON
    // object is sorted by key. The query's ORDER BY key has to yield the same order, as the two
    // texts are compared without sorting.
    std::string expected;
    for (auto& [key, v] : s.items()) {
        // Strings are taken raw because dump() would put quotes round them. The two forms give
        // rows such as gem|int|1234 and Tesla:|string|Bought.
        std::string value = v["type"] == "string" ? v["value"].get<std::string>() : v["value"].dump();
        expected += key + "|" + v["type"].get<std::string>() + "|" + value + "\n";
    }
    // Comparing the whole text also catches a row that only one side has, including settings the
    // game added itself during the run.
    EXPECT_EQ(rows, expected);
}

// Each run gets a fresh data folder, so nothing one run stores can change the next. The first run
// checks only the exit code; the other two ask for the dump on standard output and are compared
// byte for byte.
TEST(CommandLineTest, IdenticalRunsDumpIdenticalText) {
    const auto a = test::runGame({"--headless", "--frames", "30", "--seed", "5", "--scene", "1", "--data-dir",
                                  test::freshDir("same-a").string()},
                                 false);
    const auto b = test::runGame({"--headless", "--frames", "30", "--seed", "5", "--scene", "1", "--data-dir",
                                  test::freshDir("same-b").string(), "--dump-state", "-"},
                                 false);
    const auto c = test::runGame({"--headless", "--frames", "30", "--seed", "5", "--scene", "1", "--data-dir",
                                  test::freshDir("same-c").string(), "--dump-state", "-"},
                                 false);
    EXPECT_EQ(a.exitCode, 0);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // Two empty outputs would compare equal on the next line, so this makes sure there is a dump
    // to compare.
    EXPECT_FALSE(b.out.empty());
    EXPECT_EQ(b.out, c.out);
    EXPECT_EQ(nlohmann::json::parse(b.out)["scene"]["name"], "Run");
}

TEST(CommandLineTest, BadOptionsAndScriptsExitWithCode2AndSayWhy) {
    const std::string script = test::writeFile("bad.txt", "at 1 tap 0.5 0.5\n# fine\nat 4 wiggle\n").string();
    struct Case {
        std::vector<std::string> args;
        // A fragment looked for anywhere in the error output, so a case pins down only the part of
        // the message that matters to it.
        const char* says;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--frames", "abc"}, "--frames"},
        {{"--frames"}, "--frames"},
        {{"--seed", "-3"}, "--seed"},
        {{"--scene", "7", "--headless", "--frames", "1"}, "--scene 7"},
        {{"--headless", "--script", script}, "line 3"},
        {{"--headless", "--script", "/nonexistent/script.txt"}, "cannot read"},
        {{"--assets", ""}, "--assets needs a folder"},
        {{"--clock", "12/24/2026 08:00"}, "--clock: '12/24/2026 08:00' is not a time"},
        {{"--clock", "2026-12-24"}, "--clock: '2026-12-24' is not a time"},
        {{"--headless", "--frames", "1", "--assets", "/nonexistent/assets"}, "is not a folder"},
        {{"--server", "127.0.0.1:8787"}, "--server needs a web address"},
        {{"--server", "file:///etc/passwd"}, "--server needs a web address"},
        {{"--device-id", ""}, "--device-id needs an id"},
        {{"--device-id", "two\nlines"}, "--device-id needs an id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = c.args;
        // The folder is added after the case's own words, so the case that is just --frames is
        // followed by --data-dir, not by the end of the command line. Its expected text is
        // therefore only the option's name.
        args.push_back("--data-dir");
        args.push_back(test::freshDir("bad").string());
        const auto run = test::runGame(args, false);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    const auto help = test::runGame({"--help"}, false);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--dump-state"), std::string::npos);
}

// Every option with a value reads "--opt=value" as it reads "--opt value": the same dump, the same
// data folder; a flag given a value, or a value missing after '=', is refused like any bad option.
TEST(CommandLineTest, AnOptionTakesItsValueAfterAnEqualsSignOrAsTheNextWord) {
    const std::string script = test::writeFile("jump.txt", "at 5 swipe up\nat 20 key space\n").string();
    const auto spaced = test::freshDir("spaced"), joined = test::freshDir("joined");
    const auto a = test::runGame({"--headless", "--frames", "40", "--seed", "9", "--scene", "1", "--clock",
                                  "2026-12-24T08:00:00Z", "--script", script, "--data-dir", spaced.string()});
    const auto b =
        test::runGame({"--headless", "--frames=40", "--seed=9", "--scene=1", "--clock=2026-12-24T08:00:00Z",
                       "--script=" + script, "--data-dir=" + joined.string()});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // If both forms ignored --scene the dumps would still match, so this shows that the value took
    // effect.
    EXPECT_EQ(a.state["scene"]["name"], "Run");
    // The runs use different data folders, so this holds only while the dump carries nothing that
    // depends on the folder's path.
    EXPECT_EQ(a.state.dump(), b.state.dump());
    EXPECT_TRUE(std::filesystem::exists(joined / "settings.db")) << "--data-dir=DIR is the folder DIR";
    EXPECT_TRUE(std::filesystem::exists(joined / "korvela.log"));

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The messages show where the word is split: --bogus=3 is reported as '--bogus', and --frames=
    // as an empty count.
    const Case cases[] = {
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--fullscreen=1"}, "--fullscreen takes no value"},
        {{"--frames="}, "--frames: '' is not a frame count"},
        {{"--frames=-4"}, "--frames: '-4' is not a frame count"},
        {{"--seed=x"}, "--seed: 'x' is not a whole number"},
        {{"--script="}, "--script needs a file"},
        {{"--window=10x10"}, "--window: '10x10' is not a size"},
        {{"--bogus=3"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = c.args;
        // Another word follows each case here, so --script= must be refused for its empty value
        // and not take the next word as its file.
        args.push_back("--data-dir=" + test::freshDir("bad-eq").string());
        const auto run = test::runGame(args, false);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

TEST(CommandLineTest, VersionPrintsTheBuiltVersionAndTheLogStartsWithIt) {
    const auto version = test::runGame({"--version"}, false);
    EXPECT_EQ(version.exitCode, 0);
    // The texts are joined at compile time, so KORVELA_VERSION must be a string literal. Equality
    // allows no other output.
    EXPECT_EQ(version.out, "korvela " KORVELA_VERSION "\n");
    // regex_match must cover the whole text: 1.2.3 passes, while 1.2 and 1.2.3-x do not.
    EXPECT_TRUE(std::regex_match(KORVELA_VERSION, std::regex(R"(\d+\.\d+\.\d+)"))) << KORVELA_VERSION;

    const auto dir = test::freshDir("header");
    ASSERT_EQ(test::runGame({"--headless", "--frames", "1", "--data-dir", dir.string()}, false).exitCode, 0);
    std::ifstream log(dir / "korvela.log");
    std::string first;
    std::getline(log, first);
    // The text is searched for, not compared with the whole line, so other text may stand before
    // or after it.
    EXPECT_NE(first.find("korvela " KORVELA_VERSION " session: data folder " + dir.string()),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("assets "), std::string::npos) << first;
}

// --fullscreen and --windowed are stored, so the next start without either opens the same way.
TEST(CommandLineTest, FullScreenOrWindowedIsRememberedForTheNextStart) {
    // All five starts share this folder, so their order matters: each one opens on what the one
    // before it stored.
    const auto dir = test::freshDir("fullscreen");
    // Starts the game once with the given options and returns the stored choice: 1, 0, or -1 if
    // there is no such setting, which keeps "never chosen" apart from "windowed". It uses EXPECT
    // because an ASSERT cannot return from a function that has a result.
    auto stored = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--headless", "--frames", "1", "--data-dir", dir.string()});
        const auto run = test::runGame(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.state["settings"].contains("fullscreen")
                   ? run.state["settings"]["fullscreen"]["value"].get<int>()
                   : -1;
    };
    EXPECT_EQ(stored({}), -1) << "nothing is stored before the player chooses";
    EXPECT_EQ(stored({"--fullscreen"}), 1);
    EXPECT_EQ(stored({}), 1);
    EXPECT_EQ(stored({"--windowed"}), 0);
    EXPECT_EQ(stored({}), 0);
}

}  // namespace
}  // namespace kv
