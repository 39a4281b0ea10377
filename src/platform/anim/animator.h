#pragma once
// Animation state machine: named states that play for a length of game time, trigger-driven
// transitions between them, float parameters for blend values that visual code reads, and optional
// motion curves that pose the animator's own object while a state plays.
//
// Each update, in this order:
//  1. The current state's time grows by the frame's game time.
//  2. If it passed the state's length: the state's end actions run (once per pass; a looping state
//     wraps and runs them again at its next pass). A non-looping state then goes to its `next`
//     state, carrying the overshoot, or holds at its end when it has none.
//  3. The first transition, in the order they were added, that starts from the current state (or
//     from any state) and whose trigger is set, is taken: the trigger is consumed and the target
//     state starts from time 0. At most one transition a frame; other set triggers stay set until a
//     transition consumes them or they are reset.
//  4. The state's motion, if it has any, poses the object relative to its rest pose.
//
// Each time the animator becomes active it starts again in its entry state with no trigger set, so
// a screen hidden by its exit animation shows fresh the next time; float parameters are kept.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/anim/curve.h"
#include "platform/core/event.h"
#include "platform/core/scene_object.h"

namespace kv {

// Curves over the state's time in seconds. Angles are degrees added to the rest pose's local
// rotation (roll about forward, then pitch about the side axis, then yaw about up); offsetY is added
// to the rest pose's local height. Curves left empty read 0, so a roll needs only rollDeg.
struct StateMotion {
    AnimationCurve rollDeg, pitchDeg, yawDeg, offsetY;
    bool empty() const { return rollDeg.empty() && pitchDeg.empty() && yawDeg.empty() && offsetY.empty(); }
};

class Animator : public ComponentOf<Animator> {
public:
    // The `from` of a transition that may be taken whatever state is playing.
    static constexpr std::string_view anyState = "any";

    struct State {
        std::string name;
        float length = 0;  // seconds of game time
        bool loop = false;
        std::string next;  // where a non-looping state goes when it ends; empty: it holds its end
        StateMotion motion;
        Event<> onEnd;  // runs each time the state's time passes its length
    };

    // The first state added is the entry state. References stay valid as more states are added.
    State& addState(std::string name, float length, bool loop = false);
    State* findState(std::string_view name);
    const State* findState(std::string_view name) const;
    // Takes effect at once if the animator has not updated since it became active, else at its next
    // activation.
    void setEntryState(std::string_view name);
    // `from` is a state name or anyState. Both states must exist already.
    void addTransition(std::string_view from, std::string_view trigger, std::string_view to);
    // Switches now, from time 0, without a trigger.
    void play(std::string_view state);

    // Unknown names read 0.
    void setFloat(std::string_view name, float value);
    float getFloat(std::string_view name) const;
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    bool isTriggerSet(std::string_view name) const;

    // Empty while no state exists.
    const std::string& currentState() const;
    bool isInState(std::string_view name) const { return currentState() == name; }
    float stateTime() const { return time_; }
    // 0..1 over the state's length; a looping state starts again at 0 each pass.
    float normalizedTime() const;

    // The pose motion curves are relative to; taken on awake. Call again if other code moved the
    // object for good.
    void captureRestPose();

    void awake() override;
    void onEnable() override;
    void update() override;

private:
    struct FloatParameter {
        std::string name;
        float value;
    };
    struct Trigger {
        std::string name;
        bool set;
    };
    struct Transition {
        int from;  // state index, or -1 for any state
        int trigger;
        int to;
    };

    int stateIndex(std::string_view name) const;
    int triggerIndex(std::string_view name);
    void enter(int state, float time);
    void applyMotion();

    std::deque<State> states_;  // a deque, so State references survive addState
    std::vector<Transition> transitions_;
    std::vector<FloatParameter> floats_;
    std::vector<Trigger> triggers_;
    int entry_ = 0;
    int current_ = 0;
    float time_ = 0;
    bool ended_ = false;          // a non-looping state ran its end actions and holds
    bool fresh_ = true;           // no update since the animator became active
    std::uint32_t switches_ = 0;  // counts state changes, so an end action that switched is noticed
    bool motionApplied_ = false;  // the object is posed away from its rest pose
    glm::vec3 restPosition_{0.0f};
    glm::quat restRotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

// Animator in the field registry (platform/core/component_fields.h).
void registerAnimFields();

}  // namespace kv
