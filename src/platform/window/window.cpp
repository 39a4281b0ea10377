#include "platform/window/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/printable.h"
#include "platform/input/input.h"
#include "platform/input/key_bindings.h"
#include "platform/window/screenshot.h"
#include "platform/window/window_manager.h"

namespace kv {

namespace {
// The gyroscope: the device's own sensor where it has one (phones, tablets, some laptops), else the
// first game controller that carries one. Rates in radians per second about x, y (up) and z.
struct Gyroscope {
    SDL_Sensor* sensor = nullptr;
    SDL_GameController* controller = nullptr;
    bool sensorsUp = false;
    bool controllersUp = false;

    void open() {
        sensorsUp = SDL_InitSubSystem(SDL_INIT_SENSOR) == 0;
        controllersUp = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        if (sensorsUp)
            for (int i = 0; i < SDL_NumSensors() && !sensor; ++i)
                if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_GYRO) sensor = SDL_SensorOpen(i);
        if (sensor) {
            log::info(std::string("gyroscope: ") + SDL_SensorGetName(sensor));
            return;
        }
        for (int i = 0; controllersUp && i < SDL_NumJoysticks() && !controller; ++i) tryController(i);
    }
    // A controller plugged in later serves as well, if none serves yet.
    void tryController(int deviceIndex) {
        if (sensor || controller || !controllersUp || !SDL_IsGameController(deviceIndex)) return;
        SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
        if (!c) return;
        if (SDL_GameControllerHasSensor(c, SDL_SENSOR_GYRO) &&
            SDL_GameControllerSetSensorEnabled(c, SDL_SENSOR_GYRO, SDL_TRUE) == 0) {
            controller = c;
            const char* name = SDL_GameControllerName(c);
            log::info(std::string("gyroscope: the one in ") + (name ? name : "a game controller"));
            return;
        }
        SDL_GameControllerClose(c);
    }
    void lost(SDL_JoystickID id) {
        if (!controller || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) != id) return;
        SDL_GameControllerClose(controller);
        controller = nullptr;
        log::info("gyroscope: its controller was unplugged");
    }
    std::optional<glm::vec3> rate() const {
        float data[3] = {0, 0, 0};
        if (sensor && SDL_SensorGetData(sensor, data, 3) == 0) return glm::vec3(data[0], data[1], data[2]);
        if (controller && SDL_GameControllerGetSensorData(controller, SDL_SENSOR_GYRO, data, 3) == 0)
            return glm::vec3(data[0], data[1], data[2]);
        return std::nullopt;
    }
    ~Gyroscope() {
        if (sensor) SDL_SensorClose(sensor);
        if (controller) SDL_GameControllerClose(controller);
        if (controllersUp) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (sensorsUp) SDL_QuitSubSystem(SDL_INIT_SENSOR);
    }
};
}  // namespace

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool fullscreen = false;
    // Full screen made by the game itself (a display with no window manager to carry out SDL's
    // request): borderless at the display's bounds, back to `windowed` when left.
    bool ownFullScreen = false;
    SDL_Rect windowed{};
    bool mouseDown = false;
    bool playerInput = true;  // off: only the presses a script pushed come through
    bool gamepads = false;    // the game-controller subsystem is up
    std::vector<SDL_GameController*> controllers;
    // The left stick's direction as d-pad presses: -1, 0 or 1 per axis.
    int stickX = 0, stickY = 0;
    Gyroscope gyro;
    void setFullscreen(bool on);
    ~Impl() {
        for (SDL_GameController* c : controllers) SDL_GameControllerClose(c);
        if (gamepads) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        setKeyNamer(nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

namespace {

// SDL falls back to its invisible drivers when no display answers: a window nobody sees, running
// until killed. Those run only when the user names one in SDL_VIDEODRIVER (e.g. offscreen, to draw
// screenshots on a machine without a display).
bool invisibleDriverNotAskedFor(std::string& error) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    if (name != "offscreen" && name != "dummy") return false;
    // SDL_VIDEODRIVER may list several drivers, separated by commas.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    for (std::string_view list = asked ? asked : ""; !list.empty();) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (SDL_strncasecmp(list.data(), name.c_str(), comma) == 0 && comma == name.size()) return false;
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    const char* display = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland))
        error = "there is no display: DISPLAY and WAYLAND_DISPLAY are not set";
    else
        error = std::string("there is no display: ") +
                (display && *display ? "DISPLAY " : "WAYLAND_DISPLAY ") + "'" +
                printable(display && *display ? display : wayland) + "' does not answer";
    return true;
}

