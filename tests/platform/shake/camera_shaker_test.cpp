// Camera shake: fade in, hold, fade out and removal; offsets bounded by magnitude and influence,
// smooth, seeded; and a shake that adds to the camera's pose without drifting the follow code.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/core/random.h"
#include "platform/shake/camera_shaker.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Starts shakes on a camera and samples state, fade and offsets after chosen numbers of frames,
// from the first fade-in to removal. Offsets are compared per axis, as absolute values, with
// magnitude times influence times fade. Tests that compare whole runs build a local engine for
// each run and return copied results, so the runs differ only in seed, roughness or whether a
// shake was started. The last two tests cover the ways a shake reaches the view: as a separate
// view pose, or written to a target object's local transform.
float largest(const glm::vec3& v) {
    return std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
}

class CameraShakerTest : public test::EngineFixture {
protected:
    // The shaker keeps its default influences here; tests that need others set them on the shake
    // itself. The scene owns the component, so the reference is good only while that scene is
    // loaded.
    CameraShaker& camera() {
        CameraShaker* c = nullptr;
        load([&](Scene& s) { c = &s.createObject("Main Camera").addComponent<CameraShaker>(); });
        return *c;
    }
};

TEST_F(CameraShakerTest, FadesInFromNothingThenHolds) {
    CameraShaker& shaker = camera();
    frames(3);
    ShakeInstance& shake = shaker.StartShake(1.0f, 4.0f, 0.5f);
    EXPECT_EQ(shake.CurrentState(), ShakeState::FadingIn);
    EXPECT_EQ(shake.fade(), 0.0f);
    EXPECT_EQ(shaker.shakeOffsetPosition(), glm::vec3(0.0f)) << "moved before the fade-in began";
    EXPECT_EQ(shaker.shakeOffsetRotation(), glm::vec3(0.0f));

    float lastFade = 0;
    for (int i = 0; i < 29; ++i) {  // just under 0.5 s
        frame();
        EXPECT_GT(shake.fade(), lastFade) << "frame " << i;
        lastFade = shake.fade();
        // While fading in, the offset is held to the present strength.
        EXPECT_LE(largest(shaker.shakeOffsetPosition()), 0.15f * shake.fade() + 1e-6f);
        EXPECT_LE(largest(shaker.shakeOffsetRotation()), 1.0f * shake.fade() + 1e-6f);
    }
    EXPECT_EQ(shake.CurrentState(), ShakeState::FadingIn);
    // A fade of 0.5 s takes 30 frames, each adding 1/30, so one step is left. The two frames below
    // complete it with one to spare for rounding.
    EXPECT_NEAR(shake.fade(), 29.0f / 30.0f, 1e-4f);
    frames(2);
    EXPECT_EQ(shake.CurrentState(), ShakeState::Sustained);
    EXPECT_EQ(shake.fade(), 1.0f);
    frames(600);
    EXPECT_EQ(shake.CurrentState(), ShakeState::Sustained) << "a sustained shake ended by itself";
    EXPECT_NE(shaker.shakeOffsetPosition(), glm::vec3(0.0f));
}

