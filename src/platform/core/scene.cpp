/*
 * Creates, clones, updates and destroys the objects of one scene. objects_ owns the objects and
 * each object owns its components, while the update and start lists hold raw pointers to those
 * components and must be pruned before anything is freed. Objects made while loading stay asleep
 * until finishLoading. Destruction takes two steps: destroy() only queues, and sweep() runs the
 * callbacks, unlinks the dead and frees them.
 */
#include "platform/core/scene.h"

#include <algorithm>
#include <atomic>

#include "platform/core/engine.h"

namespace kv {

Scene::Scene(Engine& engine, int buildIndex, std::string name)
    : engine_(engine), buildIndex_(buildIndex), name_(std::move(name)) {}

// Systems are popped one at a time because clearing the vector would not promise newest-first
// order.
Scene::~Scene() {
    destroyAll();
    // Systems go last: components release what they hold in them while being destroyed. The newest
    // goes first, as it may use those made before it.
    systemsByType_.clear();
    while (!systems_.empty()) systems_.pop_back();
}

// The counter is shared by all scenes, so each call gives a new number, starting at 0. Relaxed
// order is enough, as only uniqueness matters.
std::size_t Scene::nextSystemTypeId() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}

GameObject& Scene::createObject(std::string name, GameObject* parent) {
    objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
    GameObject& o = *objects_.back();
    o.live_ = !loading_;
    if (parent) {
        o.parent_ = parent;
        parent->children_.push_back(&o);
        o.activeInHierarchy_ = parent->activeInHierarchy_;
    }
    return o;
}

// Only components that declare a hook join its list, so the update walks do not visit the others.
// hooks_ must be set before the tests below read it.
void Scene::registerComponent(Component& c) {
    components_.push_back(&c);
    c.hooks_ = c.declaredHooks();
    if (c.hooks_ & Component::hasUpdate) updateList_.push_back(&c);
    if (c.hooks_ & Component::hasFixedUpdate) fixedUpdateList_.push_back(&c);
}

// Copies one object and its subtree, skipping what is already being destroyed, and records each
// original with its copy in map, objects and components alike. References in the copies still name
// the originals until instantiate re-points them.
GameObject& Scene::cloneTree(const GameObject& original, GameObject* parent,
                             std::unordered_map<const Object*, Object*>& map) {
    GameObject& copy = createObject(original.name, nullptr);
    // createObject marks objects live once loading is over; a copy has to stay asleep until its
    // references are re-pointed.
    copy.live_ = false;
    copy.tag = original.tag;
    copy.layer = original.layer;
    copy.activeSelf_ = original.activeSelf_;
    copy.localPosition_ = original.localPosition_;
    copy.localRotation_ = original.localRotation_;
    copy.localScale_ = original.localScale_;
    if (parent) {
        copy.parent_ = parent;
        parent->children_.push_back(&copy);
    }
    // Worked out from the new parent rather than copied: an active original cloned under an
    // inactive parent starts inactive.
    copy.activeInHierarchy_ = copy.activeSelf_ && (!parent || parent->activeInHierarchy_);
    map[&original] = &copy;
    for (auto& c : original.components_) {
        if (c->destroying_) continue;
        std::unique_ptr<Component> cc = c->cloneComponent();
        map[c.get()] = cc.get();
        copy.attach(std::move(cc));
    }
    for (GameObject* child : original.children_)
        if (!child->destroying_) cloneTree(*child, &copy, map);
    return copy;
}

// Clones in three steps: copy the tree, re-point references, then wake the root, so woken code
// sees finished references. While loading, the wake is left to finishLoading.
GameObject& Scene::instantiate(const GameObject& original, GameObject* parent) {
    std::unordered_map<const Object*, Object*> map;
    std::vector<RefBase*> refs;
    GameObject* root;
    {
        // The recorder lives only for the copying, so references copied later, such as in wake(),
        // are not recorded. After take() a dying reference is no longer removed from the list, so
        // nothing may destroy a copied component before the loop below ends.
        CloneRecorder recorder;
        root = &cloneTree(original, parent, map);
        refs = recorder.take();
    }
    for (RefBase* ref : refs) {
        // A reference to something outside the cloned tree is not in the map and keeps its target.
        // An empty one looks up null, which is never a key.
        auto it = map.find(ref->object());
        if (it != map.end()) ref->retarget(it->second);
    }
    if (!loading_) root->wake();
    return *root;
}

// Queuing the same object twice is harmless: destroying_ is set only during the sweep, and
// destroyNow returns at once the second time. Until then find() can still return the object.
void Scene::destroy(GameObject& object) {
    if (object.destroying_) return;
    pendingDestroy_.push_back(&object);
}

void Scene::destroy(Component& component) {
    if (component.destroying_) return;
    pendingComponentDestroy_.push_back(&component);
}

// The first match in creation order wins when names repeat.
GameObject* Scene::find(std::string_view name) const {
    for (auto& o : objects_)
        if (o->name == name && o->activeInHierarchy_ && !o->destroying_) return o.get();
    return nullptr;
}

GameObject* Scene::findIncludingInactive(std::string_view name) const {
    for (auto& o : objects_)
        if (o->name == name && !o->destroying_) return o.get();
    return nullptr;
}

