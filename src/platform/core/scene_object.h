#pragma once
// Scene objects and the components placed on them.
//
// A GameObject has a name, tag, layer, an active flag, a place in a hierarchy and a transform
// (position, rotation as a quaternion, scale; local and world). Components give it behaviour; the
// engine calls their hooks at fixed moments of the frame (see Engine).
#include <cassert>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/block_allocator.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace kv {

class Collider;
class GameObject;
class Scene;

class Component : public Object {
public:
    Component() = default;
    // Copies a component's fields for cloning; the copy belongs to no object until it is added.
    Component(const Component& other) : Object(other), enabled_(other.enabled_) {}
    Component& operator=(const Component&) = delete;
    ~Component() override = default;

    // Components come from the block allocator, so a frame's walk over them stays in cache.
    static void* operator new(std::size_t size) { return blocks::allocate(size); }
    static void operator delete(void* p, std::size_t size) { blocks::release(p, size); }

    GameObject& gameObject() const {
        assert(owner_);
        return *owner_;
    }
    Scene& scene() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // Enabled, on an object that is active in the hierarchy, and not being destroyed.
    bool isActiveAndEnabled() const;

    template <class T>
    T* getComponent() const;
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;

    // Runs the routine's first step now; it then resumes as its waits say, until it ends or stops.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(RoutineHandle& handle) { handle.stop(); }
    void stopAllRoutines();

    // Calls `call` once after `delay` seconds of game time, or repeatedly every `rate` seconds.
    void invoke(std::function<void()> call, float delay);
    void invokeRepeating(std::function<void()> call, float delay, float rate);
    void cancelInvokes();
    bool isInvoking() const;

    // Hooks the engine calls; override the ones a component needs. The base update and fixedUpdate
    // tell the engine the component has none, so the frame skips it from then on: an override must
    // not call them.
    virtual void awake() {}      // once, when the object is first active (after scene wiring)
    virtual void onEnable() {}   // each time the component becomes active and enabled
    virtual void onDisable() {}  // each time it stops being active and enabled
    virtual void start() {}      // once, at the first frame start after it became active and enabled
    virtual void update() { hooks_ &= ~hasUpdate; }            // every frame
    virtual void fixedUpdate() { hooks_ &= ~hasFixedUpdate; }  // every physics step, before the step
    virtual void onTriggerEnter(Collider& other) {}            // began to overlap a trigger volume
    virtual void onTriggerStay(Collider& other) {}             // every physics step while overlapping
    virtual void onTriggerExit(Collider& other) {}             // stopped overlapping
    virtual void onDestroy() {}                                // once, when destroyed (if it was ever awake)

    // A fresh copy of this component's fields; ComponentOf<T> writes it.
    virtual std::unique_ptr<Component> cloneComponent() const = 0;
    // Which of update and fixedUpdate the component's class has (hasUpdate, hasFixedUpdate); ComponentOf<T>
    // reads it off the class, so the frame never walks past the many components without them (a track
    // piece's colliders and renderers). Others are walked until their base hook has run once.
    virtual unsigned char declaredHooks() const { return hasUpdate | hasFixedUpdate; }

    bool started() const { return started_; }

    static constexpr unsigned char hasUpdate = 1, hasFixedUpdate = 2;

private:
    friend class GameObject;
    friend class Scene;
    friend class Engine;
    void deliverEnable();
    void deliverDisable();
    void refreshRunnable() { runnable_ = enabledDelivered_ && started_ && !destroying_; }

    unsigned char hooks_ = hasUpdate | hasFixedUpdate;
    bool runnable_ = false;  // started, active and enabled, not being destroyed: the frame calls it
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool enabledDelivered_ = false;  // onEnable was called and onDisable not since
    bool started_ = false;
    bool destroying_ = false;
    std::vector<std::shared_ptr<RoutineState>> routines_;
};

// Base for concrete components: supplies the cloning copy.
template <class Self, class Base = Component>
class ComponentOf : public Base {
public:
    using Base::Base;
    std::unique_ptr<Component> cloneComponent() const override {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    // A hook that the class and its bases leave alone is Component's own.
    unsigned char declaredHooks() const override {
        constexpr bool update = !std::is_same_v<decltype(&Self::update), void (Component::*)()>;
        constexpr bool fixedUpdate = !std::is_same_v<decltype(&Self::fixedUpdate), void (Component::*)()>;
        return (update ? Component::hasUpdate : 0) | (fixedUpdate ? Component::hasFixedUpdate : 0);
    }
};

class GameObject final : public Object {
public:
    std::string name;
    std::string tag;
    int layer = 0;

