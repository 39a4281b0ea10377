/*
 * Plays input scripts into an Input and writes live sessions out as scripts. ScriptParser takes
 * one line at a time, from a string or from a file read in blocks, and finish() hands over the
 * events sorted by frame; a bad line empties the script and leaves an error. InputScript::apply,
 * called with each frame number in turn, spreads events such as a swipe over the frames they need.
 * InputRecorder goes the other way: it listens through the Input's observers, writes the same
 * syntax the parser reads, and gives an ordinary file its name only once it is complete. KeySwipes
 * turns direction keys into touches that stay out of tap counting.
 */
#include "platform/input/input_script.h"
#include "platform/input/key_bindings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

#include "platform/clock/clock.h"
#include "platform/core/log.h"
#include "platform/core/printable.h"

namespace kv {
namespace {

// A script's screen: any real window or phone, but no size that turns touch positions into
// infinities or zeros.
constexpr float maxScreenPixels = 16384;

std::string quoted(std::string_view word) {
    std::string out = "'";
    out += printable(word, 24);
    out += '\'';
    return out;
}

// The whole word must be the number: "0.5x" fails because p stops before the end. from_chars takes
// "inf" and "nan", hence the isfinite test, and no leading plus. `out` may be written even when
// the result is false.
bool parseFloat(std::string_view s, float& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

// An overflowing number fails through ec. A minus sign is refused for unsigned types but accepted
// for signed ones, so callers with a signed T check the lower bound themselves.
template <class T>
bool parseWhole(std::string_view s, T& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && !s.empty();
}

// "+90", "-7200", "+0.5": a signed amount of seconds no longer than the clock's whole span, so no
// jump can carry the clock past the years it can name (a larger one is a mistake, not a test).
bool parseSeconds(std::string_view s, double& out) {
    // from_chars reads a minus but not a plus, so only the plus is skipped below. Without the test
    // of the second character, "+-5" would then pass as -5.
    if (s.size() < 2 || (s[0] != '+' && s[0] != '-') || s[1] == '+' || s[1] == '-') return false;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && p == end && std::isfinite(out) && std::fabs(out) <= InputScript::maxClockJump;
}

bool parseFrame(std::string_view s, std::int64_t& out) {
    return parseWhole(s, out) && out >= 0 && out <= InputScript::maxFrame;
}

bool parseKey(std::string_view s, Key& key) {
    // Must hold each name that scriptLineOf writes, or a recording would not parse. The map is
    // built on the first call, and its views point at string literals, which last as long as the
    // program.
    static const std::map<std::string_view, Key> keys = {{"space", Key::Space},
                                                         {"left", Key::Left},
                                                         {"right", Key::Right},
                                                         {"up", Key::Up},
                                                         {"down", Key::Down},
                                                         {"a", Key::A},
                                                         {"d", Key::D},
                                                         {"w", Key::W},
                                                         {"s", Key::S},
                                                         {"escape", Key::Escape},
                                                         {"enter", Key::Enter},
                                                         {"backspace", Key::Backspace},
                                                         // A gamepad's buttons and d-pad.
                                                         {"pad-a", Key::PadA},
                                                         {"pad-b", Key::PadB},
                                                         {"pad-x", Key::PadX},
                                                         {"pad-y", Key::PadY},
                                                         {"pad-start", Key::PadStart},
                                                         {"pad-up", Key::PadUp},
                                                         {"pad-down", Key::PadDown},
                                                         {"pad-left", Key::PadLeft},
                                                         {"pad-right", Key::PadRight}};
    auto it = keys.find(s);
    if (it == keys.end()) return false;
    key = it->second;
    return true;
}

// '\n' is absent because lines are cut at it before they get here. '\r' is a blank, so files with
// Windows line ends parse the same.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// For "at F text STRING": F and STRING, everything after the single space that follows "text".
std::optional<std::pair<std::string_view, std::string_view>> textVerb(std::string_view raw) {
    // Splits words by itself because the text must keep its blanks. In "at 12 text  hi #1", i
    // stops at the first space after "text", and the rest is " hi #1" with its second space and
    // the '#'.
    std::size_t i = 0;
    auto word = [&]() {
        while (i < raw.size() && isSpace(raw[i])) ++i;
        const std::size_t start = i;
        while (i < raw.size() && !isSpace(raw[i])) ++i;
        return raw.substr(start, i - start);
    };
    if (word() != "at") return std::nullopt;
    const std::string_view frame = word();
    if (word() != "text") return std::nullopt;
    // When the line ends right after "text", i equals the size and substr(i + 1) would throw; the
    // test gives an empty text instead, which parseText refuses.
    std::string_view rest = i + 1 <= raw.size() ? raw.substr(i + 1) : std::string_view();
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return std::pair(frame, rest);
}

}  // namespace

// Builds a script line by line, so a file is parsed as it is read, never held whole in memory.
class ScriptParser {
public:
    // False once a line is bad; the result then says which and why.
    bool addLine(std::string_view raw);
    ScriptParseResult finish();
    bool failed() const { return !r_.error.empty(); }
    // For trouble with the file rather than with a line, so errorLine is left alone. The script is
    // emptied so that the part already read cannot be played.
    void failWhole(std::string why) {
        r_.error = std::move(why);
        r_.script = InputScript();
    }

private:
    bool fail(const std::string& why);
    bool parseEvent();
    bool parseText(std::string_view frameText, std::string_view text);
    // Events hold an index into names_ instead of a string, and equal names share one entry:
    // "Play", "Shop", "Play" give 0, 1, 0. The size is read before the name is appended, which
    // makes it the new entry's index.
    std::uint32_t nameOf(std::string_view name) {
        auto [it, added] = nameIndex_.try_emplace(std::string(name), 0);
        if (added) {
            it->second = static_cast<std::uint32_t>(r_.script.names_.size());
            r_.script.names_.emplace_back(name);
        }
        return it->second;
    }
    // The line number is more than an aid for messages: apply orders the events of a frame by it.
    void add(ScriptEvent e) {
        e.line = lineNo_;
        r_.script.events_.push_back(e);
    }

