/*
 * Keeps a table of scene builders and one loaded scene, and drives that scene through game time. A
 * load request goes to doLoad at once when no scene exists; otherwise it waits in pendingLoad_
 * until frame has swept the scene. A scene must be loaded before frame or scene is called.
 */
#include "platform/core/engine.h"

#include <cassert>
#include <stdexcept>

#include "platform/core/log.h"

namespace kv {
Engine::Engine() : previous_(current_) {
    current_ = this;
}

Engine::~Engine() {
    // Goes first, so destructors in the scene still find this engine through Engine::current().
    scene_.reset();
    current_ = previous_;
}

void Engine::registerScene(int buildIndex, std::string name, SceneBuilder build) {
    scenes_[buildIndex] = {std::move(name), std::move(build)};
}

const std::string& Engine::sceneName(int buildIndex) const {
    static const std::string none;
    auto it = scenes_.find(buildIndex);
    return it == scenes_.end() ? none : it->second.name;
}

Scene& Engine::scene() const {
    assert(scene_ && "no scene is loaded");
    return *scene_;
}

void Engine::unloadScene() {
    pendingLoad_.reset();
    scene_.reset();
}

void Engine::loadScene(int buildIndex) {
    if (!hasSceneIndex(buildIndex)) {
        log::error("Scene with build index " + std::to_string(buildIndex) + " is not in the build");
        return;
    }
    // A later request in the same frame replaces the earlier one.
    if (!scene_)
        doLoad(buildIndex);
    else
        pendingLoad_ = buildIndex;
}

void Engine::doLoad(int buildIndex) {
    paused_ = false;  // a pause belongs to the scene that was paused
    // The old scene goes whole before the new one is built; only class-wide state, the settings
    // store and the time scale carry over.
    scene_.reset();
    if (sceneLoadingHook) sceneLoadingHook(buildIndex);
    const SceneEntry& entry = scenes_.at(buildIndex);
    scene_ = std::make_unique<Scene>(*this, buildIndex, entry.name);
    if (entry.build) entry.build(*scene_);
    scene_->finishLoading();
}

void Engine::frame(float realDeltaSeconds) {
    assert(scene_ && "load a scene before running frames");
    if (paused_) {
        if (drawHook) drawHook();
        scene_->sweep();
        // Cleared before the load, so a request made by the new scene's builder survives until the
        // next frame ends.
        if (pendingLoad_) {
            const int index = *pendingLoad_;
            pendingLoad_.reset();
            doLoad(index);
        }
        return;
    }
    // A 0.25 s stall counts as 0.1 s, and a negative delta as 0.
    const float real = std::min(std::max(realDeltaSeconds, 0.0f), maxDeltaTime);
    time_.unscaledDeltaTime = real;
    time_.deltaTime = real * time_.timeScale;
    time_.unscaledTime += real;
    time_.time += time_.deltaTime;
    ++time_.frameCount;
    scheduler_.setClock(time_.frameCount, time_.time, time_.unscaledTime);

    Scene& scene = *scene_;
    scene.runStarts();

    accumulator_ += time_.deltaTime;
    const float frameDelta = time_.deltaTime;
    int steps = 0;
    // The small tolerance lets a step run when rounding leaves the accumulator a hair below
    // fixedDeltaTime.
    while (accumulator_ + 1e-9 >= time_.fixedDeltaTime && steps < maxStepsPerFrame) {
        time_.inFixedStep = true;
        // Code called inside a step reads the step's length as deltaTime; the frame's own value is
        // put back before the updates.
        time_.deltaTime = time_.fixedDeltaTime;
        scene.runFixedUpdates();
        scene.runSystemSteps(time_.fixedDeltaTime);
        time_.inFixedStep = false;
        time_.deltaTime = frameDelta;
        accumulator_ -= time_.fixedDeltaTime;
        ++steps;
    }
    // Drops a backlog the capped loop could not clear. At time scale 2, a 0.1 s frame adds 0.2 s,
    // five 0.02 s steps use 0.1 s, and the remaining 0.1 s is discarded.
    if (steps == maxStepsPerFrame && accumulator_ > time_.fixedDeltaTime) accumulator_ = 0;

    scene.runUpdates();
    scheduler_.runFrameWaits(time_.frameCount, time_.time, time_.unscaledTime);

    if (drawHook) drawHook();
    scheduler_.runEndOfFrame(time_.frameCount);

    scene.sweep();
    if (pendingLoad_) {
        const int index = *pendingLoad_;
        pendingLoad_.reset();
        doLoad(index);
    }
}

}  // namespace kv
