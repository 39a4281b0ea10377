#pragma once
// A scene: the objects of one build index, from the moment it loads until the next load replaces it.
// Objects are created and destroyed through it; destruction waits for the end of the frame, so no
// list is changed while the frame walks it.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/scene_object.h"

namespace kv {

class Engine;

// A service that lives as long as its scene (the physics world, the renderer's lists, ...).
class SceneSystem {
public:
    virtual ~SceneSystem() = default;
    // One physics step of `dt` seconds of game time, after every component's fixedUpdate.
    virtual void fixedStep(float dt) {}
};

class Scene {
public:
    Scene(Engine& engine, int buildIndex, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Engine& engine() const { return engine_; }
    int buildIndex() const { return buildIndex_; }
    const std::string& name() const { return name_; }

    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    // Copies an object with its components and children. References inside the copy that named
    // objects or components of the original now name their copies.
    GameObject& instantiate(const GameObject& original, GameObject* parent = nullptr);
    // Marks for destruction at the end of the frame (children go with their parent).
    void destroy(GameObject& object);
    void destroy(Component& component);

    // First active object with this name, or null.
    GameObject* find(std::string_view name) const;
    // First object with this name, active or not, or null.
    GameObject* findIncludingInactive(std::string_view name) const;
    GameObject* findWithTag(std::string_view tag) const;

    // Component look-up over the whole scene, in creation order.
    template <class T>
    T* findComponent(bool includeInactive = true) const {
        for (auto& o : objects_) {
            if (o->destroying_ || (!includeInactive && !o->activeInHierarchy_)) continue;
            if (T* t = o->getComponent<T>()) return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> findComponents(bool includeInactive = true) const {
        std::vector<T*> out;
        for (auto& o : objects_) {
            if (o->destroying_ || (!includeInactive && !o->activeInHierarchy_)) continue;
            for (T* t : o->getComponents<T>()) out.push_back(t);
        }
        return out;
    }
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

    // The scene's service of type S, created on first use. Found by a small number per type, not
    // by a hashed type name: components ask for their scene's systems on every enable and disable,
    // and per-frame passes ask too.
    template <class S>
    S& system() {
        const std::size_t id = systemTypeId<S>();
        if (id >= systemsByType_.size()) systemsByType_.resize(id + 1, nullptr);
        SceneSystem*& slot = systemsByType_[id];
        if (!slot) {
            systems_.push_back(std::make_unique<S>(*this));
            slot = systems_.back().get();
        }
        return static_cast<S&>(*slot);
    }
    template <class S>
    S* findSystem() const {
        const std::size_t id = systemTypeId<S>();
        return id < systemsByType_.size() ? static_cast<S*>(systemsByType_[id]) : nullptr;
    }

    bool loading() const { return loading_; }

    // --- driven by the engine
    void finishLoading();
    void runStarts();
    void runFixedUpdates();
    void runSystemSteps(float dt);
    void runUpdates();
    // Destroys what was marked during the frame. Returns the number of objects destroyed.
    std::size_t sweep();
    // Destroys everything now (the scene is being unloaded).
    void destroyAll();

private:
    friend class GameObject;
    friend class Component;
    void registerComponent(Component& c);
    void queueStart(Component& c) { pendingStart_.push_back(&c); }
    GameObject& cloneTree(const GameObject& original, GameObject* parent,
                          std::unordered_map<const Object*, Object*>& map);
    void destroyNow(GameObject& object);
    void destroyComponentNow(Component& c);

    Engine& engine_;
    int buildIndex_;
    std::string name_;
    bool loading_ = true;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;  // every live component, in creation order
    // The components that have an update / fixedUpdate, in creation order; a component whose base
    // hook ran once leaves its list at the end of that pass.
    std::vector<Component*> updateList_;
    std::vector<Component*> fixedUpdateList_;
    std::vector<Component*> pendingStart_;
    std::vector<GameObject*> pendingDestroy_;
    std::vector<Component*> pendingComponentDestroy_;
    std::vector<Component*> scratch_;
    // Process-wide numbers for system types, handed out on first use.
    static std::size_t nextSystemTypeId();
    template <class S>
    static std::size_t systemTypeId() {
        static const std::size_t id = nextSystemTypeId();
        return id;
    }
    std::vector<std::unique_ptr<SceneSystem>> systems_;  // in the order they were created
    std::vector<SceneSystem*> systemsByType_;            // by systemTypeId; null where there is none
};

}  // namespace kv
