/*
 * Gives the engine's state as JSON. dumpState gathers the settings, the paused flag and the best
 * distance with or without a scene; with one, it adds the scene's identity, the sections
 * addSceneState writes and the UI focus. Session::endFrame then puts the frame number into that
 * result. describeObjects stands apart and walks one scene's objects and their components.
 */
#include "app/state_dump.h"

#include "platform/core/component_fields.h"
#include "platform/store/settings_store.h"
#include "platform/ui/ui_navigation.h"
#include "run/run_result.h"
#include "scenes/scenes.h"

namespace kv {

nlohmann::json dumpState(Engine& engine) {
    nlohmann::json dump = nlohmann::json::object();
    // Made an object up front, so a store without entries dumps as {} and not as null.
    nlohmann::json store = nlohmann::json::object();
    for (const SettingEntry& e : settings().entries()) {
        switch (e.type) {
            case SettingType::Int:
                store[e.key] = {{"type", "int"}, {"value", e.intValue}};
                break;
            case SettingType::Float:
                store[e.key] = {{"type", "float"}, {"value", e.floatValue}};
                break;
            case SettingType::String:
                store[e.key] = {{"type", "string"}, {"value", e.stringValue}};
                break;
        }
    }
    dump["settings"] = std::move(store);
    dump["paused"] = engine.paused();
    dump["bestDistance"] = bestDistance.get();
    if (engine.hasScene()) {
        Scene& scene = engine.scene();
        dump["scene"] = {{"index", scene.buildIndex()}, {"name", scene.name()}};
        // Gets the whole document, so what it adds stands beside the keys set above.
        addSceneState(scene, dump);
        const UiFocus focus = uiFocus(scene);
        // No modal or no focus comes as an empty name and is dumped as null.
        auto nameOrNull = [](const std::string& n) {
            return n.empty() ? nlohmann::json(nullptr) : nlohmann::json(n);
        };
        dump["ui"] = {{"modal", nameOrNull(focus.modal)}, {"focused", nameOrNull(focus.focused)}};
    }
    return dump;
}

nlohmann::json describeObjects(const Scene& scene) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& o : scene.objects()) {
        // Objects already marked for destruction can still be in the scene's list.
        if (o->destroying()) continue;
        nlohmann::json components = nlohmann::json::array();
        for (const auto& c : o->components()) {
            nlohmann::json d = describeComponent(*c);
            components.push_back(d.is_null() ? nlohmann::json{{"type", fields_detail::className(typeid(*c))}}
                                             : d);
        }
        list.push_back(
            {{"path", objectPath(*o)}, {"active", o->activeSelf()}, {"components", std::move(components)}});
    }
    return list;
}

}  // namespace kv
