#pragma once
// Whether something on the display carries out a window's full-screen request.
//
// On X11 full screen is a request to the window manager; a display without one (a kiosk session, a
// bare X server) ignores it while SDL records the window as full screen, so the game would draw a
// display-sized frame into a window that stayed at its own size. Such a window is made full screen by
// the game itself instead: borderless, at the display's place and size.
struct SDL_Window;

namespace kv {

// True unless the window is on X11 and no window manager announces itself there.
bool displayHonoursFullScreen(SDL_Window* window);

}  // namespace kv
