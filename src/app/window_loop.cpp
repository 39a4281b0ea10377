#include "app/session.h"
#include "platform/input/run_tape.h"

#include <chrono>
#include <iostream>
#include <string>

#include "platform/adservice/ad_service.h"
#include "platform/audio/audio.h"
#include "platform/clock/clock.h"
#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/render/gl_renderer.h"
#include "platform/render/program_cache.h"
#include "platform/ui/ui_renderer.h"
#include "platform/window/frame_pacer.h"
#include "platform/window/screenshot.h"
#include "platform/window/window.h"
#include "run/pause_menu.h"

namespace kv {

int runWindow(Session& s) {
    std::string error;
    WindowOptions windowOptions;
    if (s.options.windowSize) {
        windowOptions.width = s.options.windowSize->x;
        windowOptions.height = s.options.windowSize->y;
    }
    windowOptions.fullscreen = fullscreenSetting.get() != 0;
    windowOptions.icon = assetPath("icons/korvela.png");
    auto window = Window::open(windowOptions, error);
    if (!window) {
        std::cerr << "korvela: " << error << "\n"
                  << "korvela: to play without a window, run\n"
                  << "         korvela --headless --frames 600 --dump-state -   (see --help)\n"
                  << "         or, to draw frames and screenshots without a display, set "
                     "SDL_VIDEODRIVER=offscreen\n";
        return 1;
    }
    // Compiled shader programs are kept in the cache folder, for the next start.
    gl::setProgramCacheFolder(s.folders.cache / "programs");
    // Made once the window shows its first frame (below): their shaders and fonts take a while.
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<UiRenderer> ui;

    // The sound card opens once the first frame is on screen: opening it (or finding there is none:
    // SDL's sound card search then takes a tenth of a second to stop) need not keep the window
    // empty. Until then the null device keeps the music's time, and the music goes on from there.
    bool audioOpened = false;
    struct AudioShutdown {
        ~AudioShutdown() {
            audio().stopAll();
            installAudioDevice(nullptr);
        }
    } audioShutdown;

    Input& input = Input::current();
    input.setScreenSize(glm::vec2(window->drawableSize()));
    if (s.screen) input.setScreenSize(*s.screen);
    const bool replaying = s.script.has_value();
    // A replay plays the script's inputs only: the player's own are dropped as they come in, but the
    // script's mouse presses come through the window's events like the player's mouse.
    window->setPlayerInput(!replaying);
    s.pushPress = [&window](bool down, glm::vec2 pixel) { window->pushMouseButton(down, pixel); };

    auto draw = [&] {
        const glm::ivec2 size = window->drawableSize();
        // A full-screen advertisement hides the scene whole: only the user interface is drawn.
        const bool sceneShown = !advertisement().coversScreen();
        UiRenderer::Underlay scene;
        scene.draw = [&] {
            if (sceneShown) renderer->draw(s.engine.scene(), size);
        };
        scene.pose = [&]() -> std::uint64_t {
            return sceneShown ? renderer->pose(s.engine.scene(), size) : 0;
        };
        ui->draw(s.engine.scene(), size, scene);
    };
    s.engine.drawHook = draw;
    s.engine.fullscreenHook = [&window] { window->toggleFullscreen(); };
    s.engine.loadScene(s.options.scene);

    // The window shows the scene's sky at once, while the renderers build their shaders and the first
    // frame is drawn: the player sees the game answer as soon as a bare window would.
    GlRenderer::drawBackground(s.engine.scene(), window->drawableSize());
    window->swap();
    {
        // How long a player waited for the window to show something: a slow start in a bug report
        // shows here. Out at once, with every line of the start before it.
        const auto waited = std::chrono::steady_clock::now() - Session::processStart();
        log::info("window: first frame on screen " +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()) +
                  " ms after the start");
        log::flush();
    }
    renderer = GlRenderer::create(error);
    if (!renderer) {
        std::cerr << "korvela: cannot draw the scene: " << error << "\n";
        return 1;
    }
    ui = UiRenderer::create(error);
    if (!ui) {
        std::cerr << "korvela: cannot draw the user interface: " << error << "\n";
        return 1;
    }

