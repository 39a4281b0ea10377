/*
 * Keeps run-time pictures in one map by name and stamps every write with a fresh version number.
 */
#include "platform/ui/pictures.h"

#include <cassert>
#include <map>

namespace kv {
namespace {

std::map<std::string, Picture, std::less<>>& pictures() {
    static std::map<std::string, Picture, std::less<>> all;
    return all;
}

// Shared by all names, so a picture removed and set again still gets a new version.
std::uint64_t nextVersion = 1;

}  // namespace

void setPicture(const std::string& name, int width, int height, std::vector<std::uint8_t> rgba) {
    assert(width > 0 && height > 0 && rgba.size() == static_cast<std::size_t>(width) * height * 4);
    Picture& p = pictures()[name];
    p.width = width;
    p.height = height;
    p.rgba = std::move(rgba);
    p.version = nextVersion++;
}

void removePicture(const std::string& name) {
    pictures().erase(name);
}

const Picture* findPicture(const std::string& name) {
    auto it = pictures().find(name);
    // Map nodes stay put: the pointer holds until this name is removed.
    return it == pictures().end() ? nullptr : &it->second;
}

}  // namespace kv