// The software rasterizer (llvmpipe) spreads each frame over one thread per core. For frames up to
// the size of a 1080p display the hand-over costs more CPU time than the extra threads save (at
// 1280x720 all threads together take 1.5 to 2 times the CPU of drawing on the calling thread alone),
// and the calling thread alone keeps up with 60 frames a second; a bigger display, which full
// screen fills, gets one more thread per 1080p of pixels. The driver reads LP_NUM_THREADS once, when
// it starts, so this runs before the first window; a value the user set is left as it is.
// Returns the number chosen, or -1 when the user's own setting stands. Drivers other than the
// software rasterizer ignore the variable.
int chooseRasterizerThreads() {
    if (const char* own = std::getenv("LP_NUM_THREADS"); own && *own) return -1;
    constexpr long onePanel = 1920L * 1080L;
    SDL_DisplayMode mode{};
    long pixels = 1280L * 720L;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
        pixels = static_cast<long>(mode.w) * mode.h;
    const long cores = std::max(1u, std::thread::hardware_concurrency());
    const long threads = pixels <= onePanel ? 0 : std::min(cores, (pixels + onePanel - 1) / onePanel);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
    return static_cast<int>(threads);
}

// A key's name by what the player's layout prints on it ("A" for the key left of S on a French
// keyboard, where a US one prints Q).
std::string layoutKeyName(int scancode) {
    const char* name = SDL_GetKeyName(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
    return name ? name : "";
}

// The window's icon from a PNG file; a missing or bad file leaves SDL's default and says so.
void setWindowIcon(SDL_Window* window, const std::filesystem::path& file) {
    if (file.empty()) return;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint8_t> rgba;
    bool read = png_image_begin_read_from_file(&image, file.c_str()) != 0 && image.width <= 1024 &&
                image.height <= 1024;
    if (read) {
        image.format = PNG_FORMAT_RGBA;
        rgba.resize(PNG_IMAGE_SIZE(image));
        read = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    }
    png_image_free(&image);
    SDL_Surface* surface =
        read ? SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), static_cast<int>(image.width),
                                                  static_cast<int>(image.height), 32,
                                                  static_cast<int>(image.width) * 4, SDL_PIXELFORMAT_RGBA32)
             : nullptr;
    if (!surface) {
        log::warning("window: no icon from " + file.string());
        return;
    }
    SDL_SetWindowIcon(window, surface);  // SDL keeps its own copy
    SDL_FreeSurface(surface);
}

}  // namespace

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();  // from here on, closes the video subsystem again
    // Gamepads are optional: without the subsystem the game plays with keyboard, mouse and touch.
    impl->gamepads = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (invisibleDriverNotAskedFor(error)) return nullptr;
    const int rasterizerThreads = chooseRasterizerThreads();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    impl->window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                         options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window) {
        error = std::string("cannot create the window: ") + SDL_GetError();
        return nullptr;
    }
    setKeyNamer(layoutKeyName);
    impl->ownFullScreen = !displayHonoursFullScreen(impl->window);
    if (impl->ownFullScreen)
        log::info("window: no window manager; full screen is a borderless window the size of the display");
    if (options.fullscreen) impl->setFullscreen(true);
    setWindowIcon(impl->window, options.icon);
    impl->context = SDL_GL_CreateContext(impl->window);
    if (!impl->context) {
        error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    // Vsync keeps frames whole on the screen; the game's frame rate is the frame pacer's, not this.
    if (SDL_GL_SetSwapInterval(options.vsync ? 1 : 0) != 0) log::info("window: no vsync here");
    impl->gyro.open();
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    log::info(std::string("window: OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) +
              " on " + renderer);
    if (renderer.find("llvmpipe") != std::string::npos) {
        if (rasterizerThreads < 0)
            log::info(std::string("window: the software rasterizer uses LP_NUM_THREADS=") +
                      std::getenv("LP_NUM_THREADS") + " as set");
        else
            log::info("window: the software rasterizer draws with " +
                      (rasterizerThreads == 0 ? std::string("the main thread alone")
                                              : std::to_string(rasterizerThreads) + " threads") +
                      " (LP_NUM_THREADS=" + std::to_string(rasterizerThreads) + "; set it to choose)");
    }
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

glm::ivec2 Window::drawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    return {w, h};
}

void Window::swap() {
    SDL_GL_SwapWindow(impl_->window);
}

void Window::Impl::setFullscreen(bool on) {
    fullscreen = on;
    if (!ownFullScreen) {
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    if (on) {
        SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
        SDL_GetWindowSize(window, &windowed.w, &windowed.h);
        SDL_Rect display{};
        if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &display) != 0) return;
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, display.x, display.y);
        SDL_SetWindowSize(window, display.w, display.h);
    } else if (windowed.w > 0) {
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed.w, windowed.h);
        SDL_SetWindowPosition(window, windowed.x, windowed.y);
    }
}

