#pragma once
// Input scripts: one event per line, frames counted from 0.
//   at F touch down X Y | at F touch move X Y | at F touch up
//   at F touch cancel                  the touch went to a button, not to the game
//   at F tap X Y                      down at F, up at F+1 (tap counting applies)
//   at F swipe left|right|up|down     from the screen's centre, a tenth of the screen's width
//                                      that way over the next frames, then up
//   at F key space                     press at F, release at F+1 (also left right up down a d w s
//                                      escape enter)
//   at F key down NAME | at F key up NAME   a key held over several frames
//   at F click NAME                    press and release the active button named NAME
//   at F frametime T                   frame F lasts T seconds of real time (recordings)
//   at F clock +S | at F clock -S      the game's clock jumps S seconds forward or back
//   seed N | scene N | screen W H      what a recording was made with
//   clock TIME                         the game's clock at the start (ISO 8601, as --clock)
//   frames N                           how many frames the session ran (a replay stops there)
// X and Y are fractions of the screen from its bottom-left corner. '#' starts a comment.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/input/input.h"

namespace kv {

struct ScriptEvent {
    enum class Kind { TouchDown, TouchMove, TouchUp, TouchCancel, KeyPress, KeyRelease, Click, ClockJump };
    Kind kind;
    glm::vec2 fraction{0.0f};  // touch position as fractions of the screen
    Key key = Key::Space;
    std::string name{};  // for Click
    double seconds = 0;  // for ClockJump
    int line = 0;
};

struct ScriptParseResult {
    std::map<std::int64_t, std::vector<ScriptEvent>> events;  // by frame
    std::map<std::int64_t, float> frameTimes;                 // by frame, where the script sets them
    std::optional<std::uint64_t> seed;
    std::optional<int> scene;
    std::optional<glm::vec2> screen;
    std::optional<std::int64_t> frames;
    std::optional<std::string> clock;
    std::string error;  // "line N: ..." when the script is bad
    int errorLine = 0;
};

ScriptParseResult parseInputScript(const std::string& text);

class InputScript {
public:
    static constexpr int swipeFrames = 3;  // frames over which a scripted swipe moves

    explicit InputScript(std::map<std::int64_t, std::vector<ScriptEvent>> events,
                         std::map<std::int64_t, float> frameTimes = {})
        : events_(std::move(events)), frameTimes_(std::move(frameTimes)) {}
    // The frame's real duration if the script sets it.
    std::optional<float> frameTime(std::int64_t frame) const {
        auto it = frameTimes_.find(frame);
        return it == frameTimes_.end() ? std::nullopt : std::optional<float>(it->second);
    }
    // Applies the events of `frame` to `input` (after input.beginFrame). Clicks go to `click`,
    // which returns false when no active button has that name.
    void apply(std::int64_t frame, Input& input, const std::function<bool(const std::string&)>& click);
    std::int64_t lastFrame() const { return events_.empty() ? -1 : events_.rbegin()->first; }

private:
    std::map<std::int64_t, std::vector<ScriptEvent>> events_;
    std::map<std::int64_t, float> frameTimes_;
};

// Arrow keys and WASD as swipes: a key going down starts the same touch a scripted swipe makes,
// on a finger of its own, so keyboard play and touch play go through one path.
class KeySwipes {
public:
    static constexpr int finger = 100;
    void update(Input& input);

private:
    glm::vec2 direction_{0.0f};
    int step_ = -1;  // frames into the current swipe; -1 when none
};

// Writes a session's inputs and frame times as an input script that replays it.
class InputRecorder {
public:
    // Starts recording `input` (mouse touches, keys) into `file`; false if the file can't be written.
    bool start(const std::filesystem::path& file, Input& input, std::uint64_t seed, int scene);
    void beginFrame(std::int64_t frame, float frameTime);
    void click(const std::string& buttonName);
    // The frame begun last did not run after all (the game paused before it).
    void cancelFrame() { frames_ = frame_; }
    void stop();
    bool active() const { return out_ != nullptr; }
    ~InputRecorder() { stop(); }

private:
    void line(const std::string& text);
    std::FILE* out_ = nullptr;
    Input* input_ = nullptr;
    std::int64_t frame_ = 0;
    std::int64_t frames_ = 0;  // frames begun so far
};

}  // namespace kv
