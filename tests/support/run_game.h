#pragma once
// Runs the real game binary in a child process, for scenario tests that drive it with command-line
// options and input scripts and read its --dump-state.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kv::test {

struct GameRun {
    int exitCode = -1;
    std::string out;       // standard output
    std::string err;       // standard error
    nlohmann::json state;  // parsed --dump-state - output, when it parsed
};

// Changes to the environment the game runs in (the test's own environment otherwise).
struct GameEnv {
    std::vector<std::string> unset;
    std::vector<std::pair<std::string, std::string>> set;
};

// Runs korvela with `args`; when `dumpState` is set, adds "--dump-state -" and parses standard output.
GameRun runGame(const std::vector<std::string>& args, bool dumpState = true, const GameEnv& env = {});
// The same with another copy of the game binary (an installed layout, a moved build).
GameRun runGameBinary(const std::filesystem::path& binary, const std::vector<std::string>& args,
                      bool dumpState = true, const GameEnv& env = {});

// A fresh, empty folder under the test temp directory, unique per call; removed with everything in
// it when the test process ends.
std::filesystem::path freshDir(const std::string& hint);

// Writes `text` to a file in a fresh folder and returns its path.
std::filesystem::path writeFile(const std::string& name, const std::string& text);

}  // namespace kv::test
