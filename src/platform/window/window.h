#pragma once
// The desktop window: an SDL2 window with an OpenGL 3.3 core context, vsync on where the display has it,
// resizable, F11 for full screen. Its events feed the input model: the mouse is the first touch
// (press, drag, release), real touch events are touches, keys are keys.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace kv {

class Input;

struct WindowOptions {
    std::string title = "KORVELA";
    int width = 1280;
    int height = 720;
    bool vsync = true;
    bool fullscreen = false;       // open full screen on the desktop's display mode
    std::filesystem::path icon{};  // a PNG for the title bar and task switcher; none when empty or unreadable
};

// What a poll saw besides input.
struct WindowEvents {
    bool quit = false;
    bool resized = false;
    bool focusLost = false;  // the window lost the keyboard focus or was minimised
    // Mouse presses and releases in pixels from the bottom-left corner, in order, for UI hit tests.
    struct Pointer {
        bool down;
        glm::vec2 position;
    };
    std::vector<Pointer> pointer;
    glm::vec2 pointerPosition{0.0f};
    bool pointerHeld = false;
};

class Window {
public:
    // Opens the window, or returns null and says why (no display, no GL 3.3 context, ...).
    static std::unique_ptr<Window> open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Feeds the input model with everything that happened since the last poll.
    WindowEvents poll(Input& input);
    // Off while a script is replayed: the player's own keys, mouse, touches and pads are dropped,
    // and only the presses pushed with pushMouseButton come through.
    void setPlayerInput(bool on);
    // Puts a left mouse button press or release at `pixel` (from the bottom-left) into the window's
    // events, as the player's mouse would: the next poll hands it on like any other.
    bool pushMouseButton(bool down, glm::vec2 pixel);
    // Shows the drawn frame (with vsync, at the display's next refresh). It does not pace the game:
    // FramePacer does, the same on every display.
    void swap();
    void toggleFullscreen();
    bool fullscreen() const;

    glm::ivec2 drawableSize() const;  // pixels
    // Reads the last drawn frame (the back buffer after drawing, before swap) and writes it as PNG.
    bool writeScreenshot(const std::filesystem::path& file, std::string& error) const;
    // Reads the current frame as RGBA rows from the top.
    std::vector<std::uint8_t> readPixels(glm::ivec2& size) const;

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kv
