#include "platform/input/input_script.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "platform/clock/clock.h"
#include "platform/core/log.h"

namespace kv {
namespace {

bool parseFloat(const std::string& s, float& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

// "+90", "-7200", "+0.5": a signed, finite amount of seconds.
bool parseSeconds(const std::string& s, double& out) {
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(begin, end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

bool parseFrame(const std::string& s, std::int64_t& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && out >= 0;
}

bool parseKey(const std::string& s, Key& key) {
    static const std::map<std::string, Key> keys = {
        {"space", Key::Space}, {"left", Key::Left},     {"right", Key::Right}, {"up", Key::Up},
        {"down", Key::Down},   {"a", Key::A},           {"d", Key::D},         {"w", Key::W},
        {"s", Key::S},         {"escape", Key::Escape}, {"enter", Key::Enter}};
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
        if (w[0] == "seed" || w[0] == "scene" || w[0] == "frames") {
            std::int64_t n;
            if (w.size() != 2 || !parseFrame(w[1], n))
                return fail(w[0] + " needs a non-negative whole number");
            if (w[0] == "seed")
                r.seed = static_cast<std::uint64_t>(n);
            else if (w[0] == "scene")
                r.scene = static_cast<int>(n);
            else
                r.frames = n;
            continue;
        }
        if (w[0] == "clock") {
            if (w.size() != 2 || !parseUtc(w[1])) return fail("clock needs a time like 2026-12-24T08:00:00Z");
            r.clock = w[1];
            continue;
        }
        if (w[0] == "screen") {
            float sw, sh;
            if (w.size() != 3 || !parseFloat(w[1], sw) || !parseFloat(w[2], sh) || sw < 1 || sh < 1)
                return fail("screen needs a width and a height in pixels");
            r.screen = glm::vec2(sw, sh);
            continue;
        }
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
                if (!point(4, p))
                    return fail("touch " + w[3] + " needs X Y, fractions of the screen in 0..1");
                add(frame, {w[3] == "down" ? ScriptEvent::Kind::TouchDown : ScriptEvent::Kind::TouchMove, p});
            } else if (w[3] == "up" || w[3] == "cancel") {
                if (w.size() != 4) return fail("'touch " + w[3] + "' takes nothing more");
                add(frame, {w[3] == "up" ? ScriptEvent::Kind::TouchUp : ScriptEvent::Kind::TouchCancel});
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
            if (w[3] == "left")
                dir = {-1, 0};
            else if (w[3] == "right")
                dir = {1, 0};
            else if (w[3] == "up")
                dir = {0, 1};
            else if (w[3] == "down")
                dir = {0, -1};
            else
                return fail("unknown swipe direction '" + w[3] + "'");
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
        } else if (verb == "frametime") {
            float t;
            if (w.size() != 4 || !parseFloat(w[3], t) || !(t > 0 && t <= 1))
                return fail("frametime needs seconds in (0, 1]");
            r.frameTimes[frame] = t;
        } else if (verb == "key" && w.size() == 5 && (w[3] == "down" || w[3] == "up")) {
            Key key;
            if (!parseKey(w[4], key)) return fail("unknown key '" + w[4] + "'");
            ScriptEvent e{w[3] == "down" ? ScriptEvent::Kind::KeyPress : ScriptEvent::Kind::KeyRelease};
            e.key = key;
            add(frame, e);
        } else if (verb == "key") {
            Key key;
            if (w.size() != 4 || !parseKey(w[3], key))
                return fail("key needs space, left, right, up, down, a, d, w, s, escape or enter");
            ScriptEvent press{ScriptEvent::Kind::KeyPress};
            press.key = key;
            add(frame, press);
            ScriptEvent release{ScriptEvent::Kind::KeyRelease};
            release.key = key;
            add(frame + 1, release);
        } else if (verb == "clock") {
            double seconds = 0;
            if (w.size() != 4 || (w[3][0] != '+' && w[3][0] != '-') || !parseSeconds(w[3], seconds))
                return fail("clock needs +SECONDS or -SECONDS");
            ScriptEvent jump{ScriptEvent::Kind::ClockJump};
            jump.seconds = seconds;
            add(frame, jump);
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
            case ScriptEvent::Kind::TouchDown:
                input.touchDown(0, e.fraction * screen);
                break;
            case ScriptEvent::Kind::TouchMove:
                if (e.name == "swipe")
                    input.touchMove(0, screen * 0.5f + e.fraction * screen.x);
                else
                    input.touchMove(0, e.fraction * screen);
                break;
            case ScriptEvent::Kind::TouchUp:
                input.touchUp(0);
                break;
            case ScriptEvent::Kind::TouchCancel:
                input.forget(0);
                break;
            case ScriptEvent::Kind::KeyPress:
                input.keyPress(e.key);
                break;
            case ScriptEvent::Kind::KeyRelease:
                input.keyRelease(e.key);
                break;
            case ScriptEvent::Kind::ClockJump:
                gameClock().jump(e.seconds);
                log::info("script: the clock jumps " + std::to_string(static_cast<long long>(e.seconds)) +
                          " s to " + formatUtc(gameClock().utcNow()));
                break;
            case ScriptEvent::Kind::Click:
                if (!click || !click(e.name))
                    log::warning("script line " + std::to_string(e.line) + ": no active button named " +
                                 e.name);
                break;
        }
    }
}

void KeySwipes::update(Input& input) {
    if (step_ < 0) {
        glm::vec2 d(0.0f);
        if (input.keyDown(Key::Left) || input.keyDown(Key::A))
            d = {-1, 0};
        else if (input.keyDown(Key::Right) || input.keyDown(Key::D))
            d = {1, 0};
        else if (input.keyDown(Key::Up) || input.keyDown(Key::W))
            d = {0, 1};
        else if (input.keyDown(Key::Down) || input.keyDown(Key::S))
            d = {0, -1};
        if (d == glm::vec2(0.0f)) return;
        direction_ = d;
        step_ = 0;
    }
    // Derived from the keys: a recording holds the keys, not these touches (finger 0 only).
    const glm::vec2 centre = input.screenSize() * 0.5f;
    if (step_ == 0) {
        input.touchDown(finger, centre);
    } else if (step_ <= InputScript::swipeFrames) {
        input.touchMove(
            finger, centre + direction_ * (0.1f * input.screenSize().x * step_ / InputScript::swipeFrames));
    } else {
        input.touchUp(finger);
        step_ = -1;
        return;
    }
    ++step_;
}

bool InputRecorder::start(const std::filesystem::path& file, Input& input, std::uint64_t seed, int scene) {
    stop();
    out_ = std::fopen(file.c_str(), "w");
    if (!out_) return false;
    input_ = &input;
    line("# a recorded session: replay it with --script");
    line("seed " + std::to_string(seed));
    line("scene " + std::to_string(scene));
    line("clock " + formatUtc(gameClock().utcNow()));
    input.setObserver([this](Input::EventKind kind, int fingerId, glm::vec2 px, Key key) {
        static const char* keyNames[] = {"space", "left", "right", "up", "down",  "a", "d",
                                         "w",     "s",    "",      "",   "enter", ""};
        const glm::vec2 screen = input_->screenSize();
        char buf[160];
        const std::string at = "at " + std::to_string(frame_) + " ";
        switch (kind) {
            case Input::EventKind::TouchDown:
            case Input::EventKind::TouchMove:
                if (fingerId != 0) return;  // the mouse is the first touch; other fingers are not kept
                std::snprintf(buf, sizeof buf, "touch %s %.6f %.6f",
                              kind == Input::EventKind::TouchDown ? "down" : "move", px.x / screen.x,
                              px.y / screen.y);
                line(at + buf);
                break;
            case Input::EventKind::TouchUp:
                if (fingerId == 0) line(at + "touch up");
                break;
            case Input::EventKind::TouchForget:
                if (fingerId == 0) line(at + "touch cancel");
                break;
            case Input::EventKind::KeyPress:
            case Input::EventKind::KeyRelease: {
                const char* name = keyNames[static_cast<int>(key)];
                if (!*name) return;
                line(at + "key " + (kind == Input::EventKind::KeyPress ? "down " : "up ") + name);
                break;
            }
        }
    });
    return true;
}

void InputRecorder::beginFrame(std::int64_t frame, float frameTime) {
    if (!out_) return;
    frame_ = frame;
    frames_ = frame + 1;
    if (frame == 0) {
        const glm::vec2 s = input_->screenSize();
        line("screen " + std::to_string(static_cast<int>(s.x)) + " " + std::to_string(static_cast<int>(s.y)));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "at %lld frametime %.9g", static_cast<long long>(frame), frameTime);
    line(buf);
}

void InputRecorder::click(const std::string& buttonName) {
    if (out_) line("at " + std::to_string(frame_) + " click " + buttonName);
}

void InputRecorder::line(const std::string& text) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
}

void InputRecorder::stop() {
    if (!out_) return;
    line("frames " + std::to_string(frames_));
    std::fclose(out_);
    out_ = nullptr;
    if (input_) input_->setObserver(nullptr);
    input_ = nullptr;
}

}  // namespace kv
