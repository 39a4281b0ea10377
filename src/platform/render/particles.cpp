/*
 * Emits particles in a cone, then ages, moves and fades them until their lifetime ends. Bursts
 * from play() and the steady rate in update() both go through emit(), which fills whatever room is
 * left under maxParticles. Enabling a system lists it in the scene's ParticleWorld, and disabling
 * it takes it off the list and empties it.
 */
#include "platform/render/particles.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "platform/core/engine.h"
#include "platform/core/random.h"

namespace kv {

// Follows changes to maxParticles, dropping particles from the back if it shrank; a negative limit
// counts as 0.
void ParticleSystem::reserve() {
    const auto capacity = static_cast<std::size_t>(std::max(maxParticles, 0));
    if (particles_.size() > capacity) particles_.resize(capacity);
    if (particles_.capacity() < capacity) particles_.reserve(capacity);
}

void ParticleSystem::play() {
    reserve();
    if (!playing_) emitDebt_ = 0;
    playing_ = true;
    emit(burstCount);
}

void ParticleSystem::stop() {
    playing_ = false;
    emitDebt_ = 0;
}

void ParticleSystem::clear() {
    particles_.clear();
}

void ParticleSystem::emit(int count) {
    reserve();
    const auto capacity = static_cast<std::size_t>(std::max(maxParticles, 0));
    // The subtraction is unsigned and would wrap if more particles were live than allowed; the
    // reserve() above rules that out.
    const auto room = capacity - particles_.size();
    const auto n = static_cast<std::size_t>(std::clamp<long long>(count, 0, static_cast<long long>(room)));
    if (n == 0) return;

    GameObject& object = gameObject();
    const glm::vec3 origin = object.position();
    const glm::quat rotation = object.rotation();
    // Uniform over the spherical cap about +z: cos(theta) uniform in [cos(cone), 1].
    const float cosCone = std::cos(glm::radians(std::clamp(coneAngle, 0.0f, 180.0f)));
    Random& random = Random::visual();
    for (std::size_t i = 0; i < n; ++i) {
        const float cosTheta = random.range(cosCone, 1.0f);
        // Rounding can push the square just past 1, and the root of a negative number would be
        // NaN.
        const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
        const float phi = random.range(0.0f, glm::two_pi<float>());
        const glm::vec3 local(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
        Particle& p = particles_.emplace_back();
        p.position = origin;
        p.velocity = rotation * local * startSpeed;
        p.size = startSize;
        p.color = color;
        p.alpha = color.a;
        p.age = 0;
        p.lifetime = startLifetime;
    }
    emitted_ += n;
}

void ParticleSystem::onEnable() {
    scene().system<ParticleWorld>().systems_.push_back(this);
    if (playOnAwake) play();
}

void ParticleSystem::onDisable() {
    std::erase(scene().system<ParticleWorld>().systems_, this);
    stop();
    clear();
}

void ParticleSystem::update() {
    const float dt = deltaTime();
    // Age and move; the dead are swapped out from the back, so no particle is copied twice.
    for (std::size_t i = 0; i < particles_.size();) {
        Particle& p = particles_[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The index stays put, so the particle moved in from the back is aged in this same
            // pass.
            p = particles_.back();
            particles_.pop_back();
            continue;
        }
        p.position += p.velocity * dt;
        p.alpha = fadeOverLifetime ? p.color.a * (1.0f - p.normalizedAge()) : p.color.a;
        ++i;
    }

    if (playing_ && emissionEnabled && rateOverTime > 0) {
        // Fractions carry over between frames: at 10 per second and a step of 0.25 s, 2.5 are
        // owed, 2 are emitted and 0.5 waits, so the next step emits 3.
        emitDebt_ += rateOverTime * dt;
        const float whole = std::floor(emitDebt_);
        emitDebt_ -= whole;
        // Past capacity the owed particles are dropped, not saved up for a burst later.
        emit(static_cast<int>(std::min(whole, static_cast<float>(maxParticles))));
    }
}

}  // namespace kv
