/*
 * Steps an object through named states, moving on by time, by trigger or by direct call, and poses
 * it from the current state's curves. Names are turned into indices when transitions are added, so
 * states and triggers are appended and not removed or reordered. Every change of state passes
 * through enter, whose count of switches tells update whether an end action already chose a state.
 * States have to be added before setEntryState or addTransition can name them.
 */
#include "platform/anim/animator.h"

#include <cassert>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace kv {

Animator::State& Animator::addState(std::string name, float length, bool loop) {
    assert(length >= 0 && "a state cannot be shorter than nothing");
    // Lookup returns the first match, so a second state of the same name could not be reached by
    // name.
    assert(stateIndex(name) < 0 && "state names must be unique");
    State& s = states_.emplace_back();
    s.name = std::move(name);
    s.length = length;
    s.loop = loop;
    return s;
}

int Animator::stateIndex(std::string_view name) const {
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i].name == name) return static_cast<int>(i);
    return -1;
}

Animator::State* Animator::findState(std::string_view name) {
    const int i = stateIndex(name);
    return i < 0 ? nullptr : &states_[static_cast<std::size_t>(i)];
}

const Animator::State* Animator::findState(std::string_view name) const {
    const int i = stateIndex(name);
    return i < 0 ? nullptr : &states_[static_cast<std::size_t>(i)];
}

void Animator::setEntryState(std::string_view name) {
    const int i = stateIndex(name);
    assert(i >= 0 && "entry state not found");
    if (i < 0) return;
    entry_ = i;
    if (fresh_) enter(i, 0.0f);
}

void Animator::addTransition(std::string_view from, std::string_view trigger, std::string_view to) {
    // -1 stands for any state but also for a name that was not found, so the checks below compare
    // from with anyState again to tell the two apart.
    const int f = from == anyState ? -1 : stateIndex(from);
    const int t = stateIndex(to);
    assert((from == anyState || f >= 0) && "transition from an unknown state");
    assert(t >= 0 && "transition to an unknown state");
    if ((from != anyState && f < 0) || t < 0) return;
    transitions_.push_back({f, triggerIndex(trigger), t});
}

void Animator::play(std::string_view state) {
    const int i = stateIndex(state);
    if (i < 0) {
        log::error("Animator on " + gameObject().name + " has no state " + std::string(state));
        return;
    }
    enter(i, 0.0f);
}

void Animator::enter(int state, float time) {
    current_ = state;
    time_ = time;
    ended_ = false;
    // Counts re-entering the current state too, so an end action that replays its own state is
    // noticed.
    ++switches_;
}

void Animator::setFloat(std::string_view name, float value) {
    for (auto& p : floats_)
        if (p.name == name) {
            p.value = value;
            return;
        }
    floats_.push_back({std::string(name), value});
}

float Animator::getFloat(std::string_view name) const {
    for (const auto& p : floats_)
        if (p.name == name) return p.value;
    return 0.0f;
}

// Creates an unknown trigger, unset, so setTrigger and addTransition may name it in either order.
int Animator::triggerIndex(std::string_view name) {
    for (std::size_t i = 0; i < triggers_.size(); ++i)
        if (triggers_[i].name == name) return static_cast<int>(i);
    triggers_.push_back({std::string(name), false});
    return static_cast<int>(triggers_.size() - 1);
}

void Animator::setTrigger(std::string_view name) {
    triggers_[static_cast<std::size_t>(triggerIndex(name))].set = true;
}

void Animator::resetTrigger(std::string_view name) {
    for (auto& t : triggers_)
        if (t.name == name) t.set = false;
}

bool Animator::isTriggerSet(std::string_view name) const {
    for (const auto& t : triggers_)
        if (t.name == name) return t.set;
    return false;
}

const std::string& Animator::currentState() const {
    static const std::string none;
    return states_.empty() ? none : states_[static_cast<std::size_t>(current_)].name;
}

float Animator::normalizedTime() const {
    if (states_.empty()) return 0.0f;
    const float length = states_[static_cast<std::size_t>(current_)].length;
    // A state of length 0 reads as finished, which also avoids dividing by zero.
    return length > 0 ? std::min(time_ / length, 1.0f) : 1.0f;
}

void Animator::captureRestPose() {
    // Call this while no motion is applied: an offset present now would become part of the rest
    // pose and be added again on each update.
    restPosition_ = gameObject().localPosition();
    restRotation_ = gameObject().localRotation();
}

void Animator::awake() {
    captureRestPose();
}

void Animator::onEnable() {
    for (auto& t : triggers_) t.set = false;
    fresh_ = true;
    if (!states_.empty()) enter(entry_, 0.0f);
}

void Animator::update() {
    if (states_.empty()) return;
    fresh_ = false;
    time_ += deltaTime();

    State& state = states_[static_cast<std::size_t>(current_)];
    if (state.loop) {
        if (state.length > 0 && time_ >= state.length) {
            // Keeps the remainder, but the end actions run once however many passes a frame
            // covered: length 1 and time 2.5 give 0.5 and one call. A looping state of length 0
            // does not get here.
            time_ = std::fmod(time_, state.length);
            state.onEnd.invoke();
            // An end action may have hidden the object; it then wakes fresh in its entry state.
            if (!isActiveAndEnabled()) return;
        }
    } else if (ended_) {
        time_ = state.length;
    } else if (time_ >= state.length) {
        ended_ = true;
        // Taken before the end actions; if the count differs afterwards, one of them switched
        // state and next is not followed.
        const std::uint32_t before = switches_;
        state.onEnd.invoke();
        if (!isActiveAndEnabled()) return;
        if (switches_ == before) {
            // Unless an end action chose a state itself, go on to the next one.
            if (state.next.empty()) {
                time_ = state.length;
            } else if (const int n = stateIndex(state.next); n >= 0) {
                // Carries the overshoot: a state of length 1 that reached 1.05 starts the next at
                // 0.05. Should that already pass the new state's length, its end waits for the
                // next update.
                enter(n, time_ - state.length);
            } else {
                log::error("Animator on " + gameObject().name + ": state " + state.name +
                           " goes on to unknown state " + state.next);
                time_ = state.length;
            }
        }
    }

    for (const Transition& t : transitions_) {
        // Compares with the state as it is after the end handling, so a state entered a moment ago
        // can be left in the same frame.
        if (t.from >= 0 && t.from != current_) continue;
        Trigger& trigger = triggers_[static_cast<std::size_t>(t.trigger)];
        if (!trigger.set) continue;
        trigger.set = false;
        enter(t.to, 0.0f);
        break;
    }

    applyMotion();
}

void Animator::applyMotion() {
    const StateMotion& m = states_[static_cast<std::size_t>(current_)].motion;
    GameObject& object = gameObject();
    if (m.empty()) {
        // Hand the object back at rest once; after that the animator leaves its pose alone.
        if (motionApplied_) {
            object.setLocalPosition(restPosition_);
            object.setLocalRotation(restRotation_);
            motionApplied_ = false;
        }
        return;
    }
    const glm::vec3 euler(m.pitchDeg.evaluate(time_), m.yawDeg.evaluate(time_), m.rollDeg.evaluate(time_));
    // Computed from the rest pose and not from the current one, so the motion does not build up
    // from frame to frame.
    object.setLocalRotation(restRotation_ * quatFromEuler(euler));
    object.setLocalPosition(restPosition_ + glm::vec3(0.0f, m.offsetY.evaluate(time_), 0.0f));
    motionApplied_ = true;
}

}  // namespace kv
