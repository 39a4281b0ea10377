/*
 * Drops the program's name and makes runGame's result the exit code.
 */
#include <string>
#include <vector>

#include "app/game_app.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return kv::runGame(args);
}