    // 60 game frames a second at most, as on a phone: the run's distance grows per frame, so a
    // faster display must not make a longer run. The paused screen is paced the same way.
    FramePacer pacer;
    FramePacer::Clock::time_point last = FramePacer::Clock::now();
    std::int64_t frame = 0;
    bool quit = false;
    while (!quit && !s.engine.quitRequested() && (!s.options.frames || frame < *s.options.frames)) {
        if (!audioOpened && frame > 0) {
            audioOpened = true;
            installSdlAudio();                // without a sound card the game plays on, silent
            last = FramePacer::Clock::now();  // the wait for the sound card is not game time
        }
        const FramePacer::Clock::time_point now = pacer.waitForNextFrame();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;

        // Rounded to the 100 µs steps a run's recording keeps in a byte a frame (a time off the steps
        // would take five), and played so.
        dt = replaying ? s.script->frameTime(frame).value_or(1.0f / 60.0f) : tapedFrameTime(dt);
        s.recorder.beginFrame(frame, dt);
        runTape().beginFrame(dt);
        s.beginFrame(frame);
        const glm::ivec2 size = window->drawableSize();
        s.viewport = size;
        // Before the poll: the script's presses of this frame are among its events.
        s.applyScript(frame);
        const WindowEvents events = window->poll(input);
        quit = events.quit;
        if (s.screen) input.setScreenSize(*s.screen);
        for (const auto& p : events.pointer) s.pointer(p.down, p.position);
        if (!replaying) {
            UiRenderer::hover(s.engine.scene(), events.pointerPosition, size);
            // A player who leaves the window finds the run paused when coming back.
            if (events.focusLost) {
                PauseMenu::pauseScene(s.engine.scene());
                runTape().note("pause");  // no input of the run's: its recording keeps it
            }
            if (input.keyDown(Key::F12)) {
                // A screenshot for a bug report, next to the log: of the frame on screen now. Its
                // number follows the shots of earlier sessions, which it never overwrites.
                draw();
                std::error_code made;
                std::filesystem::create_directories(s.folders.screenshots, made);
                const auto file = claimNumberedPng(s.folders.screenshots, "screenshot", error);
                if (file && window->writeScreenshot(*file, error)) {
                    log::info("screenshot written to " + file->string());
                } else {
                    std::error_code ec;
                    if (file) std::filesystem::remove(*file, ec);  // no empty file left behind
                    log::warning("cannot write a screenshot: " + error);
                }
            }
        }
        s.systemKeys();
        s.keySwipes.update(input);
        runTape().enterFrame();
        s.engine.frame(dt);
        s.endFrame(frame);
        gameClock().advanceFrame(dt);  // a clock that follows the frames (a recording's) moves on
        // F11 or the settings' toggle: the next start opens the same way.
        if (window->fullscreen() != (fullscreenSetting.get() != 0))
            fullscreenSetting.set(window->fullscreen() ? 1 : 0);
        ++frame;
        if (!s.options.screenshot.empty() && (quit || (s.options.frames && frame >= *s.options.frames)))
            break;
        window->swap();
    }

    if (!s.options.screenshot.empty()) {
        // The frame last drawn is still in the back buffer when the loop ends on its frame count;
        // draw it again otherwise.
        if (quit) draw();
        if (!window->writeScreenshot(s.options.screenshot, error)) {
            std::cerr << "korvela: cannot write the screenshot: " << error << "\n";
            return 1;
        }
    }
    s.engine.drawHook = nullptr;
    s.engine.fullscreenHook = nullptr;
    s.pushPress = nullptr;
    s.viewport = {0, 0};
    return 0;
}

}  // namespace kv
