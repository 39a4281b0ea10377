#include "app/session.h"

#include "ads/ads_manager.h"
#include "app/state_dump.h"
#include "platform/clock/clock.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/input/run_tape.h"
#include "platform/net/web_request.h"
#include "platform/notify/notify.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_navigation.h"
#include "platform/ui/ui_renderer.h"
#include "run/pause_menu.h"

namespace kv {
namespace {
constexpr float headlessFrameTime = 1.0f / 60.0f;
// Set as the program's globals are set up, before main runs.
const std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
}  // namespace

std::chrono::steady_clock::time_point Session::processStart() {
    return startedAt;
}

// True means a button was found, even if it refused the click; only the first match is tried.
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
        runTape().beginFrame(dt);
        session.applyScript(frame);
        session.systemKeys();
        session.keySwipes.update(input);
        runTape().enterFrame();
        session.engine.frame(dt);
        session.endFrame(frame);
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
    runTape().holdClicks(true);
    if (engine.hasScene()) navigateUi(engine.scene(), input, glm::ivec2(input.screenSize()));
    runTape().holdClicks(false);
}

void Session::applyScript(std::int64_t frame) {
    if (!script) return;
    script->apply(
        frame, Input::current(), [&](const std::string& name) { return clickButtonNamed(engine, name); },
        [&](const ScriptPress& p) { press(p); }, [&](const ScriptAdvert& a) { advert(a); });
}

glm::ivec2 Session::uiViewport() const {
    return viewport.x > 0 && viewport.y > 0 ? viewport : glm::ivec2(Input::current().screenSize());
}

bool Session::pointer(bool down, glm::vec2 pixel) {
    if (!engine.hasScene()) return false;
    // A press on a button belongs to the button: the game never sees that touch.
    const bool onButton = UiRenderer::pointer(engine.scene(), down, pixel, uiViewport());
    if (onButton && down) Input::current().forget(0);
    return onButton;
}

void Session::press(const ScriptPress& p) {
    glm::vec2 pixel;
    if (p.down) {
        if (p.control) {
            // Where the player sees the control; what is drawn on top there takes the press.
            const std::optional<glm::vec2> centre =
                engine.hasScene() ? UiRenderer::drawnCentre(engine.scene(), *p.control, uiViewport())
                                  : std::nullopt;
            if (!centre) {
                log::warning("script line " + std::to_string(p.line) + ": press " + *p.control +
                             ": no such control on screen");
                return;
            }
            pixel = *centre;
        } else {
            pixel = p.point * Input::current().screenSize();
        }
        pressedAt_[p.line] = pixel;
    } else {
        // The button goes up where it went down, as a player's hand stays put for a click.
        const auto it = pressedAt_.find(p.line);
        if (it == pressedAt_.end()) return;
        pixel = it->second;
        pressedAt_.erase(it);
    }
    if (pushPress) {
        pushPress(p.down, pixel);
        return;
    }
    // Headless: the mouse's touch and the pointer handling, as a window's poll and loop give them.
    Input& input = Input::current();
    if (p.down) {
        input.touchDown(0, pixel);
    } else {
        input.touchMove(0, pixel);
        input.touchUp(0);
    }
    pointer(p.down, pixel);
}

void Session::advert(const ScriptAdvert& a) {
    // As the advertising service does around a show: the game stands still while it is up, and
    // its end goes to the scene's ads manager, which pays for it as the scene says.
    // A run being recorded keeps these as the service or the window would have it keep them.
    if (a.pause) {
        if (engine.hasScene()) PauseMenu::pauseScene(engine.scene());
        runTape().note("pause");
        return;
    }
    AdsManager* ads = engine.hasScene() ? engine.scene().findComponent<AdsManager>() : nullptr;
    if (!a.complete) {
        adTimeScale_ = engine.time().timeScale;
        engine.setTimeScale(0.0f);
        runTape().note("advertisement start " + *a.placement);
        if (ads) ads->OnAdsShowStart(*a.placement);
        return;
    }
    if (engine.time().timeScale == 0.0f && adTimeScale_) engine.setTimeScale(*adTimeScale_);
    adTimeScale_.reset();
    runTape().note("advertisement complete " + *a.placement + " " + *a.state);
    if (!ads) return;
    const AdsShowCompletionState state = *a.state == "completed" ? AdsShowCompletionState::COMPLETED
                                         : *a.state == "skipped" ? AdsShowCompletionState::SKIPPED
                                                                 : AdsShowCompletionState::UNKNOWN;
    ads->OnAdsShowComplete(*a.placement, state);
}

void Session::endFrame(std::int64_t frame) {
    if (!script || !script->dumpsAt(frame)) return;
    nlohmann::json state = dumpState(engine);
    state["frame"] = frame;
    snapshots.push_back(std::move(state));
}

}  // namespace kv
