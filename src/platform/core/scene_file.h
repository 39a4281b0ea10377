#pragma once
// Scene files: the objects of a scene or of a screen as data, in assets/scenes/<name>.json, and the
// prefabs they place, in the "prefabs" folder beside them (assets/scenes/prefabs/<prefab>.json).
//
//     {"objects": [
//         {"name": "HUD", "children": [
//             {"name": "PauseButton",
//              "components": [{"type": "Button", "label": "II",
//                              "rect": {"anchor": [1, 1], "pivot": [1, 1], "offset": [-20, -72]}}]}]},
//         {"name": "Pause", "components": [{"type": "PauseMenu", "pauseButton": "HUD/PauseButton"}]},
//         {"prefab": "overlay_window", "name": "TutorialWindow", ...overrides...}]}
//
// An object has a "name" and may have "active", "tag", "layer", "position", "rotation" (Euler angles in
// degrees), "scale", "components" (each with its "type" and its fields, read through the field
// registry) and "children". A reference is an object path from the file's top ("HUD/PauseButton"); in a
// prefab, from the prefab's own object ("." is that object itself, "Label" a child of it). An object with
// "prefab" is a copy of that prefab's object with its own keys laid over it: a component of a type the
// prefab has sets fields of that component, another is added; a child with the name of a prefab's child
// is laid over that child, another is added.
//
// A file is checked whole before anything is made: an unknown component or field, a value of the wrong
// type or out of its range, a reference that names no object (or none with the wanted component) and a
// prefab that places itself are each one log line naming the file, the object and the field. A file
// with any problem, or a missing one, makes nothing: the caller builds its scene from code instead.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/scene.h"

namespace kv {

// The objects a file made, found again by their paths.
class LoadedScene {
public:
    LoadedScene(std::filesystem::path file, std::vector<GameObject*> roots)
        : file_(std::move(file)), roots_(std::move(roots)) {}

    const std::filesystem::path& file() const { return file_; }
    const std::vector<GameObject*>& roots() const { return roots_; }

    // The object at `path` ("HUD/PauseCanvas/ResumeButton"), or null.
    GameObject* find(std::string_view path) const;
    // The object at `path`; a path the code relies on and the file does not have is a programmer error
    // (the shipped file is checked by the tests).
    GameObject& object(std::string_view path) const;
    template <class T>
    T& get(std::string_view path) const {
        T* t = object(path).getComponent<T>();
        assert(t && "the object at the path has no component of that type");
        return *t;
    }

private:
    std::filesystem::path file_;
    std::vector<GameObject*> roots_;
};

// The scene file `name` ("run" is scenes/run.json in the assets folder).
std::filesystem::path sceneFilePath(std::string_view name);

// Makes the file's objects in `scene` (under `parent` when given), in the file's order: each object
// with its components, then its children. References are set once every object exists. Nothing when
// the file is missing or has a problem; each problem is logged, ending with `fallback` (what the caller
// does instead).
std::optional<LoadedScene> loadSceneFile(Scene& scene, const std::filesystem::path& file,
                                         const std::string& fallback, GameObject* parent = nullptr);

// Checks a file without making anything: each problem as the log line the reader would write.
std::vector<std::string> checkSceneFile(const std::filesystem::path& file);
// Checks every scene file of a folder (assets/scenes) and every prefab of its "prefabs" folder, each
// prefab as placed once on its own: the problems of them all, in the order of the files' names.
std::vector<std::string> checkSceneFolder(const std::filesystem::path& folder);

}  // namespace kv
