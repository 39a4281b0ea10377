#pragma once
// Input scripts: one event per line, frames counted from 0.
//   at F touch down X Y | at F touch move X Y | at F touch up
//   at F touch cancel                  the touch went to a button, not to the game
//   at F tap X Y                      down at F, up at F+1 (tap counting applies)
//   at F swipe left|right|up|down     from the screen's centre, a tenth of the screen's width
//                                      that way over the next frames, then up
//   at F key space                     press at F, release at F+1 (also left right up down a d w s
//                                      escape enter backspace)
//   at F key down NAME | at F key up NAME   a key held over several frames
//   at F click NAME                    press and release the active button named NAME
//   at F press X Y | at F press NAME   a mouse click, down at F and up at F+1, at X Y or at the middle
//                                      of the control NAME as drawn; it comes through the window's
//                                      own events, so what is drawn there decides what it presses
//   at F dump                          the game's state at the end of frame F, kept for --dump-state
//   at F text STRING                   type STRING (the rest of the line, as it is) into the
//                                      focused text field
//   at F frametime T                   frame F lasts T seconds of real time (recordings)
//   at F clock +S | at F clock -S      the game's clock jumps S seconds forward or back
//   seed N | scene N | screen W H      what a recording was made with
//   frames N                           how many frames the session ran (a replay stops there)
//   clock TIME                         the game's clock at the start (ISO 8601, as --clock)
//   at F advertisement start PLACEMENT        an advertisement went on show (a run's recording:
//   at F advertisement complete PLACEMENT END  the game stands still until it ends, END completed,
//                                              skipped or unknown, and its end pays as it did)
//   at F pause                         the game paused, as when its window lost the focus
// X and Y are fractions of the screen from its bottom-left corner. '#' starts a comment.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "platform/input/input.h"

namespace kv {

// One line of a script. Taps, swipes and key taps stay one event that plays over the frames after
// its own, so a long script costs a few bytes per line however many frames a line spans.
struct ScriptEvent {
    enum class Kind : std::uint8_t {
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        KeyPress,
        KeyRelease,
        KeyTap,  // press at its frame, release at the next
        Tap,     // down at its frame, up at the next
        Swipe,   // from the centre, over swipeFrames frames, then up
        Click,
        Text,         // typed text, the rest of its line
        ClockJump,    // the game's clock set forward or back by `seconds`
        Press,        // a mouse click at `point`, or at the control `name` when `named`
        PhysicalTap,  // the key at the place `name` (a scancode) on the keyboard, played as bound
        AdStart,      // an advertisement of the placement `name` went on show (a run's recording)
        AdComplete,   // it ended, watched to the end or skipped (`state`, an index into the names)
        Pause,        // the game paused, as a window that loses the focus pauses it
    };
    std::int64_t frame = 0;
    glm::vec2 point{0.0f};  // touch position as fractions of the screen; a swipe's direction
    std::int32_t line = 0;
    Key key = Key::Space;
    Kind kind = Kind::TouchDown;
    std::uint32_t name = 0;  // a click's button name or the typed text, an index into the script's names
    double seconds = 0;      // a clock jump's amount
    bool named = false;      // a press aimed at a control by its name
    std::uint32_t state =
        0;  // an advertisement's end: "completed", "skipped" or "unknown", an index into the names
};

// An advertisement's start or end as a run's recording keeps it, for the game to play out.
struct ScriptAdvert {
    bool complete = false;
    bool pause = false;  // not an advertisement: the game paused (a window that lost the focus)
    const std::string* placement = nullptr;
    const std::string* state = nullptr;  // with `complete`
};

// One half of a scripted mouse click, for the game to send through its pointer handling.
struct ScriptPress {
    bool down = true;
    glm::vec2 point{0.0f};                 // fractions of the screen, unless aimed at a control
    const std::string* control = nullptr;  // the control's name when aimed at one
    std::int32_t line = 0;                 // the script line, which pairs a release with its press
};

class InputScript {
public:
    static constexpr int swipeFrames = 3;  // frames over which a scripted swipe moves
    // The largest frame a script may name: a frame count far beyond any session, which keeps the
    // frames a line plays over (its own and the few after it) clear of integer overflow.
    static constexpr std::int64_t maxFrame = 1'000'000'000'000;
    // The longest clock jump: from the first second of year 1 to the end of year 9999, the whole
    // span the clock can name.
    static constexpr double maxClockJump = 315'537'897'600.0;

