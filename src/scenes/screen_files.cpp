/*
 * Gets a screen's objects from its file or, failing that, from code. The file is first loaded into
 * a throwaway scene and checked for the parts the caller lists; only when all are there is it
 * loaded again into the real scene. Both ways end in a LoadedScene, so the caller needn't know
 * which was taken.
 */
#include "scenes/screen_files.h"

#include <algorithm>

#include "platform/core/component_fields.h"
#include "platform/core/log.h"

namespace kv {

namespace {

// Matches by the name in the component's field table; a component without a table never matches.
bool hasComponent(const GameObject& object, const std::string& component) {
    return std::any_of(object.components().begin(), object.components().end(), [&](const auto& c) {
        const ComponentClass* table = componentClassOf(*c);
        return table && table->name == component;
    });
}

// Whether the file makes every part the code uses. It is made in a scene of its own that is thrown
// away, so a file without them leaves nothing behind in the real one.
bool hasParts(Scene& scene, const std::filesystem::path& file, const std::string& fallback,
              const std::vector<ScreenPart>& parts) {
    Scene trial(scene.engine(), scene.buildIndex(), scene.name());
    const std::optional<LoadedScene> loaded = loadSceneFile(trial, file, fallback);
    if (!loaded) return false;
    bool complete = true;
    // The loop goes on after a missing part, so one attempt logs them all.
    for (const ScreenPart& part : parts) {
        const GameObject* object = loaded->find(part.path);
        if (object && (part.component.empty() || hasComponent(*object, part.component))) continue;
        complete = false;
        log::warning(file.string() + ": object \"" + part.path + "\"" +
                     (object ? ": no component " + part.component + ", which the game uses there"
                             : ": missing, and the game uses it") +
                     "; " + fallback);
    }
    return complete;
}

}  // namespace

LoadedScene loadScreens(Scene& scene, std::string_view name, const std::string& fallback,
                        const std::vector<ScreenPart>& parts,
                        const std::function<void(Scene&)>& buildInCode) {
    const std::filesystem::path file = sceneFilePath(name);
    // Should the second load come back empty, the built-in objects are used as well.
    if (hasParts(scene, file, fallback, parts))
        if (std::optional<LoadedScene> loaded = loadSceneFile(scene, file, fallback))
            return std::move(*loaded);
    // Objects from this index on count as new: with 3 before and 5 after, indices 3 and 4. So
    // buildInCode must only append; the new ones without a parent become the roots.
    const std::size_t before = scene.objects().size();
    buildInCode(scene);
    std::vector<GameObject*> roots;
    for (std::size_t i = before; i < scene.objects().size(); ++i)
        if (GameObject* o = scene.objects()[i].get(); !o->parent()) roots.push_back(o);
    return LoadedScene(file, std::move(roots));
}

}  // namespace kv
