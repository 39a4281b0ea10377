#include "scenes/screen_files.h"
namespace kv {

LoadedScene loadScreens(Scene& scene, std::string_view name, const std::string& fallback,
                        const std::function<void(Scene&)>& buildInCode) {
    const std::filesystem::path file = sceneFilePath(name);
    if (std::optional<LoadedScene> loaded = loadSceneFile(scene, file, fallback)) return std::move(*loaded);
    const std::size_t before = scene.objects().size();
    buildInCode(scene);
    std::vector<GameObject*> roots;
    for (std::size_t i = before; i < scene.objects().size(); ++i)
        if (GameObject* o = scene.objects()[i].get(); !o->parent()) roots.push_back(o);
    return LoadedScene(file, std::move(roots));
}

}  // namespace kv