    InputScript() = default;
    // The frame's real duration if the script sets it.
    std::optional<float> frameTime(std::int64_t frame) const;
    // Applies the events of `frame` to `input` (after input.beginFrame). Clicks go to `click`,
    // which returns false when no active button has that name; mouse presses go to `press` (none
    // without it).
    void apply(std::int64_t frame, Input& input, const std::function<bool(const std::string&)>& click,
               const std::function<void(const ScriptPress&)>& press = nullptr,
               const std::function<void(const ScriptAdvert&)>& advert = nullptr);
    // Whether the script asks for the game's state at the end of this frame.
    bool dumpsAt(std::int64_t frame) const;
    bool empty() const { return events_.empty() && frameTimes_.empty() && dumpFrames_.empty(); }

private:
    friend class ScriptParser;
    std::vector<ScriptEvent> events_;                         // by frame, then line
    std::vector<std::pair<std::int64_t, float>> frameTimes_;  // by frame; the last line for a frame wins
    std::vector<std::string> names_;
    std::vector<std::int64_t> dumpFrames_;                 // sorted
    std::vector<std::pair<const ScriptEvent*, int>> due_;  // apply's scratch: event, frames into it
};

struct ScriptParseResult {
    InputScript script;
    std::optional<std::uint64_t> seed;
    std::optional<int> scene;
    std::optional<glm::vec2> screen;
    std::optional<std::int64_t> frames;
    std::optional<std::string> clock;
    std::string error;  // "line N: ..." when the script is bad
    int errorLine = 0;
};

// The most an input script may hold: several hours of a recorded session.
constexpr std::uintmax_t maxScriptBytes = 64u << 20;

ScriptParseResult parseInputScript(std::string_view text);
// Reads and parses a script file, line by line. A folder, an unreadable file or one larger than
// maxScriptBytes is an error like a bad line.
ScriptParseResult readInputScript(const std::filesystem::path& file);

// Arrow keys and WASD as swipes: a key going down starts the same touch a scripted swipe makes,
// on a finger of its own, so keyboard play and touch play go through one path. The touch is left out
// of tap counting: a key is never a tap.
class KeySwipes {
public:
    static constexpr int finger = 100;
    void update(Input& input);

private:
    glm::vec2 direction_{0.0f};
    int step_ = -1;  // frames into the current swipe; -1 when none
};

// The script line (without its "at F ") that replays one input event, as a recording keeps it;
// empty for an event a recording leaves out (fingers beyond the first, window-only keys).
std::string scriptLineOf(Input::EventKind kind, int fingerId, glm::vec2 pixels, Key key, glm::vec2 screen);

// Writes a session's inputs and frame times as an input script that replays it. The lines go to a
// temporary file beside the recording, renamed over it only once every write, the sync and the
// close have succeeded: a full disk leaves no cut recording that would not replay, and an older
// recording of that name stays as it was. (A device or pipe is written in place, as it cannot be
// renamed over.)
class InputRecorder {
public:
    // Starts recording `input` (mouse touches, keys) into `file`; false, with error(), when it
    // cannot be written there.
    bool start(const std::filesystem::path& file, Input& input, std::uint64_t seed, int scene);
    void beginFrame(std::int64_t frame, float frameTime);
    void click(const std::string& buttonName);
    // The frame begun last did not run after all (the game paused before it).
    void cancelFrame() { frames_ = frame_; }
    // Ends the recording. False when any write failed: then nothing is left under the file's name
    // but what was there before, and error() says why.
    bool stop();
    bool active() const { return out_ != nullptr; }
    const std::string& error() const { return error_; }
    ~InputRecorder() { stop(); }

private:
    void line(const std::string& text);
    void fail(int errorNumber);
    std::FILE* out_ = nullptr;
    Input* input_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty when writing in place
    std::string error_;                // the first failure; empty while all is well
    std::int64_t frame_ = 0;
    std::int64_t frames_ = 0;  // frames begun so far
};

}  // namespace kv
