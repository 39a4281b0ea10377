#include "platform/core/assets.h"

#include <cassert>
#include <cstdlib>

#ifndef KORVELA_ASSET_DIR
#error "KORVELA_ASSET_DIR must name the assets folder (the build defines it for everything using kvplatform)"
#endif

namespace kv {

std::filesystem::path assetDir() {
    const char* override = std::getenv("KORVELA_ASSETS");
    if (override != nullptr && *override != '\0') return std::filesystem::path(override);
    return std::filesystem::path(KORVELA_ASSET_DIR);
}

std::filesystem::path assetPath(std::string_view relative) {
    // Asset names come from the game's code, never from outside input; an absolute one would silently
    // ignore the assets folder, so it is a programmer error.
    assert(!std::filesystem::path(relative).is_absolute());
    return assetDir() / std::filesystem::path(relative);
}

}  // namespace kv
