#pragma once
// Editing a scene file's JSON in a test: finding an object by name and setting a component's field, so
// a test can make a shipped file bad in one way.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kv::test {

inline nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

inline void writeJson(const std::filesystem::path& file, const nlohmann::json& doc) {
    std::ofstream(file, std::ios::trunc) << doc.dump(2);
}

// The first object of `list` (and their children, depth first) named `name`, or null.
inline nlohmann::json* findSceneObject(nlohmann::json& list, const std::string& name) {
    for (nlohmann::json& o : list) {
        if (o.value("name", "") == name) return &o;
        if (o.contains("children"))
            if (nlohmann::json* found = findSceneObject(o["children"], name)) return found;
    }
    return nullptr;
}

// An edit that sets `field` of each `type` component on the object `name` of a scene file.
inline std::function<void(nlohmann::json&)> setSceneField(std::string name, std::string type,
                                                          std::string field, nlohmann::json value) {
    return [=](nlohmann::json& doc) {
        nlohmann::json* o = findSceneObject(doc["objects"], name);
        ASSERT_TRUE(o) << name;
        for (nlohmann::json& c : (*o)["components"])
            if (c["type"] == type) c[field] = value;
    };
}

}  // namespace kv::test
