#pragma once
// SDL and SDL_ttf are not linked: they open when the game first calls one of their functions
// (sdl_library.cpp), so a headless run never loads them and the fifty-odd libraries they bring.

namespace kv {

// Opens them now, if they are not yet open. A game about to open a window does this before other
// threads start loading libraries: two threads loading libraries at once take turns.
void openSdlLibraries();

}  // namespace kv
