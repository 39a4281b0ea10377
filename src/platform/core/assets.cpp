/*
 * Picks the assets folder from an explicit choice, the environment or places reckoned from the
 * binary and the install prefix, and joins asset names to it. The only state kept is the folder
 * that was set.
 */
#include "platform/core/assets.h"

#include <cassert>
#include <cstdlib>
#include <system_error>

#include "build_info.h"

namespace kv {
namespace {

std::filesystem::path& chosenDir() {
    static std::filesystem::path dir;
    return dir;
}

}  // namespace

std::filesystem::path binaryDir() {
    std::error_code ec;
    // On Linux this link names the running binary. If it can't be read the result is empty, and
    // the paths built on it become relative to the working directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

std::filesystem::path assetDir() {
    if (!chosenDir().empty()) return chosenDir();
    const char* fromEnvironment = std::getenv("KORVELA_ASSETS");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return std::filesystem::path(fromEnvironment);
    const std::filesystem::path bin = binaryDir();
    const std::filesystem::path beside = bin / "assets";
    // With an error code passed in, a folder that can't be examined counts as absent instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(beside, ec)) return beside;
    // Folds ".." as text, without touching the disk: "/usr/games/../share" becomes "/usr/share".
    const std::filesystem::path fromBinary =
        (bin / KORVELA_DATA_ROOT_FROM_BINARY / "korvela" / "assets").lexically_normal();
    if (std::filesystem::is_directory(fromBinary, ec)) return fromBinary;
    const std::filesystem::path installed =
        std::filesystem::path(KORVELA_INSTALLED_DATA_ROOT) / "korvela" / "assets";
    if (std::filesystem::is_directory(installed, ec)) return installed;
    return beside;
}

void setAssetDir(std::filesystem::path dir) {
    chosenDir() = std::move(dir);
}

std::filesystem::path assetPath(std::string_view relative) {
    // Asset names come from the game's code, never from outside input; an absolute one would silently
    // ignore the assets folder, so it is a programmer error.
    assert(!std::filesystem::path(relative).is_absolute());
    return assetDir() / std::filesystem::path(relative);
}

}  // namespace kv
