#pragma once
// Particle systems as the game sees them: a model that emits and moves particles in game time;
// the renderer draws what particles() holds.
//
// Particles live in world space: they leave the emitter's world position along directions inside a
// cone about the object's forward axis, and keep going as the object moves on. Directions come from
// the visual random stream, so effects never change how a seeded run plays.
//
// The particle store is sized to maxParticles when the system plays; emitting and ageing never
// allocate. What is beyond maxParticles is not emitted.
//
// Showing and hiding the effect is activating its object: on becoming active a system with
// playOnAwake plays; on becoming inactive it stops and its particles vanish.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/scene.h"
#include "platform/core/scene_object.h"

namespace kv {

struct Particle {
    glm::vec3 position{0.0f};  // world
    glm::vec3 velocity{0.0f};  // world units per second
    float size = 1;
    glm::vec4 color{1.0f};  // the system's colour when the particle was emitted
    float alpha = 1;        // what to draw with: color.a, faded over the lifetime if the system fades
    float age = 0;          // seconds of game time since emission
    float lifetime = 1;
    float normalizedAge() const { return lifetime > 0 ? age / lifetime : 1.0f; }
};

class ParticleSystem : public ComponentOf<ParticleSystem> {
public:
    bool playOnAwake = true;
    bool emissionEnabled = true;  // while false a playing system emits nothing over time (bursts still fire)
    float rateOverTime = 10;      // particles per second of game time
    int burstCount = 0;           // particles emitted at once by every play()
    float startLifetime = 1;      // seconds
    float startSpeed = 5;         // world units per second
    float startSize = 0.1f;
    glm::vec4 color{1.0f};
    float coneAngle = 25;          // degrees between the forward axis and the widest direction
    bool fadeOverLifetime = true;  // alpha falls linearly to 0 at the end of a particle's life
    int maxParticles = 256;

    // Starts emitting over time and fires the burst. Every call fires the burst, so a pickup effect
    // shows again on each pickup even while the last burst is still in the air.
    void play();
    // Ends emission; particles already out live their lifetime.
    void stop();
    // Removes every live particle (emission state unchanged).
    void clear();
    // Emits `count` particles now, within the capacity.
    void emit(int count);

    bool isPlaying() const { return playing_; }
    // Playing, or particles still in flight.
    bool isAlive() const { return playing_ || !particles_.empty(); }
    const std::vector<Particle>& particles() const { return particles_; }
    std::size_t particleCount() const { return particles_.size(); }
    // Particles emitted since the object was created; for tests and diagnostics.
    std::uint64_t emittedCount() const { return emitted_; }

    void onEnable() override;
    void onDisable() override;
    void update() override;

private:
    void reserve();

    std::vector<Particle> particles_;  // live particles only, in no particular order
    float emitDebt_ = 0;               // fractional particles owed by the rate
    bool playing_ = false;
    std::uint64_t emitted_ = 0;
};

// Per scene: the particle systems that are active and enabled, so drawing them needs no scene-wide
// search.
class ParticleWorld : public SceneSystem {
public:
    explicit ParticleWorld(Scene&) {}
    // In the order they became active.
    const std::vector<ParticleSystem*>& activeSystems() const { return systems_; }

private:
    friend class ParticleSystem;
    std::vector<ParticleSystem*> systems_;
};

}  // namespace kv
