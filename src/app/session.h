#pragma once
// One playing session: the engine, the input script being replayed, the recorder; and the two ways
// of running it, headless and in a window.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "app/command_line.h"
#include "platform/core/engine.h"
#include "platform/input/input_script.h"
#include "platform/store/setting.h"

namespace kv {

struct Session {
    Session(const Options& o, GameFolders f) : options(o), folders(std::move(f)) {}

    // When the game's code began to run (its libraries loaded, just before main): what the log's
    // "first frame on screen" line counts from.
    static std::chrono::steady_clock::time_point processStart();

    const Options& options;
    GameFolders folders;
    Engine engine;
    std::optional<InputScript> script;
    std::optional<glm::vec2> screen;  // the screen a replayed recording was made on
    InputRecorder recorder;
    KeySwipes keySwipes;

    void beginFrame(std::int64_t frame);
    void applyScript(std::int64_t frame);
    // Keys the menus answer before the game sees them, in the window and in scripts alike: focus,
    // press and back (Esc, which also pauses and resumes the run).
    void systemKeys();
};

// Full screen or a window, as the player last chose (F11, the settings' FULL SCREEN, --fullscreen,
// --windowed): 1 full screen, 0 a window.
inline constexpr IntSetting fullscreenSetting{"fullscreen", 0};

// Presses and releases the active button whose object has this name; false when there is none.
bool clickButtonNamed(Engine& engine, const std::string& name);

void runHeadless(Session& session);
// Opens the window and plays until it is closed (or --frames runs out). Returns the exit code.
int runWindow(Session& session);

}  // namespace kv
