#pragma once
// The input model the game reads: touches with phase, position and tap count, key presses, and the
// gyroscope's rotation rate. The window (mouse, touch, keyboard) or an input script feeds it; the
// game reads the same model either way.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace kv {

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.0f};       // pixels from the bottom-left corner, y up
    glm::vec2 deltaPosition{0.0f};  // movement since the last frame, pixels
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;  // 2 for the second of two quick taps close together, and so on
};

// The keyboard's keys the game reads, and a gamepad's (through the platform's game-controller
// mapping; the left stick counts as the d-pad).
enum class Key {
    Space,
    Left,
    Right,
    Up,
    Down,
    A,
    D,
    W,
    S,
    Escape,
    F11,
    Enter,
    F12,
    Backspace,
    PadA,
    PadB,
    PadX,
    PadY,
    PadStart,
    PadUp,
    PadDown,
    PadLeft,
    PadRight,
    Count
};

// Where a touch comes from. A touch the keyboard makes (an arrow key played as a swipe) is never a
// tap and never counts on from one: a key pressed just after a tap must not make a double tap.
enum class TouchSource { Screen, Key };

class Input {
public:
    // The platform's tap counting: a touch is a tap when it ends within tapMaxDuration and moves
    // less than tapSlop; the next touch counts on from it when it begins within tapInterval of the
    // tap's end and within tapSlop of where it was.
    static constexpr double tapInterval = 0.3;
    static constexpr double tapMaxDuration = 0.3;
    static constexpr float tapSlopFraction = 0.04f;  // of the screen width

    // The process-wide input that game code reads.
    static Input& current();

    int touchCount() const { return static_cast<int>(touches_.size()); }
    const Touch& touch(int index) const { return touches_.at(static_cast<std::size_t>(index)); }
    bool keyDown(Key key) const { return keys_[static_cast<int>(key)].downThisFrame; }
    bool keyHeld(Key key) const { return keys_[static_cast<int>(key)].held; }
    // Takes this frame's press of `key` away: a menu that answered it keeps it from the game.
    void consumeKey(Key key) { keys_[static_cast<int>(key)].downThisFrame = false; }
    // Degrees per second about x, y, z; absent where the device has no gyroscope.
    std::optional<glm::vec3> gyroRotationRate() const { return gyro_; }
    glm::vec2 screenSize() const { return screen_; }
    // Mouse-wheel notches this frame; positive away from the player (scroll up).
    float scrollDelta() const { return scroll_; }
    // Text typed this frame (UTF-8, from the keyboard or an input method), and the input method's
    // composition that is not committed yet.
    const std::string& typedText() const { return typed_; }
    const std::string& composition() const { return composition_; }
    // Set while a text field has the focus, so the window turns the platform's text input on.
    bool textInputWanted = false;
    // Set while a screen waits for a key or button to bind: menu navigation leaves the keys alone.
    bool keyCaptureWanted = false;
    // The physical key (scancode) and the pad button that went down this frame, bound or not: what
    // the controls screen binds. -1 when none did.
    int physicalKeyDown() const { return physicalKey_; }
    int padButtonDown() const { return padButton_; }

    // --- fed by the platform
    // Starts a frame at `realTime` seconds: ended touches go, the others become stationary, keys
    // lose their went-down flag.
    void beginFrame(double realTime);
    void touchDown(int fingerId, glm::vec2 pixels, TouchSource source = TouchSource::Screen);
    void touchMove(int fingerId, glm::vec2 pixels);
    void touchUp(int fingerId, bool cancelled = false);
    // Takes a touch away as if it never was (a press that landed on a button is the button's, not
    // the game's), and forgets it for tap counting.
    void forget(int fingerId);
    void keyPress(Key key);
    void keyRelease(Key key);
    void physicalKeyPress(int scancode) { physicalKey_ = scancode; }
    void padButtonPress(int button) { padButton_ = button; }
    void setGyro(std::optional<glm::vec3> rate) { gyro_ = rate; }
    void setScreenSize(glm::vec2 pixels) { screen_ = pixels; }
    void addScroll(float notches) { scroll_ += notches; }
    void typeText(std::string_view utf8);
    void setComposition(std::string text) { composition_ = std::move(text); }
    void reset();

    // Sees every event fed in (touches of any finger, keys), for recording a session.
    enum class EventKind { TouchDown, TouchMove, TouchUp, TouchForget, KeyPress, KeyRelease };
    using Observer = std::function<void(EventKind kind, int fingerId, glm::vec2 pixels, Key key)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }
    // Sees the text typed, for recording a session.
    void setTextObserver(std::function<void(const std::string&)> observer) {
        textObserver_ = std::move(observer);
    }
    // The same two for the recording of the run now being driven, beside a session's recording.
    void setRunObservers(Observer observer, std::function<void(const std::string&)> textObserver) {
        runObserver_ = std::move(observer);
        runTextObserver_ = std::move(textObserver);
    }

private:
    struct TouchTrack {
        double beganAt = 0;
        glm::vec2 startPosition{0.0f};
        float maxDistance = 0;
        bool fromKey = false;  // left out of tap counting
    };
    struct KeyState {
        bool held = false;
        bool downThisFrame = false;
    };
    Touch* find(int fingerId);
    void notify(EventKind kind, int fingerId, glm::vec2 pixels, Key key);

    std::vector<Touch> touches_;
    std::vector<TouchTrack> tracks_;  // parallel to touches_
    std::array<KeyState, static_cast<int>(Key::Count)> keys_{};
    std::optional<glm::vec3> gyro_;
    glm::vec2 screen_{1280.0f, 720.0f};
    float scroll_ = 0;
    Observer observer_;
    std::function<void(const std::string&)> textObserver_;
    Observer runObserver_;
    std::function<void(const std::string&)> runTextObserver_;
    std::string typed_;
    std::string composition_;
    double now_ = 0;
    int physicalKey_ = -1, padButton_ = -1;
    double lastTapEnd_ = -1e9;
    glm::vec2 lastTapPosition_{0.0f};
    int lastTapCount_ = 0;
};

}  // namespace kv