void Window::toggleFullscreen() {
    impl_->setFullscreen(!impl_->fullscreen);
    log::info(impl_->fullscreen ? "window: full screen" : "window: back in its frame");
}

bool Window::fullscreen() const {
    return impl_->fullscreen;
}

namespace {

// A key that types a character (a letter, a digit, the space bar): while a text field has the focus
// it is text, not a move. Keys that type nothing have codes beyond the characters'.
bool typesText(const SDL_Keysym& key) {
    return (key.sym & SDLK_SCANCODE_MASK) == 0 && key.sym >= SDLK_SPACE && key.sym != SDLK_DELETE;
}

// Pads and keys play what the player bound (platform/input/key_bindings.h). Keys count by their
// place on the keyboard, not the letter printed on them: the game's W, A, S and D are the cluster
// left of the arrows on any layout (Z, Q, S and D on a French keyboard).
bool mapPadButton(std::uint8_t button, Key& key) {
    const std::optional<Key> k = keyBindings().padKeyFor(button);
    if (k) key = *k;
    return k.has_value();
}

bool mapKey(SDL_Scancode code, Key& key) {
    const std::optional<Key> k = keyBindings().keyFor(static_cast<int>(code));
    if (k) key = *k;
    return k.has_value();
}

constexpr int mouseFinger = 0;
constexpr int touchFingerBase = 1;
// The mouse a script's presses come from, told apart from the player's own (SDL numbers real mice
// from 0, and its touch mouse is SDL_TOUCH_MOUSEID).
constexpr Uint32 scriptedMouse = 0x4B56;

// Events of the player's devices: keys, text, pads, touches and a mouse that is not the script's.
bool fromPlayer(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return e.button.which != scriptedMouse;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEWHEEL:
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING:
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            return true;
        default:
            return false;
    }
}

}  // namespace

