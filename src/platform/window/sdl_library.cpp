// SDL and SDL_ttf, opened when the game first asks for a window, a sound card or a font.
//
// Linked at start, the two libraries and the fifty-odd they bring in (sound servers, X11, Wayland,
// codecs, font shaping) were most of what the dynamic linker did before main(), and a headless run
// uses none of them. So the game does not link them: this file defines the functions of theirs that
// the game calls, with the signatures their headers declare (the compiler checks that), and each
// one forwards to the library's own, looked up once when the first of them is called.
//
// If a library cannot be opened, or lacks a function the game calls, SDL_InitSubSystem and TTF_Init
// fail and SDL_GetError says why, so the window, the sound or the fonts report it as any other
// failure to start. The other functions are only reached after a successful start.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <SDL2/SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/core/shared_library.h"
#include "platform/window/sdl_library.h"

// Every function the game calls: library, return type, name, parameters, arguments.
#define KV_SDL_FUNCTIONS(X)                                                                              \
    X(sdl, void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))                                   \
    X(sdl, SDL_Surface*, SDL_ConvertSurfaceFormat, (SDL_Surface * src, Uint32 format, Uint32 flags),     \
      (src, format, flags))                                                                              \
    X(sdl, SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,                                            \
      (void* pixels, int w, int h, int depth, int pitch, Uint32 format), (pixels, w, h, depth, pitch, format)) \
    X(sdl, SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags), \
      (title, x, y, w, h, flags))                                                                        \
    X(sdl, void, SDL_DestroyWindow, (SDL_Window * window), (window))                                     \
    X(sdl, void, SDL_FreeSurface, (SDL_Surface * surface), (surface))                                    \
    X(sdl, SDL_GLContext, SDL_GL_CreateContext, (SDL_Window * window), (window))                         \
    X(sdl, void, SDL_GL_DeleteContext, (SDL_GLContext context), (context))                               \
    X(sdl, void, SDL_GL_GetDrawableSize, (SDL_Window * window, int* w, int* h), (window, w, h))          \
    X(sdl, int, SDL_GL_SetAttribute, (SDL_GLattr attr, int value), (attr, value))                        \
    X(sdl, int, SDL_GL_SetSwapInterval, (int interval), (interval))                                      \
    X(sdl, void, SDL_GL_SwapWindow, (SDL_Window * window), (window))                                     \
    X(sdl, void, SDL_GameControllerClose, (SDL_GameController * pad), (pad))                             \
    X(sdl, SDL_Joystick*, SDL_GameControllerGetJoystick, (SDL_GameController * pad), (pad))              \
    X(sdl, int, SDL_GameControllerGetSensorData,                                                         \
      (SDL_GameController * pad, SDL_SensorType type, float* data, int count), (pad, type, data, count)) \
    X(sdl, SDL_bool, SDL_GameControllerHasSensor, (SDL_GameController * pad, SDL_SensorType type),       \
      (pad, type))                                                                                       \
    X(sdl, const char*, SDL_GameControllerName, (SDL_GameController * pad), (pad))                       \
    X(sdl, SDL_GameController*, SDL_GameControllerOpen, (int index), (index))                            \
    X(sdl, int, SDL_GameControllerSetSensorEnabled,                                                      \
      (SDL_GameController * pad, SDL_SensorType type, SDL_bool enabled), (pad, type, enabled))           \
    X(sdl, const char*, SDL_GetCurrentAudioDriver, (void), ())                                           \
    X(sdl, const char*, SDL_GetCurrentVideoDriver, (void), ())                                           \
    X(sdl, int, SDL_GetDesktopDisplayMode, (int display, SDL_DisplayMode* mode), (display, mode))        \
    X(sdl, SDL_Keycode, SDL_GetKeyFromScancode, (SDL_Scancode scancode), (scancode))                      \
    X(sdl, const char*, SDL_GetKeyName, (SDL_Keycode key), (key))                                        \
    X(sdl, int, SDL_GetDisplayBounds, (int display, SDL_Rect* rect), (display, rect))                    \
    X(sdl, Uint32, SDL_GetMouseState, (int* x, int* y), (x, y))                                          \
    X(sdl, Uint32, SDL_GetWindowID, (SDL_Window * window), (window))                                     \
    X(sdl, int, SDL_GetWindowDisplayIndex, (SDL_Window * window), (window))                              \
    X(sdl, void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))               \
    X(sdl, void, SDL_GetWindowPosition, (SDL_Window * window, int* x, int* y), (window, x, y))           \
    X(sdl, SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo * info), (window, info))   \
    X(sdl, SDL_bool, SDL_IsGameController, (int index), (index))                                         \
    X(sdl, SDL_bool, SDL_IsTextInputActive, (void), ())                                                  \
    X(sdl, SDL_JoystickID, SDL_JoystickInstanceID, (SDL_Joystick * joystick), (joystick))                \
    X(sdl, int, SDL_LockSurface, (SDL_Surface * surface), (surface))                                     \
    X(sdl, int, SDL_NumJoysticks, (void), ())                                                            \
    X(sdl, int, SDL_NumSensors, (void), ())                                                              \
    X(sdl, SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                       \
      (const char* device, int capture, const SDL_AudioSpec* want, SDL_AudioSpec* have, int changes),    \
      (device, capture, want, have, changes))                                                            \
    X(sdl, void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause), (dev, pause))                 \
    X(sdl, int, SDL_PollEvent, (SDL_Event * event), (event))                                             \
    X(sdl, int, SDL_PushEvent, (SDL_Event * event), (event))                                             \
    X(sdl, SDL_RWops*, SDL_RWFromConstMem, (const void* mem, int size), (mem, size))                     \
    X(sdl, void, SDL_SensorClose, (SDL_Sensor * sensor), (sensor))                                       \
    X(sdl, int, SDL_SensorGetData, (SDL_Sensor * sensor, float* data, int count), (sensor, data, count)) \
    X(sdl, SDL_SensorType, SDL_SensorGetDeviceType, (int index), (index))                                \
    X(sdl, const char*, SDL_SensorGetName, (SDL_Sensor * sensor), (sensor))                              \
    X(sdl, SDL_Sensor*, SDL_SensorOpen, (int index), (index))                                            \
    X(sdl, int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags))           \
    X(sdl, void, SDL_SetWindowBordered, (SDL_Window * window, SDL_bool bordered), (window, bordered))     \
    X(sdl, void, SDL_SetWindowIcon, (SDL_Window * window, SDL_Surface * icon), (window, icon))            \
    X(sdl, void, SDL_SetWindowPosition, (SDL_Window * window, int x, int y), (window, x, y))             \
    X(sdl, void, SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h))                 \
    X(sdl, void, SDL_StartTextInput, (void), ())                                                         \
    X(sdl, void, SDL_StopTextInput, (void), ())                                                          \
    X(sdl, void, SDL_UnlockSurface, (SDL_Surface * surface), (surface))                                  \
    X(sdl, char*, SDL_getenv, (const char* name), (name))                                                \
    X(sdl, int, SDL_strncasecmp, (const char* a, const char* b, size_t n), (a, b, n))                    \
    X(ttf, void, TTF_CloseFont, (TTF_Font * font), (font))                                               \
    X(ttf, int, TTF_FontHeight, (const TTF_Font* font), (font))                                          \
    X(ttf, int, TTF_FontLineSkip, (const TTF_Font* font), (font))                                        \
    X(ttf, int, TTF_GetFontKerningSizeGlyphs32, (TTF_Font * font, Uint32 previous, Uint32 ch),           \
      (font, previous, ch))                                                                              \
    X(ttf, int, TTF_GlyphIsProvided32, (TTF_Font * font, Uint32 ch), (font, ch))                         \
    X(ttf, int, TTF_GlyphMetrics32,                                                                      \
      (TTF_Font * font, Uint32 ch, int* minx, int* maxx, int* miny, int* maxy, int* advance),            \
      (font, ch, minx, maxx, miny, maxy, advance))                                                       \
    X(ttf, TTF_Font*, TTF_OpenFontRW, (SDL_RWops * src, int freesrc, int size), (src, freesrc, size))    \
    X(ttf, SDL_Surface*, TTF_RenderGlyph32_Blended, (TTF_Font * font, Uint32 ch, SDL_Color colour),      \
      (font, ch, colour))                                                                                \
    X(ttf, void, TTF_SetFontHinting, (TTF_Font * font, int hinting), (font, hinting))