    ScriptParseResult r_;
    // A view of the caller's line, good only during addLine; fail() quotes from it.
    std::string_view raw_;
    // The current line's words, as views into raw_. A member, so its storage is reused from line
    // to line.
    std::vector<std::string_view> w_;
    std::map<std::string, std::uint32_t, std::less<>> nameIndex_;
    int lineNo_ = 0;
};

// Returns false so that a caller can report and leave in one statement. It drops the events parsed
// so far.
bool ScriptParser::fail(const std::string& why) {
    r_.errorLine = lineNo_;
    r_.error = "line " + std::to_string(lineNo_) + ": " + why + " (\"" + printable(raw_) + "\")";
    r_.script = InputScript();
    return false;
}

bool ScriptParser::addLine(std::string_view raw) {
    ++lineNo_;
    raw_ = raw;
    w_.clear();
    // Typed text is the rest of its line exactly, spaces and '#' included.
    if (auto typed = textVerb(raw)) return parseText(typed->first, typed->second);
    // Without a '#', find returns npos and substr takes the whole line.
    const std::string_view line = raw.substr(0, raw.find('#'));
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && isSpace(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !isSpace(line[j])) ++j;
        // Trailing blanks end the scan with j equal to i, which is no word.
        if (j > i) w_.push_back(line.substr(i, j - i));
        i = j;
    }
    // Blank and comment lines are fine, and they were counted above, so line numbers in errors
    // match the file.
    if (w_.empty()) return true;
    const auto& w = w_;
    // The settings from here to "screen" may stand anywhere in a script, also between events; when
    // one is repeated, the last line wins.
    if (w[0] == "seed") {
        std::uint64_t n;
        if (w.size() != 2 || !parseWhole(w[1], n))
            return fail("seed needs a whole number from 0 to " +
                        std::to_string(std::numeric_limits<std::uint64_t>::max()));
        r_.seed = n;
        return true;
    }
    if (w[0] == "scene") {
        int n;
        if (w.size() != 2 || !parseWhole(w[1], n) || n < 0) return fail("scene needs a build index");
        r_.scene = n;
        return true;
    }
    if (w[0] == "frames") {
        std::int64_t n;
        if (w.size() != 2 || !parseFrame(w[1], n))
            return fail("frames needs a frame count from 0 to " + std::to_string(InputScript::maxFrame));
        r_.frames = n;
        return true;
    }
    // An absolute time for the result. The relative jump is an event of its own, "at FRAME clock
    // +SECONDS".
    if (w[0] == "clock") {
        if (w.size() != 2 || !parseUtc(w[1])) return fail("clock needs a time like 2026-12-24T08:00:00Z");
        r_.clock = std::string(w[1]);
        return true;
    }
    if (w[0] == "screen") {
        float sw, sh;
        if (w.size() != 3 || !parseFloat(w[1], sw) || !parseFloat(w[2], sh) || sw < 1 || sh < 1 ||
            sw > maxScreenPixels || sh > maxScreenPixels)
            return fail("screen needs a width and a height in pixels, 1 to " +
                        std::to_string(static_cast<int>(maxScreenPixels)));
        r_.screen = glm::vec2(sw, sh);
        return true;
    }
    return parseEvent();
}

bool ScriptParser::parseEvent() {
    const auto& w = w_;
    std::int64_t frame;
    if (w.size() < 3 || w[0] != "at") return fail("expected 'at FRAME EVENT ...'");
    if (!parseFrame(w[1], frame))
        return fail(quoted(w[1]) + " is not a frame number (0 to " + std::to_string(InputScript::maxFrame) +
                    ")");
    // Wants exactly two words from index i to the end of the line, so extra words are an error:
    // "at 5 tap 0.5 0.5" has five words and i is 3. On false, p may be half filled.
    auto point = [&](std::size_t i, glm::vec2& p) {
        if (w.size() != i + 2 || !parseFloat(w[i], p.x) || !parseFloat(w[i + 1], p.y)) return false;
        return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
    };
    // Builds the event without adding it, so that a verb can still fill in a name or seconds, or
    // fail, before it joins the list.
    auto event = [&](ScriptEvent::Kind kind, glm::vec2 p = glm::vec2(0.0f), Key key = Key::Space) {
        ScriptEvent e;
        e.frame = frame;
        e.kind = kind;
        e.point = p;
        e.key = key;
        return e;
    };
    const std::string_view verb = w[2];
    glm::vec2 p;
    if (verb == "touch") {
        if (w.size() < 4) return fail("'touch' needs down, move or up");
        if (w[3] == "down" || w[3] == "move") {
            if (!point(4, p))
                return fail("touch " + std::string(w[3]) + " needs X Y, fractions of the screen in 0..1");
            add(event(w[3] == "down" ? ScriptEvent::Kind::TouchDown : ScriptEvent::Kind::TouchMove, p));
        } else if (w[3] == "up" || w[3] == "cancel") {
            if (w.size() != 4) return fail("'touch " + std::string(w[3]) + "' takes nothing more");
            add(event(w[3] == "up" ? ScriptEvent::Kind::TouchUp : ScriptEvent::Kind::TouchCancel));
        } else {
            return fail("unknown touch event " + quoted(w[3]));
        }
    } else if (verb == "tap") {
        if (!point(3, p)) return fail("tap needs X Y, fractions of the screen in 0..1");
        add(event(ScriptEvent::Kind::Tap, p));
    } else if (verb == "swipe") {
        if (w.size() != 4) return fail("swipe needs one of left, right, up, down");
        glm::vec2 dir;
        if (w[3] == "left")
            dir = {-1, 0};
        else if (w[3] == "right")
            dir = {1, 0};
        else if (w[3] == "up")
            dir = {0, 1};
        else if (w[3] == "down")
            dir = {0, -1};
        else
            return fail("unknown swipe direction " + quoted(w[3]));
        // For a swipe, `point` holds a unit direction, not a place on the screen; apply scales it.
        add(event(ScriptEvent::Kind::Swipe, dir));
    } else if (verb == "frametime") {
        float t;
        if (w.size() != 4 || !parseFloat(w[3], t) || !(t > 0 && t <= 1))
            return fail("frametime needs seconds in (0, 1]");
        // Frame times go to a list of their own, not to the events: they are looked up through
        // frameTime(), and apply does not play them.
        r_.script.frameTimes_.emplace_back(frame, t);
    } else if (verb == "key" && w.size() == 5 && (w[3] == "down" || w[3] == "up")) {
        Key key;
        if (!parseKey(w[4], key)) return fail("unknown key " + quoted(w[4]));
        add(event(w[3] == "down" ? ScriptEvent::Kind::KeyPress : ScriptEvent::Kind::KeyRelease, {}, key));
    } else if (verb == "key") {
        // A single word after "key" is a tap, pressed in one frame and released in the next. So
        // "at 9 key down" taps the down arrow, while "at 9 key down left" presses left and leaves
        // it held.
        Key key;
        if (w.size() != 4 || !parseKey(w[3], key))
            return fail("key needs space, left, right, up, down, a, d, w, s, escape, enter or backspace");
        add(event(ScriptEvent::Kind::KeyTap, {}, key));
    } else if (verb == "scancode") {
        const std::optional<int> code = w.size() == 4 ? scancodeNamed(w[3]) : std::nullopt;
        if (!code) return fail("scancode needs a key's place by its US name (Q, Left, Space, F1, ...)");
        ScriptEvent e = event(ScriptEvent::Kind::PhysicalTap);
        // Here `name` is the scancode itself, not an index into names_; apply casts it back.
        e.name = static_cast<std::uint32_t>(*code);
        add(e);
    } else if (verb == "clock") {
        ScriptEvent jump = event(ScriptEvent::Kind::ClockJump);
        if (w.size() != 4 || !parseSeconds(w[3], jump.seconds))
            return fail("clock needs +SECONDS or -SECONDS, at most " +
                        std::to_string(static_cast<long long>(InputScript::maxClockJump)));
        add(jump);
    } else if (verb == "click") {
        if (w.size() != 4) return fail("click needs the name of a button's object");
        ScriptEvent click = event(ScriptEvent::Kind::Click);
        click.name = nameOf(w[3]);
        add(click);
    } else if (verb == "press") {
        float number;
        // With "press 0.5" the test fails, and point() below then refuses the line for its missing
        // second number.
        if (w.size() == 4 && !parseFloat(w[3], number)) {  // a lone number is half a point, not a name
            ScriptEvent press = event(ScriptEvent::Kind::Press);
            press.named = true;
            press.name = nameOf(w[3]);
            add(press);
        } else {
            if (!point(3, p))
                return fail("press needs X Y, fractions of the screen in 0..1, or a control's name");
            add(event(ScriptEvent::Kind::Press, p));
        }
    } else if (verb == "advertisement") {
        // The placement is word 4 in both forms; only "complete" has a sixth word, the outcome.
        // The counts are tested first, so the indexing stays within the words.
        const bool start = w.size() == 5 && w[3] == "start";
        const bool complete = w.size() == 6 && w[3] == "complete" &&
                              (w[5] == "completed" || w[5] == "skipped" || w[5] == "unknown");
        if (!start && !complete)
            return fail(
                "advertisement needs start PLACEMENT or complete PLACEMENT completed|skipped|unknown");
        ScriptEvent ad = event(start ? ScriptEvent::Kind::AdStart : ScriptEvent::Kind::AdComplete);
        ad.name = nameOf(w[4]);
        if (complete) ad.state = nameOf(w[5]);
        add(ad);
    } else if (verb == "pause") {
        if (w.size() != 3) return fail("'pause' takes nothing more");
        add(event(ScriptEvent::Kind::Pause));
    } else if (verb == "dump") {
        if (w.size() != 3) return fail("'dump' takes nothing more");
        // Not an event either: dumpsAt() answers from this list, which finish() sorts.
        r_.script.dumpFrames_.push_back(frame);
    } else {
        return fail("unknown event " + quoted(verb));
    }
    return true;
}

bool ScriptParser::parseText(std::string_view frameText, std::string_view text) {
    std::int64_t frame;
    if (!parseFrame(frameText, frame))
        return fail(quoted(frameText) + " is not a frame number (0 to " +
                    std::to_string(InputScript::maxFrame) + ")");
    if (text.empty()) return fail("text needs the text to type");
    ScriptEvent e;
    e.frame = frame;
    e.kind = ScriptEvent::Kind::Text;
    // Typed text shares the table with button and placement names, so text typed repeatedly is
    // stored once.
    e.name = nameOf(text);
    add(e);
    return true;
}

ScriptParseResult ScriptParser::finish() {
    InputScript& s = r_.script;
    // Recordings come in frame order; a script written by hand may not.
    auto byFrame = [](const auto& a, const auto& b) { return a.frame < b.frame; };
    // Checking first spares a recording the sort and its extra memory. The sort must be stable:
    // events of the same frame keep the order of their lines.
    if (!std::is_sorted(s.events_.begin(), s.events_.end(), byFrame))
        std::stable_sort(s.events_.begin(), s.events_.end(), byFrame);
    auto timeByFrame = [](const auto& a, const auto& b) { return a.first < b.first; };
    // Stable for another reason: of two times for one frame, frameTime() takes the later entry,
    // which has to be the later line.
    if (!std::is_sorted(s.frameTimes_.begin(), s.frameTimes_.end(), timeByFrame))
        std::stable_sort(s.frameTimes_.begin(), s.frameTimes_.end(), timeByFrame);
    std::sort(s.dumpFrames_.begin(), s.dumpFrames_.end());
    // Moves the result out, so the parser is spent after this call. After an error the script is
    // already empty and the sorting above has nothing to do.
    return std::move(r_);
}

ScriptParseResult parseInputScript(std::string_view text) {
    ScriptParser parser;
    while (!text.empty()) {
        // The last line may lack its newline: find then gives npos, and the minimum makes that the
        // end of the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (!parser.addLine(text.substr(0, end))) break;
        // For "a\nb", end is 1 and two characters go, leaving "b"; then end is 1 again, but only
        // one character is left to remove, and the loop ends.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return parser.finish();
}

ScriptParseResult readInputScript(const std::filesystem::path& file) {
    ScriptParser parser;
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // On Linux a folder can be opened for reading and fails only at the first read, so it is told
    // apart here. A missing file is no folder and gets its message from the open below.
    if (std::filesystem::is_directory(status)) {
        parser.failWhole("cannot read the input script: it is a folder");
        return parser.finish();
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        parser.failWhole(std::string("cannot read the input script: ") + std::strerror(errno));
        return parser.finish();
    }
    const std::string tooLarge = "the input script is larger than " + std::to_string(maxScriptBytes >> 20) +
                                 " MB, the most it may hold";
    // Only a regular file has a size worth asking for. Others count as 0 here and are held to the
    // limit by the running total in the loop.
    const std::uintmax_t size =
        std::filesystem::is_regular_file(status) ? std::filesystem::file_size(file, ec) : 0;
    if (!ec && size > maxScriptBytes) {
        parser.failWhole(tooLarge);
        return parser.finish();
    }
    // Read in blocks and cut lines out of them, counting every byte: a pipe or a device has no size
    // to check beforehand, and a line without end must not grow without bound.
    std::string pending;
    std::vector<char> block(1 << 16);
    std::uintmax_t total = 0;
    // The read that meets the end of the file sets the fail bit but may still have delivered
    // bytes. The stream is tested only at the top of the loop, so that last short block is handled
    // too.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        total += got;
        // Tested before the block is used, so `pending` cannot grow beyond maxScriptBytes even
        // when no newline ever comes.
        if (total > maxScriptBytes) {
            parser.failWhole(tooLarge);
            return parser.finish();
        }
        std::string_view chunk(block.data(), got);
        for (std::size_t nl; (nl = chunk.find('\n')) != std::string_view::npos;) {
            bool ok;
            // A line that lies within one block is parsed in place, without a copy. One cut by a
            // block's end, say "at 5 ta" and then "p 0.5 0.5", is joined in `pending` first.
            if (pending.empty()) {
                ok = parser.addLine(chunk.substr(0, nl));
            } else {
                pending.append(chunk.substr(0, nl));
                ok = parser.addLine(pending);
                // Only after addLine, whose words are views into this string.
                pending.clear();
            }
            if (!ok) return parser.finish();
            chunk.remove_prefix(nl + 1);
        }
        pending.append(chunk);
    }
    // bad() means a real read error; a normal end sets only the eof and fail bits. What was parsed
    // until then is thrown away rather than played as a shortened script.
    if (in.bad()) {
        parser.failWhole(std::string("cannot read the input script: ") + std::strerror(errno));
        return parser.finish();
    }
    // The last line when no newline ends it. Its result can be ignored, since finish() carries the
    // error.
    if (!pending.empty()) parser.addLine(pending);
    return parser.finish();
}

std::optional<float> InputScript::frameTime(std::int64_t frame) const {
    // The last of the lines that set this frame's time.
    auto it = std::upper_bound(frameTimes_.begin(), frameTimes_.end(), frame,
                               [](std::int64_t f, const auto& entry) { return f < entry.first; });
    // upper_bound gives the first entry past the frame, so the one before it is the last at or
    // below it. With entries for frames 3, 3 and 7, frame 3 gets the second entry, while frame 5
    // lands on the same one and is refused because the frames differ. At begin() there is no entry
    // before.
    if (it == frameTimes_.begin() || std::prev(it)->first != frame) return std::nullopt;
    return std::prev(it)->second;
}

// A binary search, so it depends on the sorting in finish().
bool InputScript::dumpsAt(std::int64_t frame) const {
    return std::binary_search(dumpFrames_.begin(), dumpFrames_.end(), frame);
}

void InputScript::apply(std::int64_t frame, Input& input,
                        const std::function<bool(const std::string&)>& click,
                        const std::function<void(const ScriptPress&)>& press,
                        const std::function<void(const ScriptAdvert&)>& advert) {
    // Every line that plays in this frame, whichever frame it starts at, in the order of the lines.
    constexpr int longest = swipeFrames + 1;  // a swipe's up comes that many frames after its down
    // Relies on the events being sorted by frame. Going back `longest` frames finds the events
    // still in progress; each is paired below with its age in frames, 0 in the frame it starts.
    auto first = std::lower_bound(events_.begin(), events_.end(), frame - longest,
                                  [](const ScriptEvent& e, std::int64_t f) { return e.frame < f; });
    due_.clear();
    for (auto it = first; it != events_.end() && it->frame <= frame; ++it)
        due_.emplace_back(&*it, static_cast<int>(frame - it->frame));
    if (due_.empty()) return;
    // Line order matters when events overlap. A tap of a key at frame 9 releases it at frame 10;
    // if a later line taps the same key at frame 10, the release must come first, or the second
    // press would find the key still held and not count.
    std::stable_sort(due_.begin(), due_.end(),
                     [](const auto& a, const auto& b) { return a.first->line < b.first->line; });
    // Script points are fractions, so one script fits different screen sizes: 0.5 0.25 on 1280 by
    // 720 becomes pixel 640, 180, measured from the bottom-left corner.
    const glm::vec2 screen = input.screenSize();
    for (const auto& [event, step] : due_) {
        const ScriptEvent& e = *event;
        switch (e.kind) {
            case ScriptEvent::Kind::TouchDown:
                if (step == 0) input.touchDown(0, e.point * screen);
                break;
            case ScriptEvent::Kind::TouchMove:
                if (step == 0) input.touchMove(0, e.point * screen);
                break;
            case ScriptEvent::Kind::TouchUp:
                if (step == 0) input.touchUp(0);
                break;
            case ScriptEvent::Kind::TouchCancel:
                // Not touchUp with its cancelled flag: a recording writes "touch cancel" for a
                // forgotten touch, so replay has to forget it as well.
                if (step == 0) input.forget(0);
                break;
            case ScriptEvent::Kind::KeyPress:
                if (step == 0) input.keyPress(e.key);
                break;
            case ScriptEvent::Kind::KeyRelease:
                if (step == 0) input.keyRelease(e.key);
                break;
            case ScriptEvent::Kind::KeyTap:
                if (step == 0) input.keyPress(e.key);
                if (step == 1) input.keyRelease(e.key);
                break;
            case ScriptEvent::Kind::PhysicalTap: {
                // As the window plays a key: through the player's bindings.
                const int code = static_cast<int>(e.name);
                const std::optional<Key> key = keyBindings().keyFor(code);
                // Sent whether or not the key is bound, so a screen that waits for a key to bind
                // also sees unbound ones.
                if (step == 0) input.physicalKeyPress(code);
                if (key && step == 0) input.keyPress(*key);
                if (key && step == 1) input.keyRelease(*key);
                break;
            }
            case ScriptEvent::Kind::Tap:
                if (step == 0) input.touchDown(0, e.point * screen);
                if (step == 1) input.touchUp(0);
                break;
            // Down at step 0, moves at steps 1 to swipeFrames, up one step later. On a screen 1280
            // wide the finger ends 128 pixels from the centre, well past the tap slop of 51.2, so
            // a swipe is not taken for a tap.
            case ScriptEvent::Kind::Swipe:
                // A tenth of the screen's width on either axis, from the centre.
                if (step == 0)
                    input.touchDown(0, screen * 0.5f);
                else if (step <= swipeFrames)
                    input.touchMove(0, screen * 0.5f + e.point * (0.1f * screen.x * step / swipeFrames));
                else
                    input.touchUp(0);
                break;
            case ScriptEvent::Kind::Text:
                if (step == 0) input.typeText(names_[e.name]);
                break;
            case ScriptEvent::Kind::ClockJump:
                if (step != 0) break;
                gameClock().jump(e.seconds);
                log::info("script: the clock jumps " + std::to_string(static_cast<long long>(e.seconds)) +
                          " s to " + formatUtc(gameClock().utcNow()));
                break;
            case ScriptEvent::Kind::Click:
                if (step != 0) break;
                // An empty callback or one that finds no button is only logged, and the script
                // plays on.
                if (!click || !click(names_[e.name]))
                    log::warning("script line " + std::to_string(e.line) + ": no active button named " +
                                 printable(names_[e.name]));
                break;
            case ScriptEvent::Kind::AdStart:
            case ScriptEvent::Kind::AdComplete:
                if (step != 0 || !advert) break;
                // The pointers lead into names_, so they hold only as long as this script does. A
                // start has no outcome, and its state is null.
                advert({.complete = e.kind == ScriptEvent::Kind::AdComplete,
                        .placement = &names_[e.name],
                        .state = e.kind == ScriptEvent::Kind::AdComplete ? &names_[e.state] : nullptr});
                break;
            case ScriptEvent::Kind::Pause:
                if (step == 0 && advert) advert({.pause = true});
                break;
            case ScriptEvent::Kind::Press:
                if (step > 1 || !press) break;
                // Called twice: with true in the event's frame and with false in the next. The
                // point stays a fraction here, unlike the touches above, and the name is null when
                // the line gave a point.
                press({step == 0, e.point, e.named ? &names_[e.name] : nullptr, e.line});
                break;
        }
    }
}

// Call once per frame, after the keys are fed in: each call plays one step. A negative step_ means
// idle, and while a swipe runs the keys are not looked at.
void KeySwipes::update(Input& input) {
    if (step_ < 0) {
        // The first match wins, so left beats right when both go down in one frame, and either
        // beats up and down.
        glm::vec2 d(0.0f);
        if (input.keyDown(Key::Left) || input.keyDown(Key::A) || input.keyDown(Key::PadLeft))
            d = {-1, 0};
        else if (input.keyDown(Key::Right) || input.keyDown(Key::D) || input.keyDown(Key::PadRight))
            d = {1, 0};
        else if (input.keyDown(Key::Up) || input.keyDown(Key::W) || input.keyDown(Key::PadUp))
            d = {0, 1};
        else if (input.keyDown(Key::Down) || input.keyDown(Key::S) || input.keyDown(Key::PadDown))
            d = {0, -1};
        if (d == glm::vec2(0.0f)) return;
        direction_ = d;
        step_ = 0;
    }
    // Derived from the keys: a recording holds the keys, not these touches (finger 0 only).
    const glm::vec2 centre = input.screenSize() * 0.5f;
    // The same path as a scripted swipe: one call for the down, swipeFrames calls for the moves
    // and one for the up.
    if (step_ == 0) {
        input.touchDown(finger, centre, TouchSource::Key);
    } else if (step_ <= InputScript::swipeFrames) {
        input.touchMove(
            finger, centre + direction_ * (0.1f * input.screenSize().x * step_ / InputScript::swipeFrames));
    } else {
        input.touchUp(finger);
        // Returns before the increment below, which would turn -1 into 0 and start the old swipe
        // again.
        step_ = -1;
        return;
    }
    ++step_;
}

// Gives the event without its "at FRAME" prefix. An empty string means that the event is not
// recorded.
std::string scriptLineOf(Input::EventKind kind, int fingerId, glm::vec2 px, Key key, glm::vec2 screen) {
    // By Key, in its order; F11 and F12 act on the window only and are not kept.
    static const char* keyNames[] = {"space",     "left",      "right",    "up",       "down",     "a",
                                     "d",         "w",         "s",        "escape",   "",         "enter",
                                     "",          "backspace", "pad-a",    "pad-b",    "pad-x",    "pad-y",
                                     "pad-start", "pad-up",    "pad-down", "pad-left", "pad-right"};
    // Catches a Key added without a name here. It checks the count only, so the order must be kept
    // by hand.
    static_assert(std::size(keyNames) == static_cast<std::size_t>(Key::Count));
    char buf[160];
    switch (kind) {
        case Input::EventKind::TouchDown:
        case Input::EventKind::TouchMove:
            if (fingerId != 0) return {};  // the mouse is the first touch; other fingers are not kept
            // The reverse of the scaling in apply. Six decimals are off by at most 0.0000005,
            // which on 1280 pixels is under a thousandth of a pixel.
            std::snprintf(buf, sizeof buf, "touch %s %.6f %.6f",
                          kind == Input::EventKind::TouchDown ? "down" : "move", px.x / screen.x,
                          px.y / screen.y);
            return buf;
        case Input::EventKind::TouchUp:
            return fingerId == 0 ? "touch up" : "";
        case Input::EventKind::TouchForget:
            return fingerId == 0 ? "touch cancel" : "";
        case Input::EventKind::KeyPress:
        case Input::EventKind::KeyRelease: {
            const char* name = keyNames[static_cast<int>(key)];
            if (!*name) return {};
            return std::string("key ") + (kind == Input::EventKind::KeyPress ? "down " : "up ") + name;
        }
    }
    return {};
}

bool InputRecorder::start(const std::filesystem::path& file, Input& input, std::uint64_t seed, int scene) {
    // Finishes a recording still under way, and puts its file in place, before the fields are
    // reused.
    stop();
    error_.clear();
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // A device or a pipe is written directly, since a rename would replace it with a plain file.
    // The empty temporary_ tells stop() to skip the sync and the rename.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        target_ = file;
        temporary_.clear();
        out_ = std::fopen(file.c_str(), "w");
    } else {
        // Beside the file the name leads to (through a link), so the rename stays on its disk.
        target_ = std::filesystem::exists(status) ? std::filesystem::canonical(file, ec) : file;
        if (ec) target_ = file;
        temporary_ = target_;
        temporary_.replace_filename("." + target_.filename().string() + ".XXXXXX");
        // mkstemp overwrites the six X's in place, so it needs a writable copy; the name it chose
        // is then stored back in temporary_.
        std::string name = temporary_.string();
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            // The mask can be read only by setting it, so it is set to 0 and put back at once.
            // With a mask of 022 the file gets 0666 & ~022 = 0644.
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);  // as an ordinary new file, not mkstemp's private one
            temporary_ = name;
            out_ = fdopen(fd, "w");
            if (!out_) {
                // close and remove may change errno, which the message below still needs.
                const int err = errno;
                close(fd);
                std::remove(name.c_str());
                errno = err;
            }
        }
    }
    if (!out_) {
        error_ = "cannot write the recording to " + file.string() + ": " + std::strerror(errno);
        temporary_.clear();
        return false;
    }
    input_ = &input;
    // Events that arrive before the first beginFrame are written as frame 0.
    frame_ = 0;
    frames_ = 0;
    line("# a recorded session: replay it with --script");
    line("seed " + std::to_string(seed));
    line("scene " + std::to_string(scene));
    line("clock " + formatUtc(gameClock().utcNow()));
    // The observers hold `this`, so the recorder must not be moved or destroyed before stop()
    // takes them away.
    input.setObserver([this](Input::EventKind kind, int fingerId, glm::vec2 px, Key key) {
        const std::string text = scriptLineOf(kind, fingerId, px, key, input_->screenSize());
        if (!text.empty()) line("at " + std::to_string(frame_) + " " + text);
    });
    input.setTextObserver(
        [this](const std::string& text) { line("at " + std::to_string(frame_) + " text " + text); });
    return true;
}

