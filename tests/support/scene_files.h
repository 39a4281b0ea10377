#pragma once
// Helpers for tests that change the shipped scene files: where the build's assets are, and how to read
// a file and find an object in it.
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace kv::test {

// The assets folder beside the game binary, which the build fills from assets/.
inline std::filesystem::path shippedAssets() {
    return std::filesystem::path(KORVELA_BINARY).parent_path() / "assets";
}

inline nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

// The first object of `list` (and their children, depth first) named `name`.
inline nlohmann::json* findObject(nlohmann::json& list, const std::string& name) {
    for (nlohmann::json& o : list) {
        if (o.value("name", "") == name) return &o;
        if (o.contains("children"))
            if (nlohmann::json* found = findObject(o["children"], name)) return found;
    }
    return nullptr;
}

}  // namespace kv::test
