/*
 * Turns running shakes into one camera offset per update, using hashed gradient noise that is a
 * pure function of seed, axis and position. Each update advances every shake (fade, then noise
 * position, then offsets), sums the results, drops finished shakes, and then either poses the
 * target or puts it back at rest. The view getters compose the stored sums with the object's
 * current pose, so they show the shakes as of the last update.
 */
#include "platform/shake/camera_shaker.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/random.h"

namespace kv {
namespace {

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Slope of the noise at a lattice point, in [-1, 1].
float gradient(std::uint64_t seed, std::uint64_t axis, std::int64_t cell) {
    const std::uint64_t h = mix(
        seed ^ mix(axis * 0x9e3779b97f4a7c15ULL + static_cast<std::uint64_t>(cell) * 0xd1b54a32d192ed03ULL));
    // The top 24 bits fit a float exactly: 0 gives -1, 1 << 23 gives 0, and the largest value
    // gives just under 1.
    return static_cast<float>(h >> 40) / static_cast<float>(1u << 23) - 1.0f;
}

// Gradient noise through 0 at every lattice point, with a quintic blend so speed and acceleration
// stay continuous across cells. The blend of two gradients reaches at most 0.5 (mid-cell, opposite
// slopes); doubled, the result stays within [-1, 1].
float noise(std::uint64_t seed, std::uint64_t axis, double x) {
    // The fraction is taken in double before narrowing, so a shake that has run for long keeps its
    // smoothness.
    const double cell = std::floor(x);
    const auto i = static_cast<std::int64_t>(cell);
    const auto f = static_cast<float>(x - cell);
    const float u = f * f * f * (f * (f * 6 - 15) + 10);
    const float a = gradient(seed, axis, i) * f;
    const float b = gradient(seed, axis, i + 1) * (f - 1);
    return 2.0f * (a + (b - a) * u);
}

}  // namespace

// ---------------------------------------------------------------- ShakeInstance

ShakeInstance::ShakeInstance(float magnitude, float roughness, float fadeInTime, std::uint64_t seed)
    : magnitude(magnitude), roughness(roughness), seed_(seed) {
    for (int k = 0; k < 6; ++k)
        phase_[k] = static_cast<float>(mix(seed ^ (0x5851f42d4c957f2dULL * (k + 1))) >> 40) /
                    static_cast<float>(1u << 24);
    StartFadeIn(fadeInTime);
}

// Keeps fade_ as it is, so a reversed fade has no jump. The time is that of a whole 0 to 1 ramp:
// from 0.5 with fadeInTime 2, full strength comes after 1 second.
void ShakeInstance::StartFadeIn(float fadeInTime) {
    sustain_ = true;
    fadeInTime_ = fadeInTime;
    if (fadeInTime <= 0) fade_ = 1;
}

void ShakeInstance::StartFadeOut(float fadeOutTime) {
    sustain_ = false;
    fadeOutTime_ = fadeOutTime;
    if (fadeOutTime <= 0) fade_ = 0;
}

ShakeState ShakeInstance::CurrentState() const {
    if (sustain_) return fade_ < 1 ? ShakeState::FadingIn : ShakeState::Sustained;
    return fade_ > 0 ? ShakeState::FadingOut : ShakeState::Inactive;
}

void ShakeInstance::advance(float dt) {
    if (sustain_ && fade_ < 1)
        fade_ = fadeInTime_ > 0 ? std::min(1.0f, fade_ + dt / fadeInTime_) : 1.0f;
    else if (!sustain_ && fade_ > 0)
        fade_ = fadeOutTime_ > 0 ? std::max(0.0f, fade_ - dt / fadeOutTime_) : 0.0f;

    // Accumulated rather than computed from elapsed time, so changing the roughness alters the
    // speed without a jump in the noise. It advances at zero amplitude too.
    tick_ += static_cast<double>(dt) * roughness * ScaleRoughness;
    const float amplitude = magnitude * ScaleMagnitude * fade_;
    // The offsets must be cleared here, or the shaker would go on summing the last nonzero ones.
    if (amplitude == 0) {
        positionOffset_ = rotationOffset_ = glm::vec3(0.0f);
        return;
    }
    glm::vec3 n[2];
    // Axes 0 to 2 feed the position and 3 to 5 the rotation.
    for (int k = 0; k < 6; ++k)
        n[k / 3][k % 3] = noise(seed_, static_cast<std::uint64_t>(k), tick_ + phase_[k]);
    positionOffset_ = n[0] * positionInfluence * amplitude;
    rotationOffset_ = n[1] * rotationInfluence * amplitude;
}

// ---------------------------------------------------------------- CameraShaker

ShakeInstance& CameraShaker::StartShake(float magnitude, float roughness, float fadeInTime) {
    ShakeInstance& s = shakes_.emplace_back(magnitude, roughness, fadeInTime, Random::visual().next());
    s.positionInfluence = defaultPositionInfluence;
    s.rotationInfluence = defaultRotationInfluence;
    return s;
}

glm::vec3 CameraShaker::viewPosition() const {
    const GameObject& o = gameObject();
    return o.position() + o.rotation() * offsetPosition_;
}

glm::quat CameraShaker::viewRotation() const {
    return gameObject().rotation() * quatFromEuler(offsetRotation_);
}

void CameraShaker::update() {
    const float dt = useRealTime ? time().unscaledDeltaTime : deltaTime();
    offsetPosition_ = offsetRotation_ = glm::vec3(0.0f);
    for (ShakeInstance& s : shakes_) {
        s.advance(dt);
        offsetPosition_ += s.positionOffset();
        offsetRotation_ += s.rotationOffset();
    }
    // Runs after the sum; a shake that has just reached zero added nothing, so its removal causes
    // no jump.
    shakes_.remove_if([](const ShakeInstance& s) {
        return s.DeleteOnInactive && s.CurrentState() == ShakeState::Inactive;
    });

    if (applyToTransform)
        poseTarget();
    else
        releaseTarget();
}

void CameraShaker::poseTarget() {
    GameObject* t = target.get();
    if (t != posed_.get()) {
        releaseTarget();
        if (!t) return;
        posed_ = t;
        // Captured once per target, before any offset is written. Reading it again each update
        // would take the shaken pose for rest and let the offsets pile up.
        restPosition_ = t->localPosition();
        restRotation_ = t->localRotation();
    }
    if (!t) return;
    t->setLocalPosition(restPosition_ + restRotation_ * offsetPosition_);
    t->setLocalRotation(restRotation_ * quatFromEuler(offsetRotation_));
}

// Clearing posed_ makes repeated calls harmless, as happens on each update while applyToTransform
// is off.
void CameraShaker::releaseTarget() {
    if (GameObject* p = posed_.get()) {
        p->setLocalPosition(restPosition_);
        p->setLocalRotation(restRotation_);
    }
    posed_.reset();
}

void CameraShaker::onDisable() {
    offsetPosition_ = offsetRotation_ = glm::vec3(0.0f);
    releaseTarget();
}

}  // namespace kv