TEST_F(CameraShakerTest, OffsetsStayWithinMagnitudeTimesInfluenceAndUseTheRange) {
    struct Case {
        float magnitude, roughness;
        glm::vec3 position, rotation;
    };
    // Influence is set per axis, so the bounds differ per axis: the second case allows 2.5 * (0.1,
    // 0.4, 0) = (0.25, 1, 0) for position. Its zero entries check that an axis without influence
    // stays still.
    const Case cases[] = {
        {1, 1, glm::vec3(0.15f), glm::vec3(1)},
        {2.5f, 3, glm::vec3(0.1f, 0.4f, 0), glm::vec3(2, 0, 5)},
        {0.3f, 12, glm::vec3(1), glm::vec3(0.5f)},
    };
    CameraShaker& shaker = camera();
    for (const Case& c : cases) {
        // A fade-in of 0 gives full strength from the first frame, so the peaks are not held down
        // by a fade. The influences are set before that frame runs.
        ShakeInstance& s = shaker.StartShake(c.magnitude, c.roughness, 0);
        s.positionInfluence = c.position;
        s.rotationInfluence = c.rotation;
        glm::vec3 peakPosition(0), peakRotation(0);
        for (int i = 0; i < 1200; ++i) {
            frame();
            const glm::vec3 p = glm::abs(shaker.shakeOffsetPosition());
            const glm::vec3 r = glm::abs(shaker.shakeOffsetRotation());
            for (int k = 0; k < 3; ++k) {
                ASSERT_LE(p[k], c.magnitude * c.position[k] + 1e-5f)
                    << "axis " << k << " magnitude " << c.magnitude;
                ASSERT_LE(r[k], c.magnitude * c.rotation[k] + 1e-5f)
                    << "axis " << k << " magnitude " << c.magnitude;
            }
            peakPosition = glm::max(peakPosition, p);
            peakRotation = glm::max(peakRotation, r);
        }
        // Over many noise cells every influenced axis swings through a good part of its range.
        for (int k = 0; k < 3; ++k) {
            // The small allowance lets an axis with zero influence pass: its peak of 0 has to
            // exceed -1e-6, not 0.
            EXPECT_GT(peakPosition[k], 0.3f * c.magnitude * c.position[k] - 1e-6f) << "axis " << k;
            EXPECT_GT(peakRotation[k], 0.3f * c.magnitude * c.rotation[k] - 1e-6f) << "axis " << k;
        }
        // A fade-out of 0 ends the shake on the next frame, which also removes it. The next case
        // then measures its own shake alone, and s must not be used after that frame.
        s.StartFadeOut(0);
        frame();
        ASSERT_EQ(shaker.shakeCount(), 0u);
    }
}

TEST_F(CameraShakerTest, FadesOutToInactiveAndIsRemovedOnlyIfAsked) {
    for (bool deleteOnInactive : {true, false}) {
        Engine local;
        CameraShaker* shaker = nullptr;
        local.registerScene(0, "T",
                            [&](Scene& s) { shaker = &s.createObject("cam").addComponent<CameraShaker>(); });
        local.loadScene(0);
        ShakeInstance& kept = shaker->StartShake(1, 2, 0);
        // This shake is started first and never faded out. It shows that ending the other one
        // neither removes nor disturbs it, and that its address stays the same.
        kept.DeleteOnInactive = false;
        ShakeInstance& shake = shaker->StartShake(1, 2, 0.1f);
        shake.DeleteOnInactive = deleteOnInactive;
        for (int i = 0; i < 30; ++i) local.frame(frameTime);
        ASSERT_EQ(shake.CurrentState(), ShakeState::Sustained);

        shake.StartFadeOut(0.25f);
        local.frame(frameTime);
        EXPECT_EQ(shake.CurrentState(), ShakeState::FadingOut);
        for (int i = 0; i < 13; ++i) local.frame(frameTime);  // 14 of the 15 frames the fade takes
        ASSERT_EQ(shaker->shakeCount(), 2u);
        EXPECT_EQ(shake.CurrentState(), ShakeState::FadingOut);
        // The 0.25 s fade-out spans 15 frames. After 14 of them 1/15 of the strength is left, and
        // the shake is still listed whichever way the flag is set.
        EXPECT_NEAR(shake.fade(), 1.0f / 15.0f, 1e-3f);
        local.frame(frameTime);
        local.frame(frameTime);
        // Once removed, the shake is gone and the reference to it dangles, so only the branch that
        // kept it may read it again.
        if (deleteOnInactive) {
            EXPECT_EQ(shaker->shakeCount(), 1u);
            EXPECT_EQ(&shaker->shakes().front(), &kept) << "the wrong shake was removed";
        } else {
            ASSERT_EQ(shaker->shakeCount(), 2u);
            EXPECT_EQ(shake.CurrentState(), ShakeState::Inactive);
            EXPECT_EQ(shake.positionOffset(), glm::vec3(0.0f));
            EXPECT_EQ(shake.rotationOffset(), glm::vec3(0.0f));
            // A kept shake can come back.
            shake.StartFadeIn(0.2f);
            local.frame(frameTime);
            EXPECT_EQ(shake.CurrentState(), ShakeState::FadingIn);
            EXPECT_GT(shake.fade(), 0.0f);
        }
        // The other shake goes on, untouched.
        EXPECT_EQ(kept.CurrentState(), ShakeState::Sustained);
    }
}

