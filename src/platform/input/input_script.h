#pragma once
// Input scripts: one event per line, frames counted from 0.
//   at F touch down X Y | at F touch move X Y | at F touch up
//   at F tap X Y                      down at F, up at F+1 (tap counting applies)
//   at F swipe left|right|up|down     from the screen's centre, a tenth of the screen's width
//                                      that way over the next frames, then up
//   at F key space                     (also: left right up down escape)
//   at F click NAME                    press and release the active button named NAME
// X and Y are fractions of the screen from its bottom-left corner. '#' starts a comment.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/input/input.h"

namespace kv {

struct ScriptEvent {
    enum class Kind { TouchDown, TouchMove, TouchUp, KeyPress, KeyRelease, Click };
    Kind kind;
    glm::vec2 fraction{0.0f};  // touch position as fractions of the screen
    Key key = Key::Space;
    std::string name;          // for Click
    int line = 0;
};

struct ScriptParseResult {
    std::map<std::int64_t, std::vector<ScriptEvent>> events;  // by frame
    std::string error;                                         // "line N: ..." when the script is bad
    int errorLine = 0;
};

ScriptParseResult parseInputScript(const std::string& text);

class InputScript {
public:
    static constexpr int swipeFrames = 3;  // frames over which a scripted swipe moves

    explicit InputScript(std::map<std::int64_t, std::vector<ScriptEvent>> events) : events_(std::move(events)) {}
    // Applies the events of `frame` to `input` (after input.beginFrame). Clicks go to `click`,
    // which returns false when no active button has that name.
    void apply(std::int64_t frame, Input& input, const std::function<bool(const std::string&)>& click);
    std::int64_t lastFrame() const { return events_.empty() ? -1 : events_.rbegin()->first; }

private:
    std::map<std::int64_t, std::vector<ScriptEvent>> events_;
};

}  // namespace kv
