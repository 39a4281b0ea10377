#pragma once
// The game's command line: what tests, QA and bug reports use to drive the game.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

namespace kv {

struct Options {
    bool headless = false;
    bool verifyRun = false;  // --verify-run: re-simulate a posted run from standard input, then exit
    std::optional<std::int64_t> frames;    // stop after this many frames
    std::filesystem::path dataDir;         // settings store and log file; empty: the user's data folder
    std::optional<std::uint64_t> seed;     // seeds every random source
    int scene = 0;                         // build index to start at
    bool sceneSet = false;                 // --scene was given
    std::filesystem::path script;          // input script
    std::optional<std::string> dumpState;  // file, or "-" for standard output
    std::filesystem::path screenshot;      // the last drawn frame, as PNG, at exit
    std::filesystem::path record;          // the session's inputs and frame times, as an input script
    std::optional<glm::ivec2> windowSize;  // the window's size in pixels
    std::filesystem::path assets;          // the assets folder; empty: found from the binary
    std::optional<std::string> clock;      // --clock: the game clock's start, ISO 8601
    std::optional<int> simulateWheel;      // --simulate-wheel: spins to simulate, then exit
    bool checkScenes = false;              // --check-scenes: check the scene files, print problems, exit
    bool describeComponents = false;       // --describe-components: print the field registry, exit
    bool dumpObjects = false;              // --dump-objects: the state dump also lists the scene's objects
    std::string server;                    // the back-end's address; empty: the stored setting or the default
    std::string deviceId;                  // used instead of the device's own identifier
    std::string adsGameId;           // the advertising game id; empty: the stored setting or the default
    std::optional<bool> fullscreen;  // --fullscreen (true) or --windowed (false), stored for later starts
    bool version = false;
    bool help = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty on success
};

ParseResult parseCommandLine(const std::vector<std::string>& args);
std::string usageText();
// The folder the game keeps its data in when --data-dir is not given (XDG data folder).
std::filesystem::path defaultDataDir();

// Where one session keeps its files. With --data-dir everything is in that one folder, as before
// (tests, a copy on a stick); otherwise each kind is in its XDG base folder, so a backup takes the
// data folder and a cleaner may empty the cache.
struct GameFolders {
    std::filesystem::path data;         // settings.db: the player's progress and settings
    std::filesystem::path cache;        // programs/: compiled shader programs, rebuilt when missing
    std::filesystem::path state;        // korvela.log and its rotated copies
    std::filesystem::path screenshots;  // F12's screenshot-N.png
};
GameFolders gameFolders(const std::filesystem::path& dataDirOption);

}  // namespace kv
