#include "platform/core/scene_object.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/engine.h"
#include "platform/core/scene.h"

namespace kv {

// ---------------------------------------------------------------- Euler angles

glm::quat quatFromEuler(const glm::vec3& degrees) {
    const glm::vec3 r = glm::radians(degrees);
    const glm::quat yaw = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat pitch = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat roll = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return yaw * pitch * roll;  // roll first, then pitch, then yaw
}

namespace {
// fmod keeps the sign of its input, so -90 stays -90 and then becomes 270, while 725 becomes 5.
float wrap360(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d < 0) d += 360.0f;
    if (d >= 360.0f - 1e-4f) d = 0.0f;  // 359.99998 is 0 read back from a rounding error
    return d;
}
}  // namespace

// Pitch comes from asin, so it reads back only as 0..90 or 270..360. A pitch of 100 alone returns
// as pitch 80, yaw 180, roll 180: the same rotation, but not the same numbers.
glm::vec3 eulerFromQuat(const glm::quat& q) {
    // R = Ry * Rx * Rz; glm matrices index [column][row].
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // Rounding can push the element just past 1, where asin would give NaN.
    const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
    float x = std::asin(sx), y, z;
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Looking straight up or down: yaw and roll turn about the same axis; put it all in yaw.
        y = std::atan2(-m[0][2], m[0][0]);
        // At pitch 90, yaw 50 with roll 20 reads back as yaw 30 and roll 0; at pitch 270 the two
        // add up to yaw 70.
        z = 0;
    }
    return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

// ---------------------------------------------------------------- Component

Scene& Component::scene() const {
    return gameObject().scene();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && owner_ && owner_->activeInHierarchy_ && !destroying_;
}

// The flag is kept even when no hook can run yet; wake(), attach() or refreshActive() reads it
// later.
void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!owner_ || !owner_->live_ || !owner_->activeInHierarchy_ || destroying_) return;
    if (enabled)
        deliverEnable();
    else
        deliverDisable();
}

// The guard keeps onEnable and onDisable strictly paired. The flag is set before the hook runs, so
// an onEnable that disables its own component still gets its onDisable. A component not yet
// started is queued for start() and is not runnable until then.
void Component::deliverEnable() {
    if (enabledDelivered_) return;
    enabledDelivered_ = true;
    refreshRunnable();
    if (!started_) scene().queueStart(*this);
    onEnable();
}

void Component::deliverDisable() {
    if (!enabledDelivered_) return;
    enabledDelivered_ = false;
    refreshRunnable();
    onDisable();
}

RoutineHandle Component::startRoutine(Routine routine) {
    auto state = Engine::current().scheduler().start(std::move(routine), this);
    std::erase_if(routines_,
                  [](const std::shared_ptr<RoutineState>& s) { return s->finished || s->stopped; });
    // The first step has already run inside start(), so a routine that ended there needs no entry.
    if (!state->finished) routines_.push_back(state);
    return RoutineHandle(state);
}

void Component::stopAllRoutines() {
    // The list is moved out first: destroying a routine's frame runs the destructors of its
    // locals, which could reach routines_ again.
    auto routines = std::move(routines_);
    routines_.clear();
    for (auto& r : routines) Scheduler::stop(*r);
}

// The -1 marks a single call, since the scheduler repeats for any rate of 0 or more. Unlike
// routines, delayed calls are not stopped when the object is deactivated.
void Component::invoke(std::function<void()> call, float delay) {
    Engine::current().scheduler().invoke(this, std::move(call), delay, -1.0f);
}

void Component::invokeRepeating(std::function<void()> call, float delay, float rate) {
    Engine::current().scheduler().invoke(this, std::move(call), delay, rate);
}

void Component::cancelInvokes() {
    Engine::current().scheduler().cancelInvokes(this);
}

bool Component::isInvoking() const {
    return Engine::current().scheduler().isInvoking(this);
}

// ---------------------------------------------------------------- GameObject

GameObject::GameObject(Scene& scene, std::string objectName) : name(std::move(objectName)), scene_(&scene) {}

GameObject::~GameObject() = default;

GameObject* GameObject::findChild(std::string_view childName) const {
    for (GameObject* c : children_)
        if (c->name == childName && !c->destroying_) return c;
    return nullptr;
}

// Looks at ancestors of any depth; an object is not its own child.
bool GameObject::isChildOf(const GameObject& ancestor) const {
    for (const GameObject* p = parent_; p; p = p->parent_)
        if (p == &ancestor) return true;
    return false;
}

void GameObject::setParent(GameObject* parent, bool worldPositionStays) {
    assert(parent != this && !(parent && parent->isChildOf(*this)) && "a parent cannot be its own child");
    if (parent == parent_) return;
    // The world transform must be read before the links change, because it is computed through the
    // old parent.
    const glm::vec3 worldPos = position();
    const glm::quat worldRot = rotation();
    const glm::vec3 worldScale = lossyScale();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (worldPositionStays) {
        setPosition(worldPos);
        setRotation(worldRot);
        const glm::vec3 ps = parent_ ? parent_->lossyScale() : glm::vec3(1.0f);
        // Under a parent scale of -2, a world scale of 3 gives 3 / 2 * -1 = -1.5, and -1.5 * -2 is
        // 3 again. On an axis where the parent's scale is 0, sign() makes the local scale 0.
        localScale_ = worldScale / glm::max(glm::abs(ps), glm::vec3(1e-6f)) * glm::sign(ps);
    }
    refreshActive();
}

