#pragma once
// A small fixture: an engine with one scene built by the test, advanced frame by frame with a fixed
// frame time.
#include <functional>

#include <gtest/gtest.h>

#include "platform/adservice/ad_service.h"
#include "platform/backend/backend.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/store/settings_store.h"

namespace kv::test {

class EngineFixture : public ::testing::Test {
protected:
    static constexpr float frameTime = 1.0f / 60.0f;

    void SetUp() override {
        installSettings(SettingsStore::inMemory());
        Input::current().reset();
        // Scenes with online components talk to no back-end unless the test starts one.
        backend().configure({"http://127.0.0.1:1"});
        advertisement().reset();
        advertisement().configure({"http://127.0.0.1:1"});
    }

    // Components that point at the test's state go before that state does.
    void TearDown() override { engine.unloadScene(); }

    // Builds scene 0 with `build` and loads it (the builder's objects wake when it returns).
    Scene& load(std::function<void(Scene&)> build) {
        engine.registerScene(0, "Test", std::move(build));
        engine.loadScene(0);
        return engine.scene();
    }
    // An empty scene, for tests that create objects at run time.
    Scene& loadEmpty() {
        return load([](Scene&) {});
    }

    void frames(int n, float dt = frameTime) {
        for (int i = 0; i < n; ++i) {
            Input::current().beginFrame(engine.time().unscaledTime);
            engine.frame(dt);
        }
    }
    void frame(float dt = frameTime) { frames(1, dt); }

    Engine engine;
};

}  // namespace kv::test