// Those that start and stop the libraries, and the error text, which must work even when a library
// could not be opened.
#define KV_SDL_START_FUNCTIONS(X)                         \
    X(sdl, int, SDL_InitSubSystem, (Uint32 flags), ())    \
    X(sdl, void, SDL_QuitSubSystem, (Uint32 flags), ())   \
    X(sdl, const char*, SDL_GetError, (void), ())         \
    X(sdl, int, SDL_SetError, (const char* fmt, ...), ()) \
    X(ttf, int, TTF_Init, (void), ())                     \
    X(ttf, void, TTF_Quit, (void), ())

namespace {

// The versioned names of the libraries the game is built against (Debian's libsdl2 and libsdl2-ttf).
constexpr const char* sdlSoname = "libSDL2-2.0.so.0";
constexpr const char* ttfSoname = "libSDL2_ttf-2.0.so.0";

struct Libraries {
#define KV_SDL_SLOT(lib, ret, name, params, args) decltype(&::name) name = nullptr;
    KV_SDL_FUNCTIONS(KV_SDL_SLOT)
    KV_SDL_START_FUNCTIONS(KV_SDL_SLOT)
#undef KV_SDL_SLOT
    bool sdlUsable = false, ttfUsable = false;
    std::string sdlError, ttfError;
    // Never closed, as this whole object is never destroyed: SDL's own threads (sound, events) may
    // run until the process ends.
    std::unique_ptr<kv::SharedLibrary> sdlLibrary, ttfLibrary;

