#pragma once
// A scene with boxes and bodies, advanced either by ordinary 1/60 s frames or by frames of exactly
// one physics step (0.02 s), for tests that count what happens per step.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/physics/physics.h"
#include "support/engine_fixture.h"

namespace kv::test {

// Writes "<own object> enter|stay|exit <other object>" for every trigger call it gets.
class TriggerRecorder : public ComponentOf<TriggerRecorder> {
public:
    std::vector<std::string>* log = nullptr;
    std::function<void(TriggerRecorder&, Collider&)> whenEntered;

    void onTriggerEnter(Collider& other) override {
        write("enter", other);
        if (whenEntered) whenEntered(*this, other);
    }
    void onTriggerStay(Collider& other) override { write("stay", other); }
    void onTriggerExit(Collider& other) override { write("exit", other); }

private:
    void write(const char* what, Collider& other) {
        if (log) log->push_back(gameObject().name + " " + what + " " + other.gameObject().name);
    }
};

// In a scene builder the fields take effect when the scene wakes; at run time the collider is
// placed the moment it is added, so the size is taken up with syncTransform().
inline GameObject& addBox(Scene& s, const std::string& name, glm::vec3 position, glm::vec3 size,
                          int layer = 0, bool trigger = false, GameObject* parent = nullptr) {
    GameObject& o = s.createObject(name, parent);
    o.setPosition(position);
    o.layer = layer;
    auto& box = o.addComponent<BoxCollider>();
    box.size = size;
    box.isTrigger = trigger;
    box.syncTransform();
    return o;
}
inline RigidBody& addBody(Scene& s, const std::string& name, glm::vec3 position, glm::vec3 size,
                          float mass = 1.0f, bool gravity = true) {
    GameObject& o = addBox(s, name, position, size);
    auto& rb = o.addComponent<RigidBody>();
    rb.mass = mass;
    rb.setUseGravity(gravity);
    return rb;
}

class PhysicsFixture : public EngineFixture {
protected:
    static constexpr float stepTime = 0.02f;

    PhysicsWorld& world() { return engine.scene().system<PhysicsWorld>(); }
    GameObject& object(const std::string& name) {
        GameObject* o = engine.scene().findIncludingInactive(name);
        EXPECT_NE(o, nullptr) << name;
        return *o;
    }
    RigidBody& body(const std::string& name) { return *object(name).getComponent<RigidBody>(); }

    // Frames of exactly one physics step each.
    void steps(int n) {
        for (int i = 0; i < n; ++i) frame(stepTime);
    }

    TriggerRecorder& record(GameObject& o) {
        auto& r = o.addComponent<TriggerRecorder>();
        r.log = &calls;
        return r;
    }
    // The calls since the last look, then forgets them.
    std::vector<std::string> takeLog() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    std::vector<std::string> calls;
};

}  // namespace kv::test
