// The particle model: emission by rate and burst in game time, the capacity, stopping, and showing
// and hiding the effect by activating its object.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "platform/core/random.h"
#include "platform/render/particles.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Runs particle systems frame by frame and checks their counts, storage and particle data at each
// stage. Most tests share the fixture's engine and configure one system while its scene is built,
// because a system that plays on awake fires its burst during the load. The rate and seed tests
// make local engines, so repeated runs in one test start afresh. Durations become frames at 60 per
// second.
class ParticlesTest : public test::EngineFixture {
protected:
    // setUp runs inside the scene builder, so its values already hold when play on awake takes
    // effect. The returned reference lives only as long as the scene.
    ParticleSystem& system(std::function<void(ParticleSystem&)> setUp) {
        ParticleSystem* p = nullptr;
        load([&](Scene& s) {
            p = &s.createObject("effect").addComponent<ParticleSystem>();
            setUp(*p);
        });
        return *p;
    }
};

TEST_F(ParticlesTest, RateTimesGameTimeIsEmitted) {
    struct Case {
        float rate, seconds, timeScale;
    };
    // A rate of 240 for 1 s at scale 0.6 should give 144; 7.5 for 3 s gives 22.5, which no whole
    // count can match, hence the tolerance of one.
    for (Case c :
         {Case{30, 1, 1}, Case{8, 2.5f, 1}, Case{100, 0.5f, 1}, Case{240, 1, 0.6f}, Case{7.5f, 3, 1}}) {
        Engine local;
        ParticleSystem* p = nullptr;
        local.registerScene(0, "T", [&](Scene& s) {
            p = &s.createObject("lines").addComponent<ParticleSystem>();
            p->rateOverTime = c.rate;
            // The long life and large capacity keep particles from expiring or being refused, so
            // live and emitted counts must agree.
            p->startLifetime = 100;
            p->maxParticles = 10000;
        });
        local.loadScene(0);
        local.setTimeScale(c.timeScale);
        const int frames = static_cast<int>(std::lround(c.seconds * 60));
        for (int i = 0; i < frames; ++i) local.frame(frameTime);
        const double expected = c.rate * c.seconds * c.timeScale;
        EXPECT_NEAR(static_cast<double>(p->emittedCount()), expected, 1.0)
            << "rate " << c.rate << " over " << c.seconds << " s at time scale " << c.timeScale;
        EXPECT_EQ(p->particleCount(), p->emittedCount());
    }
}

TEST_F(ParticlesTest, EveryPlayFiresTheBurst) {
    ParticleSystem& p = system([](ParticleSystem& p) {
        p.playOnAwake = false;
        p.rateOverTime = 0;
        p.burstCount = 12;
    });
    frame();
    EXPECT_EQ(p.particleCount(), 0u) << "played without being asked";
    p.play();
    EXPECT_EQ(p.particleCount(), 12u);
    frame();
    p.play();  // a second gem while the first burst is still in the air
    // A second play() adds its 12 to the 12 still alive instead of restarting, and does so without
    // waiting for a frame.
    EXPECT_EQ(p.particleCount(), 24u);
    EXPECT_TRUE(p.isPlaying());
}

TEST_F(ParticlesTest, CapacityIsNeverExceededAndFreedRoomIsUsedAgain) {
    ParticleSystem& p = system([](ParticleSystem& p) {
        // This asks for 10 particles a frame, so the 20 places refill within a few frames each
        // time a generation expires.
        p.rateOverTime = 600;
        p.burstCount = 50;
        p.maxParticles = 20;
        p.startLifetime = 0.25f;
    });
    EXPECT_EQ(p.particleCount(), 20u) << "the burst alone overfills the store";
    const Particle* storage = p.particles().data();
    std::size_t most = 0;
    for (int i = 0; i < 60; ++i) {
        frame();
        most = std::max(most, p.particleCount());
    }
    EXPECT_EQ(most, 20u);
    EXPECT_EQ(p.particles().data(), storage) << "the particle store was reallocated while running";
    // Lifetimes run out every 0.25 s and the rate refills the room: far more than 20 came out in all.
    EXPECT_GT(p.emittedCount(), 60u);
}