    Libraries() {
        sdlLibrary = std::make_unique<kv::SharedLibrary>(sdlSoname);
        kv::SharedLibrary* sdl = sdlLibrary.get();
        if (!sdl->failed()) ttfLibrary = std::make_unique<kv::SharedLibrary>(ttfSoname);
        kv::SharedLibrary* ttf = ttfLibrary.get();
#define KV_SDL_BIND(lib, ret, name, params, args) \
    if (lib) lib->bind(name, #name);
        KV_SDL_FUNCTIONS(KV_SDL_BIND)
        KV_SDL_START_FUNCTIONS(KV_SDL_BIND)
#undef KV_SDL_BIND
        sdlUsable = !sdl->failed();
        if (!sdlUsable) sdlError = std::string(sdlSoname) + ": " + sdl->error();
        ttfUsable = sdlUsable && !ttf->failed();
        if (sdlUsable && !ttfUsable) ttfError = std::string(ttfSoname) + ": " + ttf->error();
    }
};

const Libraries& libraries() {
    static const Libraries* loaded = new Libraries;
    return *loaded;
}

// Only a bug gets here: every caller starts the library first and stops if that failed.
[[noreturn]] void unusable(const char* name, const std::string& why) {
    std::fprintf(stderr, "korvela: %s called, but the library is not usable: %s\n", name, why.c_str());
    std::abort();
}

}  // namespace

void kv::openSdlLibraries() {
    libraries();
}

#define KV_SDL_FORWARD(lib, ret, name, params, args)                  \
    extern "C" ret name params {                                      \
        const Libraries& l = libraries();                             \
        if (!l.lib##Usable) unusable(#name, l.sdlError + l.ttfError); \
        return l.name args;                                           \
    }
KV_SDL_FUNCTIONS(KV_SDL_FORWARD)
#undef KV_SDL_FORWARD

extern "C" int SDL_InitSubSystem(Uint32 flags) {
    const Libraries& l = libraries();
    return l.sdlUsable ? l.SDL_InitSubSystem(flags) : -1;
}

extern "C" void SDL_QuitSubSystem(Uint32 flags) {
    const Libraries& l = libraries();
    if (l.sdlUsable) l.SDL_QuitSubSystem(flags);
}

extern "C" const char* SDL_GetError(void) {
    const Libraries& l = libraries();
    return l.sdlUsable ? l.SDL_GetError() : l.sdlError.c_str();
}

extern "C" int TTF_Init(void) {
    const Libraries& l = libraries();
    if (l.ttfUsable) return l.TTF_Init();
    // TTF_GetError is SDL_GetError: with SDL there, the reason goes into SDL's error text.
    if (l.sdlUsable) l.SDL_SetError("%s", l.ttfError.c_str());
    return -1;
}

extern "C" void TTF_Quit(void) {
    const Libraries& l = libraries();
    if (l.ttfUsable) l.TTF_Quit();
}
