#pragma once
// Rigid-body physics for the game: rigid bodies, box colliders, trigger volumes and ray casts,
// stepped at a fixed 0.02 s of game time by the engine (see Engine's frame order).
//
// Contacts and trigger overlaps are recorded during the step and delivered after it, never from inside
// the physics engine: onTriggerEnter once per pair when an overlap begins, onTriggerStay every step
// while it lasts, onTriggerExit when it ends. Both objects of a pair get the calls (each one's
// components are told about the other's collider).
//
// Poses: a rigid body takes its object's transform before each step when something else moved the
// object (a teleport; its velocity is kept), and writes the result back after the step. A collider
// without a rigid body on its object or a parent is static: it takes its pose when it is enabled and
// when syncTransform() is called (the track calls it after moving a recycled piece).
//
// A collider with a rigid body on its object or a parent is part of that body (a child object's
// collider is fixed to the body where it was when it joined). A trigger part rides along with the
// body without pushing anything. While the body is disabled its parts are out of the world too.
//
// A collider that leaves the world (disabled, or its object deactivated) ends its overlaps: at the next
// step the other side gets onTriggerExit (and so does the leaving side, where its components are still
// active). When it is destroyed instead, there is no collider left to name and the overlap ends
// without a call.
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/scene.h"

namespace kv {

// Bit i stands for layer i (GameObject::layer, 0..31).
using LayerMask = std::uint32_t;
constexpr LayerMask layerBit(int layer) {
    return LayerMask{1} << layer;
}
constexpr LayerMask allLayers = ~LayerMask{0};

// The project's layer names, set once by the game (as a project's settings would) and looked up by
// components that ray cast against a named layer. Names are exact and case-sensitive.
void nameLayer(int layer, std::string_view name);
// The layer with this name, or -1 when no layer has it.
int layerNamed(std::string_view name);
// The mask of the layer with this name; 0 (nothing) when no layer has it.
LayerMask layerMaskNamed(std::string_view name);

enum class ForceMode {
    Force,           // mass-scaled, continuous: applied over the next step
    Acceleration,    // ignores mass, continuous
    Impulse,         // mass-scaled, instantaneous
    VelocityChange,  // ignores mass, instantaneous
};

class RigidBody;
class PhysicsWorld;
struct PhysicsLink;

class Collider : public Component {
public:
    bool isTrigger = false;
    glm::vec3 center{0.0f};  // in the object's local space

    Collider();
    Collider(const Collider& other);
    ~Collider() override;

    // The rigid body this collider moves with (on its object or a parent), or null when static.
    RigidBody* attachedRigidBody() const;
    // Takes the object's current transform (static colliders), and the current size, center and
    // isTrigger (all colliders; set at run time after adding the component, they wait for this call).
    void syncTransform();

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

protected:
    friend class PhysicsWorld;
    friend class RigidBody;
    // Half extents in local units before the object's scale.
    virtual glm::vec3 halfExtents() const = 0;
    std::unique_ptr<PhysicsLink> link_;
    struct State;  // its Bullet objects and where they are
    std::unique_ptr<State> state_;
};

class BoxCollider : public ComponentOf<BoxCollider, Collider> {
public:
    glm::vec3 size{1.0f};

protected:
    glm::vec3 halfExtents() const override { return size * 0.5f; }
};

class RigidBody final : public ComponentOf<RigidBody> {
public:
    float mass = 1.0f;
    float drag = 0.0f;            // linear damping per second
    float angularDrag = 0.05f;    // angular damping per second
    bool freezeRotation = false;  // no angular motion from contacts

    RigidBody();
    RigidBody(const RigidBody& other);
    ~RigidBody() override;

    // Velocities, pushes and the gravity switch may be given before the body is in the world (while
    // the scene is built, or while it is disabled); they are kept and taken up when it enters.
    bool useGravity() const { return useGravity_; }
    void setUseGravity(bool on);
    glm::vec3 velocity() const;
    void setVelocity(const glm::vec3& v);
    glm::vec3 angularVelocity() const;  // radians per second, world axes
    void setAngularVelocity(const glm::vec3& w);

    // World-axis force of the given kind.
    void addForce(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    // Force along the body's own axes.
    void addRelativeForce(const glm::vec3& localForce, ForceMode mode = ForceMode::Force);

    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    friend class PhysicsWorld;
    friend class Collider;
    struct Body;
    std::unique_ptr<Body> body_;
    bool useGravity_ = true;
};

struct RayHit {
    Collider* collider = nullptr;
    GameObject* object = nullptr;  // the collider's object; object->name is what was hit
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0.0f;
};

// One per scene: scene.system<PhysicsWorld>().
class PhysicsWorld : public SceneSystem {
public:
    static constexpr float infinity = std::numeric_limits<float>::infinity();

    explicit PhysicsWorld(Scene& scene);
    ~PhysicsWorld() override;

    void setGravity(const glm::vec3& g);
    glm::vec3 gravity() const;

    // Nearest hit along the ray within maxDistance on the layers of `mask`; triggers are skipped
    // unless asked for. A zero direction hits nothing.
    std::optional<RayHit> raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                  LayerMask mask, bool hitTriggers = false) const;

    void fixedStep(float dt) override;

    // Counts for tests and benchmarks: colliders and bodies in the world now.
    std::size_t colliderCount() const;
    std::size_t bodyCount() const;

    struct Impl;

private:
    friend class Collider;
    friend class RigidBody;
    Scene& scene_;
    std::unique_ptr<Impl> impl_;
};

// The physics components' tables in the field registry (platform/core/component_fields.h).
void registerPhysicsFields();

}  // namespace kv