TEST_F(ParticlesTest, StopHaltsEmissionAndTheLastParticlesAgeOut) {
    ParticleSystem& p = system([](ParticleSystem& p) {
        p.rateOverTime = 60;
        p.startLifetime = 0.5f;
    });
    // One particle a frame with a life of 30 frames leaves about 30 alive at the stop. Twenty
    // frames later only the youngest remain; after forty, even the last has passed 0.5 s.
    frames(30);
    ASSERT_GT(p.particleCount(), 20u);
    p.stop();
    EXPECT_FALSE(p.isPlaying());
    const auto emitted = p.emittedCount();
    frames(20);
    EXPECT_EQ(p.emittedCount(), emitted);
    EXPECT_GT(p.particleCount(), 0u) << "stop must let particles in flight finish";
    frames(20);
    EXPECT_EQ(p.particleCount(), 0u);
    EXPECT_FALSE(p.isAlive());

    // Emission switched off while playing: over-time emission halts, the burst still fires.
    p.burstCount = 3;
    p.emissionEnabled = false;
    p.play();
    frames(30);
    EXPECT_EQ(p.emittedCount(), emitted + 3);
}

TEST_F(ParticlesTest, HidingTheObjectStopsAndClearsShowingItPlaysAgain) {
    ParticleSystem& p = system([](ParticleSystem& p) {
        p.rateOverTime = 0;
        p.burstCount = 30;
        p.startLifetime = 5;
    });
    EXPECT_TRUE(p.isPlaying()) << "play on awake";
    EXPECT_EQ(p.particleCount(), 30u);
    p.gameObject().setActive(false);
    // Hiding acts inside setActive, with no frame run. Without the clearing, the 5 s life would
    // leave 60 particles after the object is shown again.
    EXPECT_FALSE(p.isPlaying());
    EXPECT_EQ(p.particleCount(), 0u);
    frames(3);
    p.gameObject().setActive(true);  // the death effect shown at the next death
    EXPECT_TRUE(p.isPlaying());
    EXPECT_EQ(p.particleCount(), 30u);
}

TEST_F(ParticlesTest, ParticlesLeaveInsideTheConeAndFade) {
    const glm::vec3 origin(4, 1, -2);
    ParticleSystem& p = system([&](ParticleSystem& p) {
        p.rateOverTime = 0;
        p.burstCount = 200;
        p.coneAngle = 20;
        p.startSpeed = 10;
        p.startLifetime = 1;
        p.startSize = 0.3f;
        p.color = {1, 0.5f, 0.25f, 0.8f};
        p.gameObject().setPosition(origin);
        p.gameObject().setRotation(quatFromEuler({0, 90, 0}));  // forward is world +x
    });
    frames(30);
    ASSERT_EQ(p.particleCount(), 200u);
    const float cosCone = std::cos(glm::radians(20.0f));
    float widest = 1;
    for (const Particle& q : p.particles()) {
        const glm::vec3 dir = glm::normalize(q.velocity);
        EXPECT_NEAR(glm::length(q.velocity), 10.0f, 1e-3f);
        // With forward along +x, dir.x is the cosine of the angle to the cone's axis. It must stay
        // above cos 20, about 0.940, while the widest must drop below cos 15, about 0.966.
        EXPECT_GE(dir.x, cosCone - 1e-4f);
        widest = std::min(widest, dir.x);
        // Moved along its velocity for the time it has lived.
        EXPECT_NEAR(glm::distance(q.position, origin + q.velocity * q.age), 0.0f, 1e-3f);
        EXPECT_NEAR(q.alpha, 0.8f * (1 - q.normalizedAge()), 1e-4f);
        EXPECT_EQ(q.size, 0.3f);
    }
    EXPECT_LT(widest, std::cos(glm::radians(15.0f))) << "directions do not fill the cone";
}

TEST_F(ParticlesTest, DirectionsComeFromTheVisualStream) {
    // The burst fires during the load, so seeding comes first. Velocities are copied out before
    // the local engine goes away.
    auto directions = [](std::uint64_t seed) {
        Random::seedAll(seed);
        Engine local;
        ParticleSystem* p = nullptr;
        local.registerScene(0, "T", [&](Scene& s) {
            p = &s.createObject("burst").addComponent<ParticleSystem>();
            p->rateOverTime = 0;
            p->burstCount = 5;
        });
        local.loadScene(0);
        std::vector<glm::vec3> out;
        for (const Particle& q : p->particles()) out.push_back(q.velocity);
        return out;
    };
    const auto a = directions(11);
    EXPECT_EQ(directions(11), a);
    EXPECT_NE(directions(12), a);

    // Bursts leave the gameplay stream where it was, so an effect never changes how a seeded run plays.
    Random::seedAll(11);
    // This is the first gameplay draw after seeding. Had the burst taken even one number from that
    // stream, the draw below would differ.
    const std::uint64_t expected = Random::gameplay().next();
    directions(11);  // seeds 11 again, then bursts
    EXPECT_EQ(Random::gameplay().next(), expected);
}

}  // namespace
}  // namespace kv
