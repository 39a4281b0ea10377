#pragma once
// One playing session: the engine, the input script being replayed, the recorder; and the two ways
// of running it, headless and in a window.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <functional>
#include <unordered_map>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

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
    // The states a script asked for with `at F dump`, in frame order, each with its "frame".
    nlohmann::json snapshots = nlohmann::json::array();
    // Where a script's mouse presses go, in pixels from the bottom-left: a window puts them into its
    // own events; headless (unset) they go straight to `pointer`, with the mouse's touch.
    std::function<void(bool down, glm::vec2 pixel)> pushPress;
    // The screen the UI is laid out on (the window's drawable size; headless, the input's screen).
    glm::ivec2 uiViewport() const;

    void beginFrame(std::int64_t frame);
    void applyScript(std::int64_t frame);
    // Keys the menus answer before the game sees them, in the window and in scripts alike: focus,
    // press and back (Esc, which also pauses and resumes the run).
    void systemKeys();
    // A press or release of the mouse (or a touch) at `pixel` reaches the button drawn on top there,
    // if any, and a modal screen keeps the others from it. Returns whether a button is there.
    bool pointer(bool down, glm::vec2 pixel);
    // At the end of a frame: keeps the state when the script asks for it there.
    void endFrame(std::int64_t frame);

    glm::ivec2 viewport{0};  // set by the window each frame; zero headless

private:
    void press(const ScriptPress& press);
    void advert(const ScriptAdvert& advert);
    std::optional<float> adTimeScale_;                       // the time scale before a replayed advertisement
    std::unordered_map<std::int32_t, glm::vec2> pressedAt_;  // by script line, until its release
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