    GameObject(Scene& scene, std::string name);
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    Scene& scene() const { return *scene_; }

    // --- activation
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);
    bool compareTag(std::string_view t) const { return tag == t; }

    // --- hierarchy
    GameObject* parent() const { return parent_; }
    const std::vector<GameObject*>& children() const { return children_; }
    std::size_t childCount() const { return children_.size(); }
    GameObject* child(std::size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
    // Direct child with this name, or null.
    GameObject* findChild(std::string_view childName) const;
    // Re-parents; with worldPositionStays the world transform is kept, else the local one.
    void setParent(GameObject* parent, bool worldPositionStays = true);
    bool isChildOf(const GameObject& ancestor) const;

    // --- transform. Rotations are quaternions; Euler angles are degrees in 0..360 composed
    // roll (about forward, z), then pitch (about the side axis, x), then yaw (about up, y).
    const glm::vec3& localPosition() const { return localPosition_; }
    void setLocalPosition(const glm::vec3& p) { localPosition_ = p; }
    const glm::quat& localRotation() const { return localRotation_; }
    void setLocalRotation(const glm::quat& q) { localRotation_ = glm::normalize(q); }
    const glm::vec3& localScale() const { return localScale_; }
    void setLocalScale(const glm::vec3& s) { localScale_ = s; }
    glm::vec3 localEulerAngles() const;
    void setLocalEulerAngles(const glm::vec3& degrees);

    glm::vec3 position() const;
    void setPosition(const glm::vec3& world);
    glm::quat rotation() const;
    void setRotation(const glm::quat& world);
    glm::vec3 eulerAngles() const;
    void setEulerAngles(const glm::vec3& degrees);
    glm::vec3 lossyScale() const;
    void translate(const glm::vec3& worldOffset) { setPosition(position() + worldOffset); }

    glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
    glm::mat4 localToWorld() const;
    glm::mat4 localMatrix() const;

    // --- components
    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        attach(std::move(owned));
        return ref;
    }
    // Adds a component whose fields `init` sets before it wakes (for objects made at run time).
    template <class T, class Init>
    T& addComponentWith(Init&& init) {
        auto owned = std::make_unique<T>();
        T& ref = *owned;
        init(ref);
        attach(std::move(owned));
        return ref;
    }
    template <class T>
    T* getComponent() const {
        for (auto& c : components_)
            if (auto* t = as<T>(c.get()); t && !c->destroying_) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = as<T>(c.get()); t && !c->destroying_) out.push_back(t);
        return out;
    }
    // This object first, then its descendants depth first; inactive objects only if asked.
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (T* t = getComponent<T>()) return t;
        for (GameObject* c : children_)
            if (T* t = c->getComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        collectInChildren<T>(out, includeInactive);
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    bool destroying() const { return destroying_; }

private:
    friend class Scene;
    friend class Component;
    // The component as a T, or null. A class nothing derives from is told by its exact type, which
    // costs a compare instead of a walk of the class tree: a collider asks its object and each parent
    // for a rigid body every time it comes on, and a recycled track piece brings a hundred of them.
    template <class T>
    static T* as(Component* c) {
        if constexpr (std::is_final_v<T>)
            return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
        else
            return dynamic_cast<T*>(c);
    }
    void attach(std::unique_ptr<Component> component);
    void refreshActive();
    void wake();  // delivers awake/onEnable once the object is live and active
    template <class T>
    void collectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (T* t : getComponents<T>()) out.push_back(t);
        for (GameObject* c : children_) c->collectInChildren<T>(out, includeInactive);
    }

    Scene* scene_;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool live_ = false;  // false while the scene is being built or the object is being cloned
    bool destroying_ = false;
};

template <class T>
T* Component::getComponent() const {
    return gameObject().getComponent<T>();
}
template <class T>
T* Component::getComponentInChildren(bool includeInactive) const {
    return gameObject().getComponentInChildren<T>(includeInactive);
}

// Euler helpers shared with code that builds rotations directly.
glm::quat quatFromEuler(const glm::vec3& degrees);
glm::vec3 eulerFromQuat(const glm::quat& q);  // each angle in [0, 360)

}  // namespace kv
