#pragma once
// Camera shake: shakes of a given magnitude and roughness that fade in, hold, and fade out, moving
// a camera by smooth noise.
//
// How the shake reaches the picture. The camera's follow code owns the camera object's pose and
// eases it from where it last put it; a shake written into that same pose would be read back by the
// follow, which would then ease from a shaken point and fold the noise into its own motion. So the
// shaker leaves that pose alone. Every update it sums its shakes into one offset in the camera's own
// axes, shakeOffsetPosition() and shakeOffsetRotation(); the view is the object's pose with that
// offset composed on top (viewPosition(), viewRotation()), which is what the renderer draws from for
// a camera object that carries a shaker. Follow code writes the pose as if there were no shake, in
// fixedUpdate or update, and the two never drift apart.
//
// For a rig where the followed object has a child that nobody else moves, applyToTransform writes
// the offset into `target`'s local pose instead, relative to the rest pose that object had when the
// shaker first moved it; disabling the shaker (or clearing the flag) puts it back at rest. Do not
// point `target` at an object that other code poses: the shaker overwrites its local pose.
//
// Noise: each shake follows its own smooth 1D gradient noise per axis, seeded from the visual random
// stream when it starts, so the same seed gives the same shake frame for frame. Noise and fades run
// in game time unless useRealTime is set.
#include <cstdint>
#include <list>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace kv {

enum class ShakeState { FadingIn, Sustained, FadingOut, Inactive };

class ShakeInstance {
public:
    // Offsets reach at most magnitude x ScaleMagnitude x influence on each axis.
    float magnitude = 1;
    float roughness = 1;                 // noise cells per second: higher is a faster, busier shake
    glm::vec3 positionInfluence{0.15f};  // world units per unit of magnitude, camera axes
    glm::vec3 rotationInfluence{1.0f};   // degrees per unit of magnitude: pitch, yaw, roll
    // Live multipliers for callers that tune a running shake (say, by speed) without restarting it.
    float ScaleMagnitude = 1;
    float ScaleRoughness = 1;
    // Removed from its shaker once it has faded out. A caller that keeps the instance to fade it in
    // again later sets this false.
    bool DeleteOnInactive = true;

    // fadeInTime 0 starts at full strength.
    ShakeInstance(float magnitude, float roughness, float fadeInTime, std::uint64_t seed);

    // Fades from the present strength to nothing over fadeOutTime seconds (0: at once).
    void StartFadeOut(float fadeOutTime);
    // Fades from the present strength to full over fadeInTime seconds (0: at once), and holds there.
    void StartFadeIn(float fadeInTime);
    ShakeState CurrentState() const;
    // Present strength, 0..1.
    float fade() const { return fade_; }

    // This shake's share of the offset, as of the last update.
    const glm::vec3& positionOffset() const { return positionOffset_; }
    const glm::vec3& rotationOffset() const { return rotationOffset_; }

    // Advances fades and noise by dt seconds and recomputes the offsets.
    void advance(float dt);

private:
    std::uint64_t seed_;
    double tick_ = 0;  // position along the noise
    float phase_[6];   // per-axis start within a noise cell, so the axes do not pass 0 together
    float fade_ = 0;
    float fadeInTime_ = 0;
    float fadeOutTime_ = 0;
    bool sustain_ = true;  // heading for full strength (true) or for nothing (false)
    glm::vec3 positionOffset_{0.0f};
    glm::vec3 rotationOffset_{0.0f};
};

class CameraShaker : public ComponentOf<CameraShaker> {
public:
    // Influences that StartShake gives new shakes; each shake's own can be changed after.
    glm::vec3 defaultPositionInfluence{0.15f};
    glm::vec3 defaultRotationInfluence{1.0f};
    bool useRealTime = false;
    bool applyToTransform = false;
    Ref<GameObject> target;  // the object posed when applyToTransform is set

    // A shake that fades in over fadeInTime seconds and holds until faded out. The reference stays
    // valid until the shake is removed (faded out with DeleteOnInactive) or the shaker is destroyed.
    ShakeInstance& StartShake(float magnitude, float roughness, float fadeInTime);

    // Sum of every shake, in the camera's own axes; rotation in degrees (pitch, yaw, roll).
    const glm::vec3& shakeOffsetPosition() const { return offsetPosition_; }
    const glm::vec3& shakeOffsetRotation() const { return offsetRotation_; }
    // The object's world pose with the shake on top.
    glm::vec3 viewPosition() const;
    glm::quat viewRotation() const;

    std::size_t shakeCount() const { return shakes_.size(); }
    const std::list<ShakeInstance>& shakes() const { return shakes_; }

    void onDisable() override;
    void update() override;

private:
    void poseTarget();
    void releaseTarget();

    std::list<ShakeInstance> shakes_;  // a list, so handed-out references survive other shakes' removal
    glm::vec3 offsetPosition_{0.0f};
    glm::vec3 offsetRotation_{0.0f};
    Ref<GameObject> posed_;  // the object carrying the offset now, at restPosition_/restRotation_
    glm::vec3 restPosition_{0.0f};
    glm::quat restRotation_{1.0f, 0.0f, 0.0f, 0.0f};
};

// CameraShaker in the field registry (platform/core/component_fields.h).
void registerShakeFields();

}  // namespace kv
