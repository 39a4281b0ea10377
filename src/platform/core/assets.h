#pragma once
// Where the game's files (data assets, shaders, fonts, sounds) are found.
#include <filesystem>
#include <string_view>

namespace kv {

// The assets folder: the folder named by the environment variable KORVELA_ASSETS when it is set and not
// empty (an installed game lives far from its source tree), otherwise the source tree's assets folder
// fixed at build time. Read on every call, so a test can point it elsewhere for a while.
std::filesystem::path assetDir();

// A file inside the assets folder; `relative` is written by the game, e.g. "data/vehicle_base_stats.json".
std::filesystem::path assetPath(std::string_view relative);

}  // namespace kv
