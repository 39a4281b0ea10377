// The window's events as the game gets them: a gamepad (a virtual one, through SDL's game-controller
// API as a real pad would come) presses the pad's keys and its stick the d-pad's, and a window that
// loses the focus or is minimised says so, so the game can pause.
#include "platform/window/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/input/input.h"
#include "platform/input/key_bindings.h"

namespace kv {
namespace {

class WindowEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the test command runs this under Xvfb";
        // The suite's windows share one X display, and SDL drops a pad's events while another
        // test's window has the focus; the pad's mapping is what is tested here, not that policy.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        std::string error;
        WindowOptions options;
        options.width = 320;
        options.height = 200;
        window = Window::open(options, error);
        ASSERT_TRUE(window) << error;
    }
    // Polls until `done` says so, for at most about five seconds (a loaded machine delivers late).
    template <class Done>
    bool pollUntil(Done done) {
        for (int i = 0; i < 2500; ++i) {
            input.beginFrame(0);
            events = window->poll(input);
            if (done()) return true;
            SDL_Delay(2);
        }
        return false;
    }

    std::unique_ptr<Window> window;
    Input input;
    WindowEvents events;
};

TEST_F(WindowEventsTest, AGamepadsButtonsAndStickAreKeys) {
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(device);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    // The window opens the controller as it arrives.
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    ASSERT_TRUE(pollUntil([&] { return SDL_GameControllerFromInstanceID(id) != nullptr; }));

    struct Case {
        int button;
        Key key;
    };
    for (const Case c : {Case{SDL_CONTROLLER_BUTTON_A, Key::PadA}, Case{SDL_CONTROLLER_BUTTON_B, Key::PadB},
                         Case{SDL_CONTROLLER_BUTTON_START, Key::PadStart},
                         Case{SDL_CONTROLLER_BUTTON_DPAD_LEFT, Key::PadLeft}}) {
        SDL_JoystickSetVirtualButton(pad, c.button, 1);
        EXPECT_TRUE(pollUntil([&] { return input.keyDown(c.key); })) << "button " << c.button;
        SDL_JoystickSetVirtualButton(pad, c.button, 0);
        EXPECT_TRUE(pollUntil([&] { return !input.keyHeld(c.key); })) << "button " << c.button;
    }
    // The stick: pushed up past half-way is the d-pad's up; back near the middle lets go.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -30000);
    EXPECT_TRUE(pollUntil([&] { return input.keyDown(Key::PadUp); }));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -12000);  // between: still held
    for (int i = 0; i < 5; ++i) pollUntil([] { return true; });
    EXPECT_TRUE(input.keyHeld(Key::PadUp));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    EXPECT_TRUE(pollUntil([&] { return !input.keyHeld(Key::PadUp); }));

    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(device);
}

TEST_F(WindowEventsTest, LosingTheFocusOrBeingMinimisedIsReported) {
    for (const SDL_WindowEventID event : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED}) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = static_cast<Uint8>(event);
        SDL_PushEvent(&e);
        EXPECT_TRUE(pollUntil([&] { return events.focusLost; })) << "event " << event;
    }
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    input.beginFrame(0);
    EXPECT_FALSE(window->poll(input).focusLost);
}

// Keys count by their place on the keyboard: on a French layout the keys left of the arrows print
// Z, Q, S and D and still steer as W, A, S and D do, while the key printed A plays nothing; a key
// the player bound plays its action.
TEST_F(WindowEventsTest, KeysCountByTheirPlaceAndPlayWhatTheyAreBoundTo) {
    auto press = [&](SDL_Scancode where, SDL_Keycode printed) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = where;
        e.key.keysym.sym = printed;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
    };
    struct Case {
        SDL_Scancode where;
        SDL_Keycode printed;
        Key key;
    };
    for (const Case c : {Case{SDL_SCANCODE_W, SDLK_z, Key::Up}, Case{SDL_SCANCODE_A, SDLK_q, Key::Left},
                         Case{SDL_SCANCODE_S, SDLK_s, Key::Down}, Case{SDL_SCANCODE_D, SDLK_d, Key::Right}}) {
        press(c.where, c.printed);
        EXPECT_TRUE(pollUntil([&] { return input.keyDown(c.key); })) << SDL_GetScancodeName(c.where);
    }
    auto anyKeyDown = [&] {
        for (int k = 0; k < static_cast<int>(Key::Count); ++k)
            if (input.keyDown(static_cast<Key>(k))) return true;
        return false;
    };
    press(SDL_SCANCODE_Q, SDLK_a);  // the French A
    EXPECT_TRUE(pollUntil([&] { return input.physicalKeyDown() == SDL_SCANCODE_Q; }));
    EXPECT_FALSE(anyKeyDown());

    const KeyBindings before = keyBindings();
    ASSERT_FALSE(keyBindings().bindKey(Action::LaneLeft, 1, SDL_SCANCODE_Q));
    press(SDL_SCANCODE_Q, SDLK_a);
    EXPECT_TRUE(pollUntil([&] { return input.keyDown(Key::Left); })) << "Q bound to lane left";
    press(SDL_SCANCODE_A, SDLK_q);
    EXPECT_TRUE(pollUntil([&] { return input.physicalKeyDown() == SDL_SCANCODE_A; }));
    EXPECT_FALSE(anyKeyDown()) << "the key it replaced is free";
    keyBindings() = before;
}

}  // namespace
}  // namespace kv
