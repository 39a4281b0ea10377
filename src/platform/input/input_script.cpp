#include "platform/input/input_script.h"

#include <charconv>
#include <sstream>

#include "platform/core/log.h"

namespace kv {
namespace {

bool parseFloat(const std::string& s, float& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

bool parseFrame(const std::string& s, std::int64_t& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && out >= 0;
}

bool parseKey(const std::string& s, Key& key) {
    static const std::map<std::string, Key> keys = {{"space", Key::Space}, {"left", Key::Left},
                                                    {"right", Key::Right}, {"up", Key::Up},
                                                    {"down", Key::Down},   {"escape", Key::Escape},
                                                    {"enter", Key::Enter}};
    auto it = keys.find(s);
    if (it == keys.end()) return false;
    key = it->second;
    return true;
}

}  // namespace

ScriptParseResult parseInputScript(const std::string& text) {
    ScriptParseResult r;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        r.errorLine = lineNo;
        r.error = "line " + std::to_string(lineNo) + ": " + why + " (\"" + raw + "\")";
        r.events.clear();
        return r;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw.substr(0, raw.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        std::int64_t frame;
        if (w.size() < 3 || w[0] != "at") return fail("expected 'at FRAME EVENT ...'");
        if (!parseFrame(w[1], frame)) return fail("'" + w[1] + "' is not a frame number");
        auto add = [&](std::int64_t f, ScriptEvent e) {
            e.line = lineNo;
            r.events[f].push_back(std::move(e));
        };
        auto point = [&](std::size_t i, glm::vec2& p) {
            if (w.size() != i + 2 || !parseFloat(w[i], p.x) || !parseFloat(w[i + 1], p.y)) return false;
            return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1;
        };
        const std::string& verb = w[2];
        glm::vec2 p;
        if (verb == "touch") {
            if (w.size() < 4) return fail("'touch' needs down, move or up");
            if (w[3] == "down" || w[3] == "move") {
                if (!point(4, p)) return fail("touch " + w[3] + " needs X Y, fractions of the screen in 0..1");
                add(frame, {w[3] == "down" ? ScriptEvent::Kind::TouchDown : ScriptEvent::Kind::TouchMove, p});
            } else if (w[3] == "up") {
                if (w.size() != 4) return fail("'touch up' takes nothing more");
                add(frame, {ScriptEvent::Kind::TouchUp});
            } else {
                return fail("unknown touch event '" + w[3] + "'");
            }
        } else if (verb == "tap") {
            if (!point(3, p)) return fail("tap needs X Y, fractions of the screen in 0..1");
            add(frame, {ScriptEvent::Kind::TouchDown, p});
            add(frame + 1, {ScriptEvent::Kind::TouchUp});
        } else if (verb == "swipe") {
            if (w.size() != 4) return fail("swipe needs one of left, right, up, down");
            glm::vec2 dir;
            if (w[3] == "left") dir = {-1, 0};
            else if (w[3] == "right") dir = {1, 0};
            else if (w[3] == "up") dir = {0, 1};
            else if (w[3] == "down") dir = {0, -1};
            else return fail("unknown swipe direction '" + w[3] + "'");
            // The distance is a tenth of the screen's width on either axis; Kind::TouchMove carries
            // the offset in screen widths in `fraction`, resolved against the screen when applied.
            ScriptEvent down{ScriptEvent::Kind::TouchDown, {0.5f, 0.5f}};
            add(frame, down);
            for (int i = 1; i <= InputScript::swipeFrames; ++i) {
                ScriptEvent move{ScriptEvent::Kind::TouchMove, dir * (0.1f * i / InputScript::swipeFrames)};
                move.name = "swipe";
                add(frame + i, move);
            }
            add(frame + InputScript::swipeFrames + 1, {ScriptEvent::Kind::TouchUp});
        } else if (verb == "key") {
            Key key;
            if (w.size() != 4 || !parseKey(w[3], key)) return fail("key needs space, left, right, up, down, escape or enter");
            ScriptEvent press{ScriptEvent::Kind::KeyPress};
            press.key = key;
            add(frame, press);
            ScriptEvent release{ScriptEvent::Kind::KeyRelease};
            release.key = key;
            add(frame + 1, release);
        } else if (verb == "click") {
            if (w.size() != 4) return fail("click needs the name of a button's object");
            ScriptEvent click{ScriptEvent::Kind::Click};
            click.name = w[3];
            add(frame, click);
        } else {
            return fail("unknown event '" + verb + "'");
        }
    }
    return r;
}

void InputScript::apply(std::int64_t frame, Input& input,
                        const std::function<bool(const std::string&)>& click) {
    auto it = events_.find(frame);
    if (it == events_.end()) return;
    const glm::vec2 screen = input.screenSize();
    for (const ScriptEvent& e : it->second) {
        switch (e.kind) {
            case ScriptEvent::Kind::TouchDown: input.touchDown(0, e.fraction * screen); break;
            case ScriptEvent::Kind::TouchMove:
                if (e.name == "swipe")
                    input.touchMove(0, screen * 0.5f + e.fraction * screen.x);
                else
                    input.touchMove(0, e.fraction * screen);
                break;
            case ScriptEvent::Kind::TouchUp: input.touchUp(0); break;
            case ScriptEvent::Kind::KeyPress: input.keyPress(e.key); break;
            case ScriptEvent::Kind::KeyRelease: input.keyRelease(e.key); break;
            case ScriptEvent::Kind::Click:
                if (!click || !click(e.name))
                    log::warning("script line " + std::to_string(e.line) + ": no active button named " + e.name);
                break;
        }
    }
}

}  // namespace kv
