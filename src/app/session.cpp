#include "app/session.h"

#include "platform/clock/clock.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/net/web_request.h"
#include "platform/notify/notify.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_navigation.h"

namespace kv {
namespace {
constexpr float headlessFrameTime = 1.0f / 60.0f;
// Set as the program's globals are set up, before main runs.
const std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
}  // namespace

std::chrono::steady_clock::time_point Session::processStart() {
    return startedAt;
}

bool clickButtonNamed(Engine& engine, const std::string& name) {
    if (!engine.hasScene()) return false;
    for (Button* b : engine.scene().findComponents<Button>(false)) {
        if (b->gameObject().name != name) continue;
        if (!b->click()) log::info("click " + name + ": the button does not answer now");
        return true;
    }
    return false;
}

void runHeadless(Session& session) {
    Input& input = Input::current();
    for (std::int64_t frame = 0;
         !session.engine.quitRequested() && (!session.options.frames || frame < *session.options.frames);
         ++frame) {
        session.beginFrame(frame);
        const float dt =
            session.script ? session.script->frameTime(frame).value_or(headlessFrameTime) : headlessFrameTime;
        session.recorder.beginFrame(frame, dt);
        session.applyScript(frame);
        session.systemKeys();
        session.keySwipes.update(input);
        session.engine.frame(dt);
        gameClock().advanceFrame(dt);
        // A headless frame ends once its requests have answered or timed out, so the same
        // script and server give the same run.
        webClient().waitForAll();
    }
}

void Session::beginFrame(std::int64_t) {
    Input::current().beginFrame(engine.time().unscaledTime);
    webClient().poll();  // the back-end's answers arrive here, between frames
    notifier().poll();   // and what a reminder's scheduling led to
    if (screen) Input::current().setScreenSize(*screen);
}

void Session::systemKeys() {
    Input& input = Input::current();
    if (engine.hasScene()) navigateUi(engine.scene(), input, glm::ivec2(input.screenSize()));
}

void Session::applyScript(std::int64_t frame) {
    if (!script) return;
    script->apply(frame, Input::current(),
                  [&](const std::string& name) { return clickButtonNamed(engine, name); });
}

}  // namespace kv
