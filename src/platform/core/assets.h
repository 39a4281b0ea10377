#pragma once
// Where the game's files (data assets, shaders, fonts, sounds) are found.
#include <filesystem>
#include <string_view>

namespace kv {

// The assets folder, the first of:
//  1. the folder given to setAssetDir (the command line's --assets);
//  2. the environment variable KORVELA_ASSETS, when it is set and not empty;
//  3. "assets" beside the running binary (the build tree, where the build copies it);
//  4. "<data root>/korvela/assets" seen from the binary's folder ("../share/korvela/assets" from
//     <prefix>/games or <prefix>/bin: an installed game, also one unpacked under another root);
//  5. the same folder as compiled in for the install prefix (a binary copied elsewhere).
// Of 3 to 5 the first that exists; when none does, 3, so a missing file is reported where the game
// looked first. Nothing here points into the source tree: a moved or installed game finds its own files.
// Read on every call, so a test can point it elsewhere for a while.
std::filesystem::path assetDir();

// Sets the folder that wins over every other place; an empty path takes the setting back.
void setAssetDir(std::filesystem::path dir);

// A file inside the assets folder; `relative` is written by the game, e.g. "data/vehicle_base_stats.json".
std::filesystem::path assetPath(std::string_view relative);

// The folder of the running binary (empty if the system does not say).
std::filesystem::path binaryDir();

}  // namespace kv