WindowEvents Window::poll(Input& input) {
    WindowEvents events;
    const glm::ivec2 drawable = drawableSize();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    const glm::vec2 toPixels = ww > 0 && wh > 0 ? glm::vec2(drawable) / glm::vec2(ww, wh) : glm::vec2(1.0f);
    // A minimised window has no size; the game keeps the last one rather than divide by zero.
    if (drawable.x > 0 && drawable.y > 0) input.setScreenSize(glm::vec2(drawable));
    // Window coordinates run down from the top; the game's run up from the bottom.
    auto fromMouse = [&](int x, int y) {
        return glm::vec2(static_cast<float>(x) * toPixels.x,
                         static_cast<float>(drawable.y) - static_cast<float>(y) * toPixels.y);
    };
    // The platform's text input (and its input method) is on only while a text field has the focus.
    if (input.textInputWanted != (SDL_IsTextInputActive() == SDL_TRUE)) {
        if (input.textInputWanted)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
        input.setComposition({});
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (!impl_->playerInput && fromPlayer(e)) continue;
        switch (e.type) {
            case SDL_TEXTINPUT:
                input.typeText(e.text.text);
                input.setComposition({});
                break;
            case SDL_TEXTEDITING:
                input.setComposition(e.edit.text);
                break;
            case SDL_QUIT:
                events.quit = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) events.resized = true;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                    e.window.event == SDL_WINDOWEVENT_MINIMIZED)
                    events.focusLost = true;
                break;
            case SDL_CONTROLLERDEVICEADDED:
                // A pad plays the game; one with a gyroscope may also steer the garage's view.
                impl_->gyro.tryController(e.cdevice.which);
                if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which))
                    impl_->controllers.push_back(c);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                impl_->gyro.lost(e.cdevice.which);
                for (auto it = impl_->controllers.begin(); it != impl_->controllers.end(); ++it) {
                    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) != e.cdevice.which)
                        continue;
                    SDL_GameControllerClose(*it);
                    impl_->controllers.erase(it);
                    break;
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                if (e.type == SDL_CONTROLLERBUTTONDOWN) input.padButtonPress(e.cbutton.button);
                Key key;
                if (!mapPadButton(e.cbutton.button, key)) break;
                if (e.type == SDL_CONTROLLERBUTTONDOWN)
                    input.keyPress(key);
                else
                    input.keyRelease(key);
                break;
            }
            case SDL_CONTROLLERAXISMOTION: {
                // The stick acts as the d-pad: past half-way it presses, back under a third it lets go.
                const bool horizontal = e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
                if (!horizontal && e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) break;
                const float v = static_cast<float>(e.caxis.value) / 32767.0f;
                int& held = horizontal ? impl_->stickX : impl_->stickY;
                const int now = v > 0.5f ? 1 : v < -0.5f ? -1 : std::abs(v) < 0.33f ? 0 : held;
                if (now == held) break;
                // SDL's y axis points down: a stick pushed up is negative.
                const Key negative = horizontal ? Key::PadLeft : Key::PadUp;
                const Key positive = horizontal ? Key::PadRight : Key::PadDown;
                if (held != 0) input.keyRelease(held < 0 ? negative : positive);
                if (now != 0) input.keyPress(now < 0 ? negative : positive);
                held = now;
                break;
            }
            case SDL_KEYDOWN: {
                if (!e.key.repeat) input.physicalKeyPress(static_cast<int>(e.key.keysym.scancode));
                Key key;
                const bool mapped = mapKey(e.key.keysym.scancode, key);
                // While a text field has the focus, the keys that type are text, not moves, and a
                // held Backspace keeps deleting.
                if (mapped && input.textInputWanted && typesText(e.key.keysym)) break;
                if (e.key.repeat) {
                    if (mapped && key == Key::Backspace && input.textInputWanted) {
                        input.keyRelease(key);
                        input.keyPress(key);
                    }
                    break;
                }
                if (e.key.keysym.scancode == SDL_SCANCODE_F11) toggleFullscreen();
                if (mapped) input.keyPress(key);
                break;
            }
            case SDL_KEYUP: {
                Key key;
                if (mapKey(e.key.keysym.scancode, key)) input.keyRelease(key);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) break;
                impl_->mouseDown = true;
                input.touchDown(mouseFinger, fromMouse(e.button.x, e.button.y));
                events.pointer.push_back({true, fromMouse(e.button.x, e.button.y)});
                break;
            case SDL_MOUSEWHEEL:
                input.addScroll(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY
                                                                            : e.wheel.preciseY);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                events.pointerPosition = fromMouse(e.motion.x, e.motion.y);
                if (impl_->mouseDown) input.touchMove(mouseFinger, fromMouse(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) break;
                impl_->mouseDown = false;
                input.touchMove(mouseFinger, fromMouse(e.button.x, e.button.y));
                input.touchUp(mouseFinger);
                events.pointer.push_back({false, fromMouse(e.button.x, e.button.y)});
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                const glm::vec2 p(e.tfinger.x * static_cast<float>(drawable.x),
                                  (1.0f - e.tfinger.y) * static_cast<float>(drawable.y));
                const int id = touchFingerBase + static_cast<int>(e.tfinger.fingerId % 1000);
                if (e.type == SDL_FINGERDOWN) {
                    input.touchDown(id, p);
                    events.pointer.push_back({true, p});
                } else if (e.type == SDL_FINGERMOTION) {
                    input.touchMove(id, p);
                } else {
                    input.touchUp(id);
                    events.pointer.push_back({false, p});
                }
                break;
            }
            default:
                break;
        }
    }
    // The input model counts in degrees per second.
    const std::optional<glm::vec3> rate = impl_->gyro.rate();
    input.setGyro(rate ? std::optional<glm::vec3>(glm::degrees(*rate)) : std::nullopt);
    int mx = 0, my = 0;
    const Uint32 buttons = SDL_GetMouseState(&mx, &my);
    events.pointerPosition = fromMouse(mx, my);
    events.pointerHeld = (buttons & SDL_BUTTON_LMASK) != 0;
    return events;
}

void Window::setPlayerInput(bool on) {
    impl_->playerInput = on;
}

bool Window::pushMouseButton(bool down, glm::vec2 pixel) {
    const glm::ivec2 drawable = drawableSize();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(impl_->window, &ww, &wh);
    if (drawable.x <= 0 || drawable.y <= 0 || ww <= 0 || wh <= 0) return false;
    // The inverse of poll's: pixels up from the bottom to window coordinates down from the top.
    const glm::vec2 toWindow = glm::vec2(ww, wh) / glm::vec2(drawable);
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(impl_->window);
    e.button.which = scriptedMouse;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(std::floor(pixel.x * toWindow.x));
    e.button.y = static_cast<Sint32>(std::floor((static_cast<float>(drawable.y) - pixel.y) * toWindow.y));
    return SDL_PushEvent(&e) == 1;
}

std::vector<std::uint8_t> Window::readPixels(glm::ivec2& size) const {
    size = drawableSize();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size.x) * size.y * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL rows run from the bottom; images from the top.
    const std::size_t row = static_cast<std::size_t>(size.x) * 4;
    std::vector<std::uint8_t> line(row);
    for (int y = 0; y < size.y / 2; ++y) {
        std::uint8_t* a = rgba.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* b = rgba.data() + static_cast<std::size_t>(size.y - 1 - y) * row;
        std::memcpy(line.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, line.data(), row);
    }
    return rgba;
}

bool Window::writeScreenshot(const std::filesystem::path& file, std::string& error) const {
    glm::ivec2 size;
    const auto rgba = readPixels(size);
    return writePng(file, rgba, size, error);
}

}  // namespace kv
