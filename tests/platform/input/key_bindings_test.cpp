// The bindings of the run's actions: what a physical key plays, what binding refuses, and the text
// the store keeps.
#include "platform/input/key_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

constexpr int q = 20, k = 14;  // scancodes of Q and K

// Two physical keys, the arrow and a letter, give the same Key, so code that reads a Key needn't
// know which was pressed. A code bound to nothing gives nullopt, as Q does here.
TEST(KeyBindings, DefaultsPlayTheArrowsAndTheirClusterAndFixedKeysKeepTheirMeaning) {
    const KeyBindings b = KeyBindings::defaults();
    EXPECT_EQ(b.keyFor(scancode::a), Key::Left);
    EXPECT_EQ(b.keyFor(scancode::left), Key::Left);
    EXPECT_EQ(b.keyFor(scancode::w), Key::Up);
    EXPECT_EQ(b.keyFor(scancode::space), Key::Space);
    EXPECT_EQ(b.keyFor(scancode::escape), Key::Escape);
    EXPECT_EQ(b.keyFor(scancode::keypadEnter), Key::Enter);
    EXPECT_EQ(b.keyFor(q), std::nullopt);
    EXPECT_EQ(b.padKeyFor(padButton::a), Key::PadA);
    EXPECT_EQ(b.padKeyFor(padButton::b), Key::PadB);
    EXPECT_EQ(b.padKeyFor(padButton::start), Key::PadStart);
}

TEST(KeyBindings, BindingRefusesFixedKeysAndKeysOfAnotherActionAndFreesTheReplacedKey) {
    KeyBindings b = KeyBindings::defaults();
    // takenBy has a meaning only when the key belongs to another action. The rows with a fixed key
    // fill it with Jump, and the loop doesn't compare it for them.
    struct Refused {
        Action action;
        int code;
        bool fixed;
        Action takenBy;
    };
    for (const Refused r : {Refused{Action::Jump, scancode::escape, true, Action::Jump},
                            Refused{Action::Jump, scancode::f11, true, Action::Jump},
                            Refused{Action::Boost, scancode::a, false, Action::LaneLeft},
                            Refused{Action::Pause, scancode::down, false, Action::Drop}}) {
        // bindKey returns a value only when it refuses; an empty result means the key was bound.
        // That is why the successful binds below are checked with EXPECT_FALSE.
        const auto refusal = b.bindKey(r.action, 0, r.code);
        ASSERT_TRUE(refusal) << actionName(r.action) << " " << r.code;
        EXPECT_EQ(refusal->fixed, r.fixed);
        if (!r.fixed) {
            EXPECT_EQ(refusal->takenBy, r.takenBy);
        }
    }
    EXPECT_EQ(b, KeyBindings::defaults()) << "a refused bind changes nothing";

    // By default A sits in slot 1 of LaneLeft, so binding Q there pushes A out, while slot 0 keeps
    // its key.
    EXPECT_FALSE(b.bindKey(Action::LaneLeft, 1, q));
    EXPECT_EQ(b.keyFor(q), Key::Left);
    EXPECT_EQ(b.keyFor(scancode::a), std::nullopt) << "A is free again";
    EXPECT_FALSE(b.bindKey(Action::Boost, 0, scancode::a)) << "and can be bound elsewhere";
    // A now gives Key::Space because the result is the Key that Boost plays, not one tied to the
    // physical key.
    EXPECT_EQ(b.keyFor(scancode::a), Key::Space);
    // A key the action has in its other slot moves.
    EXPECT_FALSE(b.bindKey(Action::LaneLeft, 0, q));
    // Row 0 of keys is LaneLeft. Q moves from slot 1 to slot 0 and leaves slot 1 empty, so one key
    // never fills both slots.
    EXPECT_EQ(b.keys[0][0], q);
    EXPECT_EQ(b.keys[0][1], KeyBindings::none);

    EXPECT_TRUE(b.bindPad(Action::Boost, padButton::b)) << "B always backs out";
    const auto taken = b.bindPad(Action::Boost, padButton::start);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->takenBy, Action::Pause);
    // An action has a single pad button, so there is no slot to choose: X replaces A, and X then
    // gives the PadA that Boost plays.
    EXPECT_FALSE(b.bindPad(Action::Boost, padButton::x));
    EXPECT_EQ(b.padKeyFor(padButton::x), Key::PadA);
    EXPECT_EQ(b.padKeyFor(padButton::a), std::nullopt);
}

TEST(KeyBindings, TheStoredTextReadsBackAndBadTextIsRefusedWhole) {
    KeyBindings b = KeyBindings::defaults();
    EXPECT_EQ(KeyBindings::fromText(b.toText()), b);
    // Changes one key and one pad button to codes that are free by default, so the second round
    // trip can't pass by merely returning the defaults.
    ASSERT_FALSE(b.bindKey(Action::Pause, 0, k));
    ASSERT_FALSE(b.bindPad(Action::Jump, padButton::y));
    EXPECT_EQ(KeyBindings::fromText(b.toText()), b);

    const std::string good = KeyBindings::defaults().toText();
    // Except for the first two, these texts are a valid one with a single slip: an extra ";", a
    // code used twice, a fixed key or button, an "x" in place of a number, a code of 9999, or the
    // actions in another order. Any of them must give nullopt, never bindings read in part.
    for (const std::string& bad : std::vector<std::string>{
             std::string(), "garbage", good + ";",
             "laneLeft=80,4;laneRight=80,7;jump=82,26;drop=81,22;boost=44,-1;pause=-1,-1;"
             "pad=13,14,11,12,0,6",  // one key on two actions
             "laneLeft=41,4;laneRight=79,7;jump=82,26;drop=81,22;boost=44,-1;pause=-1,-1;"
             "pad=13,14,11,12,0,6",  // Esc bound
             "laneLeft=80,4;laneRight=79,7;jump=82,26;drop=81,22;boost=44,-1;pause=-1,-1;"
             "pad=13,14,11,12,1,6",  // pad B bound
             "laneLeft=80,4;laneRight=79,7;jump=82,26;drop=81,22;boost=44,x;pause=-1,-1;"
             "pad=13,14,11,12,0,6",
             "laneLeft=80,4;laneRight=79,7;jump=82,26;drop=81,22;boost=9999,-1;pause=-1,-1;"
             "pad=13,14,11,12,0,6",
             "jump=82,26;laneLeft=80,4;laneRight=79,7;drop=81,22;boost=44,-1;pause=-1,-1;"
             "pad=13,14,11,12,0,6"})
        EXPECT_EQ(KeyBindings::fromText(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace kv
