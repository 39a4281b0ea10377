/*
 * Loads the extra scene files that name a scene and tags each top object they make with its file
 * name, which the dump later uses to group objects by file.
 */
#include "scenes/added_screens.h"

#include "platform/core/assets.h"
#include "platform/core/component_fields.h"
#include "platform/core/scene_file.h"

namespace kv {
namespace {

// Marks a top object an added file made, so the dump can find it again.
class AddedScreen : public ComponentOf<AddedScreen> {
public:
    std::string file;  // the file's name, without its folder
};

}  // namespace

void addScreensFromFiles(Scene& scene, std::string_view sceneName) {
    for (const std::filesystem::path& file : sceneFilesAddingTo(assetPath("scenes"), sceneName)) {
        const std::optional<LoadedScene> loaded =
            loadSceneFile(scene, file, "the screen is left out of the " + std::string(sceneName) + " scene");
        // One failed file does not stop the files after it.
        if (!loaded) continue;
        for (GameObject* root : loaded->roots())
            root->addComponent<AddedScreen>().file = file.filename().string();
    }
}

void addAddedScreensState(Scene& scene, nlohmann::json& dump) {
    const std::vector<AddedScreen*> roots = scene.findComponents<AddedScreen>(true);
    if (roots.empty()) return;
    nlohmann::json files = nlohmann::json::array();
    for (const AddedScreen* root : roots) {
        // Only the last entry is compared, so roots of one file share an entry when they are
        // adjacent: a, a, b gives two entries.
        if (files.empty() || files.back()["file"] != root->file)
            files.push_back({{"file", root->file}, {"objects", nlohmann::json::object()}});
        nlohmann::json& objects = files.back()["objects"];
        const GameObject& top = root->gameObject();
        // Only the root and its direct children are listed; deeper objects are not.
        objects[objectPath(top)] = top.activeInHierarchy();
        for (const GameObject* child : top.children())
            objects[objectPath(*child)] = child->activeInHierarchy();
    }
    dump["addedScreens"] = std::move(files);
}

}  // namespace kv