void InputRecorder::beginFrame(std::int64_t frame, float frameTime) {
    if (!out_) return;
    frame_ = frame;
    // A count, not an index: after frame 99 it is 100, and stop() writes it as the script's
    // length.
    frames_ = frame + 1;
    // Written after start() has set the observers, so touch lines may precede it. The parser
    // accepts settings anywhere.
    if (frame == 0) {
        const glm::vec2 s = input_->screenSize();
        line("screen " + std::to_string(static_cast<int>(s.x)) + " " + std::to_string(static_cast<int>(s.y)));
    }
    char buf[64];
    // Nine significant digits are enough to read back exactly the same float, so a replay gets the
    // recorded frame times bit for bit.
    std::snprintf(buf, sizeof buf, "at %lld frametime %.9g", static_cast<long long>(frame), frameTime);
    line(buf);
}

void InputRecorder::click(const std::string& buttonName) {
    if (out_) line("at " + std::to_string(frame_) + " click " + buttonName);
}

void InputRecorder::fail(int errorNumber) {
    // Only the first error is kept and logged. From then on line() writes nothing, and stop()
    // discards the temporary file.
    if (!error_.empty()) return;
    error_ = "cannot write the recording to " + target_.string() + ": " + std::strerror(errorNumber);
    log::warning(error_ + "; the session goes on unrecorded");
}