TEST_F(CameraShakerTest, LiveScalesChangeStrengthAndPace) {
    CameraShaker& shaker = camera();
    ShakeInstance& shake = shaker.StartShake(1, 3, 0);
    frames(20);
    // Freezing the noise first makes the magnitude checks possible: with the noise still moving, a
    // doubled offset could not be told from a new sample. Each change shows in the offsets after
    // the next frame.
    shake.ScaleRoughness = 0;  // the noise stands still
    frame();
    const glm::vec3 held = shaker.shakeOffsetPosition();
    const glm::vec3 heldRotation = shaker.shakeOffsetRotation();
    frames(10);
    EXPECT_EQ(shaker.shakeOffsetPosition(), held);
    shake.ScaleMagnitude = 2;
    frame();
    EXPECT_NEAR(glm::distance(shaker.shakeOffsetPosition(), held * 2.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(shaker.shakeOffsetRotation(), heldRotation * 2.0f), 0.0f, 1e-5f);
    shake.ScaleMagnitude = 0;
    frame();
    EXPECT_EQ(shaker.shakeOffsetPosition(), glm::vec3(0.0f));
}

// A camera shake is a sway, not a jitter: at a roughness of 1 a frame moves it a small part of its
// range, and a higher roughness moves it faster.
TEST_F(CameraShakerTest, NoiseIsSmoothAndRoughnessSetsThePace) {
    // Returns the length of the path the offset travels in 600 frames and its largest single step.
    // With an influence of 1 and magnitude 1, each axis stays within -1 to 1.
    auto travel = [](float roughness) {
        Engine local;
        CameraShaker* shaker = nullptr;
        local.registerScene(0, "T",
                            [&](Scene& s) { shaker = &s.createObject("cam").addComponent<CameraShaker>(); });
        local.loadScene(0);
        shaker->StartShake(1, roughness, 0).positionInfluence = glm::vec3(1);
        // With no fade-in the offset leaves zero at once. This frame takes that jump before
        // measuring starts, so it does not count as a step.
        local.frame(frameTime);
        float total = 0, worstStep = 0;
        glm::vec3 last = shaker->shakeOffsetPosition();
        for (int i = 0; i < 600; ++i) {
            local.frame(frameTime);
            const float step = glm::distance(shaker->shakeOffsetPosition(), last);
            total += step;
            worstStep = std::max(worstStep, step);
            last = shaker->shakeOffsetPosition();
        }
        return std::pair(total, worstStep);
    };
    const auto [slowTotal, slowStep] = travel(1);
    const auto [fastTotal, fastStep] = travel(8);
    EXPECT_LT(slowStep, 0.1f) << "a frame jumped across a tenth of the range";
    EXPECT_GT(slowTotal, 1.0f) << "the shake hardly moved";
    // Eight times the roughness need only give four times the path, since sampling once a frame
    // cuts the corners of fast noise.
    EXPECT_GT(fastTotal, 4 * slowTotal);
    EXPECT_GT(fastStep, slowStep);
}

TEST_F(CameraShakerTest, SameSeedGivesTheSameShake) {
    auto record = [](std::uint64_t seed) {
        // Seeding comes before the engine and the shake exist, so whatever they draw comes from
        // the fresh streams and the two runs can be compared exactly.
        Random::seedAll(seed);
        Engine local;
        CameraShaker* shaker = nullptr;
        local.registerScene(0, "T",
                            [&](Scene& s) { shaker = &s.createObject("cam").addComponent<CameraShaker>(); });
        local.loadScene(0);
        shaker->StartShake(1, 2, 0.1f);
        std::vector<glm::vec3> out;
        for (int i = 0; i < 120; ++i) {
            local.frame(1.0f / 60);
            out.push_back(shaker->shakeOffsetPosition());
            out.push_back(shaker->shakeOffsetRotation());
        }
        return out;
    };
    const auto a = record(5);
    EXPECT_EQ(record(5), a);
    EXPECT_NE(record(6), a);
}

// Follow code that eases the camera toward a point every physics step, the way the run camera does.
class EaseToward : public ComponentOf<EaseToward> {
public:
    glm::vec3 goal{0, 2, -5};
    void fixedUpdate() override {
        GameObject& o = gameObject();
        // Each step covers a tenth of the way left: from (10, 0, 0) the first lands on (9, 0.2,
        // -0.5). The next step starts from the stored position, so a shake written into it would
        // be carried along and build up.
        o.setPosition(o.position() + (goal - o.position()) * 0.1f);
    }
};

TEST_F(CameraShakerTest, ShakeAddsToTheFollowedPoseWithoutDrift) {
    auto run = [](bool shake) {
        Engine local;
        GameObject* cam = nullptr;
        CameraShaker* shaker = nullptr;
        local.registerScene(0, "T", [&](Scene& s) {
            cam = &s.createObject("cam");
            cam->setPosition({10, 0, 0});
            // A turned camera tells its own axes from the world's; with no rotation an offset
            // applied along the wrong axes would go unnoticed.
            cam->setRotation(quatFromEuler({10, 45, 0}));
            cam->addComponent<EaseToward>();
            shaker = &cam->addComponent<CameraShaker>();
        });
        local.loadScene(0);
        if (shake) shaker->StartShake(3, 5, 0);
        for (int i = 0; i < 180; ++i) local.frame(1.0f / 60);
        const glm::vec3 view = shaker->viewPosition() - cam->position();
        const glm::quat viewRotation = shaker->viewRotation();
        return std::tuple(cam->position(), view, shaker->shakeOffsetPosition(), viewRotation, cam->rotation(),
                          shaker->shakeOffsetRotation());
    };
    const auto [calmPose, calmView, calmOffset, calmViewRot, calmRot, calmRotOffset] = run(false);
    const auto [shakenPose, shakenView, offset, viewRot, rot, rotOffset] = run(true);
    EXPECT_EQ(shakenPose, calmPose) << "the shake leaked into the pose the follow code eases from";
    EXPECT_EQ(calmView, glm::vec3(0.0f));
    ASSERT_GT(glm::length(offset), 0.0f);
    // The view is the followed pose moved by the offset in the camera's own axes.
    EXPECT_NEAR(glm::distance(shakenView, rot * offset), 0.0f, 1e-5f);
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::abs(glm::dot(viewRot, rot * quatFromEuler(rotOffset))), 1.0f, 1e-6f);
    EXPECT_LT(std::abs(glm::dot(viewRot, rot)), 1.0f - 1e-7f) << "the view did not turn with the shake";
}

