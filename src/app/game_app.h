#pragma once
#include <string>
#include <vector>

namespace kv {
// Runs the game with the given command-line arguments (without the program name); returns the
// process's exit code: 0 done, 1 a runtime failure, 2 a bad command line or input script.
int runGame(const std::vector<std::string>& args);
}  // namespace kv