GameObject* Scene::findWithTag(std::string_view tag) const {
    for (auto& o : objects_)
        if (o->tag == tag && o->activeInHierarchy_ && !o->destroying_) return o.get();
    return nullptr;
}

void Scene::finishLoading() {
    loading_ = false;
    // Every object was wired by the builder; now they wake, roots first, in creation order.
    std::vector<GameObject*> roots;
    for (auto& o : objects_)
        if (!o->parent_ && !o->live_) roots.push_back(o.get());
    for (GameObject* r : roots) r->wake();
}

void Scene::runStarts() {
    if (pendingStart_.empty()) return;
    scratch_.clear();
    // Components queued during the walk land in the emptied pendingStart_ and wait for the next
    // call.
    std::swap(scratch_, pendingStart_);
    for (Component* c : scratch_) {
        if (c->started_ || c->destroying_) continue;
        if (!c->isActiveAndEnabled()) {
            continue;  // queued again by its next onEnable
        }
        c->started_ = true;
        c->refreshRunnable();
        c->start();
    }
    scratch_.clear();
}

void Scene::runFixedUpdates() {
    // Index walk: components added during the walk wait for the next step.
    bool drop = false;
    const std::size_t n = fixedUpdateList_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = fixedUpdateList_[i];
        if (!c->runnable_) continue;
        c->fixedUpdate();
        drop |= !(c->hooks_ & Component::hasFixedUpdate);
    }
    // Erasing waits until the walk is over, as removing an entry midway would shift the indexes
    // and skip a component.
    if (drop)
        std::erase_if(fixedUpdateList_,
                      [](Component* c) { return !(c->hooks_ & Component::hasFixedUpdate); });
}

void Scene::runSystemSteps(float dt) {
    // By index: a step may ask for a system that does not exist yet.
    for (std::size_t i = 0; i < systems_.size(); ++i) systems_[i]->fixedStep(dt);
}

void Scene::runUpdates() {
    bool drop = false;
    const std::size_t n = updateList_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = updateList_[i];
        if (!c->runnable_) continue;
        c->update();
        drop |= !(c->hooks_ & Component::hasUpdate);
    }
    if (drop) std::erase_if(updateList_, [](Component* c) { return !(c->hooks_ & Component::hasUpdate); });
}

// destroying_ is set before onDestroy, so a destroy() of the same component from there is ignored.
// A component that never awoke gets no onDestroy. Memory stays valid until sweep frees it, but
// references read as empty from markDead on.
void Scene::destroyComponentNow(Component& c) {
    if (c.destroying_) return;
    c.deliverDisable();
    c.destroying_ = true;
    c.refreshRunnable();
    c.stopAllRoutines();
    c.cancelInvokes();
    if (c.awoken_) c.onDestroy();
    c.markDead();
}

void Scene::destroyNow(GameObject& object) {
    if (object.destroying_) return;
    // Children first would let a parent's onDestroy see dead children; the parent goes first.
    for (auto& c : object.components_) c->deliverDisable();
    object.destroying_ = true;
    object.activeInHierarchy_ = false;
    for (auto& c : object.components_) destroyComponentNow(*c);
    // The copy keeps this loop valid if a callback changes children_.
    auto children = object.children_;
    for (GameObject* child : children) destroyNow(*child);
    object.markDead();
}

std::size_t Scene::sweep() {
    if (pendingDestroy_.empty() && pendingComponentDestroy_.empty()) return 0;
    std::size_t destroyed = 0;
    // onDestroy may mark more objects: repeat until nothing is pending.
    while (!pendingDestroy_.empty() || !pendingComponentDestroy_.empty()) {
        // The queues are moved out first because callbacks may add to them while these loops run.
        auto objs = std::move(pendingDestroy_);
        pendingDestroy_.clear();
        auto comps = std::move(pendingComponentDestroy_);
        pendingComponentDestroy_.clear();
        for (Component* c : comps) destroyComponentNow(*c);
        for (GameObject* o : objs) destroyNow(*o);
    }
    // Free what is dead: unlink it from the hierarchy and the lists.
    std::erase_if(components_, [](Component* c) { return c->destroying_; });
    // The tests read destroying_ through raw pointers, so these lists must be pruned while the
    // components still exist.
    std::erase_if(updateList_, [](Component* c) { return c->destroying_; });
    std::erase_if(fixedUpdateList_, [](Component* c) { return c->destroying_; });
    std::erase_if(pendingStart_, [](Component* c) { return c->destroying_; });
    for (auto& o : objects_) {
        if (o->destroying_) continue;
        std::erase_if(o->children_, [](GameObject* c) { return c->destroying_; });
        std::erase_if(o->components_, [](const std::unique_ptr<Component>& c) { return c->destroying_; });
    }
    const std::size_t before = objects_.size();
    std::erase_if(objects_, [](const std::unique_ptr<GameObject>& o) { return o->destroying_; });
    // Counts objects only: a sweep that removes just a component returns 0.
    destroyed = before - objects_.size();
    return destroyed;
}

void Scene::destroyAll() {
    // Queuing the roots is enough, since destroyNow goes down through the children.
    for (auto& o : objects_)
        if (!o->parent_) destroy(*o);
    sweep();
}

}  // namespace kv