void InputRecorder::line(const std::string& text) {
    if (!error_.empty()) return;
    // Output is buffered, so a full disk may show up only at a later line, or at the flush or
    // close in stop().
    if (std::fputs(text.c_str(), out_) == EOF || std::fputc('\n', out_) == EOF) fail(errno);
}

bool InputRecorder::stop() {
    // With nothing open this only reports how the last recording went, so calling stop() again
    // does no harm.
    if (!out_) return error_.empty();
    // The observers go first, because they use input_, which is cleared next.
    if (input_) input_->setObserver(nullptr), input_->setTextObserver(nullptr);
    input_ = nullptr;
    line("frames " + std::to_string(frames_));
    if (error_.empty() && std::fflush(out_) != 0) fail(errno);
    // On the disk before it takes the name: a crash just after must not leave an empty recording.
    if (error_.empty() && !temporary_.empty() && fsync(fileno(out_)) != 0) fail(errno);
    // Closes even after an error, so the handle is not leaked. A failure here is recorded only if
    // none came before.
    if (std::fclose(out_) != 0) fail(errno);
    out_ = nullptr;
    if (!temporary_.empty()) {
        std::error_code ec;
        // The rename swaps the finished file in as one step, so an earlier recording of that name
        // stays whole until then. After any error the temporary file is removed and the earlier
        // recording is left as it was.
        if (error_.empty()) {
            std::filesystem::rename(temporary_, target_, ec);
            if (ec) fail(ec.value());
        }
        if (!error_.empty()) std::filesystem::remove(temporary_, ec);
        temporary_.clear();
    }
    return error_.empty();
}

}  // namespace kv