void GameObject::setActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    refreshActive();
}

void GameObject::refreshActive() {
    const bool now = activeSelf_ && (!parent_ || parent_->activeInHierarchy_) && !destroying_;
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    if (!live_) {
        for (GameObject* c : children_) c->refreshActive();
        return;
    }
    if (now) {
        // Parents wake before their children, components in the order they were added.
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (c.destroying_) continue;
            if (!c.awoken_) {
                c.awoken_ = true;
                c.awake();
            }
            if (c.enabled_ && activeInHierarchy_) c.deliverEnable();
        }
    } else {
        for (auto& c : components_) {
            c->deliverDisable();
            // A deactivated object's routines stop, the way a switched-off machine forgets its tasks.
            // Most components never had a list of them to stop or free.
            if (c->routines_.capacity() != 0) c->stopAllRoutines();
        }
    }
    // By index, without a copy (this runs for every recycled track piece): a hook that re-parents a
    // child has already refreshed that child itself. A child switched off itself is off either way,
    // as are its own children (a recycled piece holds dozens of unused clones).
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i]->activeSelf_) children_[i]->refreshActive();
}

// Unlike refreshActive(), this awakes all components of the object before enabling the first, so
// an onEnable can rely on its siblings being awake. Setting live_ first lets a component added by
// an awake() hook wake at once in attach(). Inactive objects become live too, but their hooks wait
// for activation.
void GameObject::wake() {
    live_ = true;
    if (activeInHierarchy_) {
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (c.destroying_ || c.awoken_) continue;
            c.awoken_ = true;
            c.awake();
        }
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (c.enabled_ && activeInHierarchy_ && !c.destroying_) c.deliverEnable();
        }
    }
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->wake();
}

// Owner and scene registration come before awake(), so the hook can use both. On an object that is
// not live or not active, the hooks are left to wake() or refreshActive().
void GameObject::attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.owner_ = this;
    components_.push_back(std::move(component));
    scene_->registerComponent(c);
    if (live_ && activeInHierarchy_) {
        c.awoken_ = true;
        c.awake();
        if (c.enabled_ && activeInHierarchy_) c.deliverEnable();
    }
}

glm::mat4 GameObject::localMatrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), localPosition_);
    m *= glm::mat4_cast(localRotation_);
    return glm::scale(m, localScale_);
}

glm::mat4 GameObject::localToWorld() const {
    return parent_ ? parent_->localToWorld() * localMatrix() : localMatrix();
}

// A point goes up the hierarchy through each ancestor's scale, rotation and offset in turn: the point
// localToWorld() gives, without building and multiplying a matrix per level (gems flying to the
// vehicle and the vehicle's probes ask for world positions many times a frame).
glm::vec3 GameObject::position() const {
    glm::vec3 p = localPosition_;
    for (const GameObject* a = parent_; a; a = a->parent_)
        p = a->localPosition_ + a->localRotation_ * (a->localScale_ * p);
    return p;
}

void GameObject::setPosition(const glm::vec3& world) {
    // The same steps undone, from the root down.
    constexpr int maxDepth = 16;
    const GameObject* chain[maxDepth];
    int depth = 0;
    for (const GameObject* a = parent_; a; a = a->parent_) {
        if (depth == maxDepth) {  // deeper than any scene builds: the matrix way
            localPosition_ = glm::vec3(glm::inverse(parent_->localToWorld()) * glm::vec4(world, 1.0f));
            return;
        }
        chain[depth++] = a;
    }
    glm::vec3 p = world;
    while (depth > 0) {
        const GameObject* a = chain[--depth];
        // With an unrotated parent at x = 10 and scale 2, world x = 14 becomes (14 - 10) / 2 = 2.
        p = (glm::inverse(a->localRotation_) * (p - a->localPosition_)) / a->localScale_;
    }
    localPosition_ = p;
}

glm::quat GameObject::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

void GameObject::setRotation(const glm::quat& world) {
    // Under a parent yawed by 90, a world yaw of 120 is stored as 30. Normalizing keeps rounding
    // errors from building up.
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * world : world);
}

glm::vec3 GameObject::localEulerAngles() const {
    return eulerFromQuat(localRotation_);
}

void GameObject::setLocalEulerAngles(const glm::vec3& degrees) {
    localRotation_ = quatFromEuler(degrees);
}

glm::vec3 GameObject::eulerAngles() const {
    return eulerFromQuat(rotation());
}

void GameObject::setEulerAngles(const glm::vec3& degrees) {
    setRotation(quatFromEuler(degrees));
}

// A plain product per axis that ignores rotations, so it is not exact when a turned child sits
// under an unevenly scaled parent.
glm::vec3 GameObject::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

}  // namespace kv
