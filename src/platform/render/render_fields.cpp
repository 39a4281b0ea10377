// The rendering components' tables in the field registry. Meshes and materials are made by code (the
// scenes' looks), so they are no fields here.
#include "platform/core/component_fields.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"

namespace kv {

// Each name in quotes is a plain string apart from the C++ member, so renaming a member leaves the
// registered name as it was. The pair in braces is the lowest and highest value given for that
// field.
void registerRenderFields() {
    // The vertical view stops short of 0 and 180 degrees, where a perspective projection breaks
    // down, and nearClip stays above 0 for the same reason. minHorizontalFov and fitAspect do
    // start at 0, which switches each of them off.
    fieldsOf<Camera>("Camera")
        .field("backgroundColor", &Camera::backgroundColor, unitRange)
        .field("fieldOfView", &Camera::fieldOfView, {1, 179})
        .field("minHorizontalFov", &Camera::minHorizontalFov, {0, 179})
        .field("nearClip", &Camera::nearClip, {0.001, 100000})
        .field("farClip", &Camera::farClip, {0.001, 100000})
        .field("fitAspect", &Camera::fitAspect, {0, 100});
    // A light's direction is no field, since it follows the object's forward axis.
    fieldsOf<Light>("Light")
        .field("color", &Light::color, unitRange)
        .field("intensity", &Light::intensity, {0, 100});
    // Of these ranges, only startSpeed's goes below zero.
    fieldsOf<ParticleSystem>("ParticleSystem")
        .field("playOnAwake", &ParticleSystem::playOnAwake)
        .field("emissionEnabled", &ParticleSystem::emissionEnabled)
        .field("rateOverTime", &ParticleSystem::rateOverTime, {0, 10000})
        .field("burstCount", &ParticleSystem::burstCount, {0, 10000})
        .field("startLifetime", &ParticleSystem::startLifetime, {0, 1000})
        .field("startSpeed", &ParticleSystem::startSpeed, {-10000, 10000})
        .field("startSize", &ParticleSystem::startSize, {0, 1000})
        .field("color", &ParticleSystem::color, unitRange)
        .field("coneAngle", &ParticleSystem::coneAngle, {0, 180})
        .field("fadeOverLifetime", &ParticleSystem::fadeOverLifetime)
        .field("maxParticles", &ParticleSystem::maxParticles, {0, 100000});
}

}  // namespace kv
