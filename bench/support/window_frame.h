#pragma once
// A window with the game's scene and interface renderers, for benchmarks of the whole drawn frame.
#include <memory>
#include <string>

#include "platform/core/scene.h"
#include "platform/render/gl_renderer.h"
#include "platform/ui/ui_renderer.h"
#include "platform/window/window.h"

namespace kv::bench {

struct WindowFrame {
    explicit WindowFrame(WindowOptions options = {}) {
        options.vsync = false;  // the work of a frame, not the wait for the display
        window = Window::open(options, error);
        renderer = window ? GlRenderer::create(error) : nullptr;
        ui = renderer ? UiRenderer::create(error) : nullptr;
    }
    bool ok() const { return ui != nullptr; }

    // Draws the scene as the window loop does, up to the driver having finished the frame.
    void draw(Scene& scene, bool drawScene = true) {
        if (drawScene) renderer->draw(scene, window->drawableSize());
        ui->draw(scene, window->drawableSize());
        window->swap();
        renderer->finish();
    }

    std::string error;
    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<UiRenderer> ui;
};

}  // namespace kv::bench
