#include "platform/window/window_manager.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/core/shared_library.h"

namespace kv {

namespace {

// Xlib is already loaded by SDL's X11 driver; the game does not link it, so a headless run or another
// video driver never needs it.
struct Xlib {
    decltype(&::XInternAtom) internAtom = nullptr;
    decltype(&::XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&::XFree) free = nullptr;
    decltype(&::XDefaultRootWindow) defaultRootWindow = nullptr;
    SharedLibrary library{"libX11.so.6"};
    Xlib() {
        library.bind(internAtom, "XInternAtom");
        library.bind(getWindowProperty, "XGetWindowProperty");
        library.bind(free, "XFree");
        library.bind(defaultRootWindow, "XDefaultRootWindow");
    }
};

}  // namespace

bool displayHonoursFullScreen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    static const Xlib* xlib = new Xlib;       // kept, as the library stays loaded
    if (xlib->library.failed()) return true;  // cannot tell: leave it to SDL as before
    Display* display = info.info.x11.display;
    // A window manager that follows the desktop's conventions names its own window on the root
    // window under this atom; without the atom nobody ever did.
    const Atom check = xlib->internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = xlib->getWindowProperty(display, xlib->defaultRootWindow(display), check, 0, 1, False,
                                               XA_WINDOW, &type, &format, &count, &remaining, &data);
    const bool announced = status == Success && type == XA_WINDOW && count == 1;
    if (data) xlib->free(data);
    return announced;
}

}  // namespace kv