TEST_F(CameraShakerTest, AppliedToAChildAroundItsRestPoseAndPutBackWhenDisabled) {
    CameraShaker* shaker = nullptr;
    GameObject* lens = nullptr;
    const glm::vec3 restPosition(0, 0.5f, 0.2f);
    const glm::quat restRotation = quatFromEuler({5, 0, 0});
    load([&](Scene& s) {
        GameObject& rig = s.createObject("rig");
        lens = &s.createObject("lens", &rig);
        lens->setLocalPosition(restPosition);
        lens->setLocalRotation(restRotation);
        shaker = &rig.addComponent<CameraShaker>();
        shaker->applyToTransform = true;
        shaker->target = lens;
    });
    shaker->StartShake(2, 4, 0);
    for (int i = 0; i < 90; ++i) {
        frame();
        // The expected pose is rebuilt from the rest pose each frame. Offsets piled onto the
        // previous frame's pose would soon break this.
        ASSERT_NEAR(
            glm::distance(lens->localPosition(), restPosition + restRotation * shaker->shakeOffsetPosition()),
            0.0f, 1e-6f);
        ASSERT_NEAR(std::abs(glm::dot(lens->localRotation(),
                                      restRotation * quatFromEuler(shaker->shakeOffsetRotation()))),
                    1.0f, 1e-6f);
    }
    EXPECT_NE(lens->localPosition(), restPosition);
    EXPECT_EQ(shaker->gameObject().position(), glm::vec3(0.0f)) << "the rig itself must not shake";

    shaker->setEnabled(false);
    // Disabling restores the rest pose at once, with no frame run, and the position must match
    // exactly. Clearing applyToTransform, further down, is given a frame to take effect.
    EXPECT_EQ(lens->localPosition(), restPosition);
    EXPECT_NEAR(std::abs(glm::dot(lens->localRotation(), restRotation)), 1.0f, 1e-6f);
    shaker->setEnabled(true);
    frames(30);
    shaker->applyToTransform = false;  // back to offsets only: the child is handed back at rest
    frame();
    EXPECT_EQ(lens->localPosition(), restPosition);
}

}  // namespace
}  // namespace kv
