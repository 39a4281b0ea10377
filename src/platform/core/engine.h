#pragma once
// The engine: scenes by build index, game time, and the frame.
//
// One frame, in this order (Engine::frame; the caller polls input first):
//  1. Poll input (window events, or the script in headless mode) — done by the caller.
//  2. start() for every enabled component that has not had it yet.
//  3. Physics steps: the scaled frame time goes into an accumulator; while it holds a step
//     (fixedDeltaTime of game time, at most maxStepsPerFrame a frame): every fixedUpdate(), then
//     the scene systems' step (physics, with trigger calls delivered after the step).
//  4. Every update().
//  5. Routines waiting for the next frame; due delayed and repeating calls; routines whose
//     game-time or real-time wait has run out.
//  6. Draw (the draw hook, window mode); routines waiting for the end of the frame.
//  7. Destroy the objects marked during the frame; carry out a requested scene load.
// Objects created during a frame get start() at the next one.
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/scene.h"
#include "platform/core/scheduler.h"

namespace kv {

struct Time {
    float deltaTime = 0;           // game seconds of this frame (fixedDeltaTime inside a physics step)
    float unscaledDeltaTime = 0;   // real seconds of this frame
    float fixedDeltaTime = 0.02f;  // game seconds of one physics step
    float timeScale = 1;
    double time = 0;          // game seconds since the engine started
    double unscaledTime = 0;  // real seconds since the engine started
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
};

using SceneBuilder = std::function<void(Scene&)>;

class Engine {
public:
    // Frames longer than this are cut short, so a stall does not turn into a giant step.
    static constexpr float maxDeltaTime = 0.1f;
    static constexpr int maxStepsPerFrame = 5;

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine that is running (the most recently created one that still exists).
    static Engine& current() {
        assert(current_ && "no engine is running");
        return *current_;
    }
    static bool exists() { return current_ != nullptr; }

    void registerScene(int buildIndex, std::string name, SceneBuilder build);
    bool hasSceneIndex(int buildIndex) const { return scenes_.count(buildIndex) != 0; }
    const std::string& sceneName(int buildIndex) const;
    // Loads at the end of the current frame; before the first scene exists, at once.
    void loadScene(int buildIndex);
    bool hasScene() const { return scene_ != nullptr; }
    // Destroys the loaded scene now (shutting down).
    void unloadScene();
    Scene& scene() const;
    std::optional<int> pendingSceneLoad() const { return pendingLoad_; }

    // Runs one frame of `realDeltaSeconds` of real time. While paused, a frame only draws and carries
    // out a requested scene load: game time, real-time waits, physics and every component stand still,
    // so a resumed game goes on exactly where it was.
    void frame(float realDeltaSeconds);
    bool paused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    // The game asks the application to end (the quit control); the loops stop after this frame.
    void requestQuit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    void setTimeScale(float scale) { time_.timeScale = scale < 0 ? 0 : scale; }
    Scheduler& scheduler() { return scheduler_; }

    // Called as a scene starts to load, after the old one has gone and before the new one is
    // built: where the recording of a run begins.
    std::function<void(int buildIndex)> sceneLoadingHook;
    // Step 6: drawing, set by the window loop.
    std::function<void()> drawHook;
    // Switches the window between full screen and a window; set by the window loop (none headless).
    std::function<void()> fullscreenHook;

private:
    void doLoad(int buildIndex);

    struct SceneEntry {
        std::string name;
        SceneBuilder build;
    };
    std::map<int, SceneEntry> scenes_;
    std::unique_ptr<Scene> scene_;
    std::optional<int> pendingLoad_;
    Time time_;
    double accumulator_ = 0;
    Scheduler scheduler_;
    bool paused_ = false;
    bool quitRequested_ = false;
    Engine* previous_;
    static inline Engine* current_ = nullptr;
};

// Shorthands for game code.
inline const Time& time() {
    return Engine::current().time();
}
inline float deltaTime() {
    return Engine::current().time().deltaTime;
}
inline void setTimeScale(float scale) {
    Engine::current().setTimeScale(scale);
}

}  // namespace kv
