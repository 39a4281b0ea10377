// The reading-time measure against cases worked out by hand: a level eye at height H with a vertical
// field of view of 60 degrees sees a thin hazard h tall standing on the track at distance D as
// h / (D tan 30) of the screen's half height, so it reads (40 px of 720) from D = h / k, where
// k = tan 30 x 80 / 720. The bend b drops everything by b d^2; the track's top then rises on the
// screen to its crest at d0 = sqrt(H / b), and past the crest a hazard shows only above it:
// (h - (sqrt(b) D - sqrt(H))^2) / (D tan 30) of the half height.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "platform/render/eye_view.h"
#include "platform/render/meshes.h"
#include "platform/render/render.h"
#include "reading_time.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

constexpr float eyeHeight = 4;     // H
constexpr float hazardTall = 4;    // h
constexpr float speed = 20;        // of the eye, units/s
constexpr float vehicleAhead = 5;  // the vehicle drives this far ahead of the eye
constexpr float hazardZ = 150;
const glm::ivec2 screen{1280, 720};

class ReadingTimeTest : public test::EngineFixture {
protected:
    void build(float bend) {
        loadEmpty();
        GameObject& eye = engine.scene().createObject("Eye");
        camera = &eye.addComponent<Camera>();
        camera->fieldOfView = 60;
        eye.setPosition({0.0f, eyeHeight, 0.0f});
        const auto shader = std::make_shared<const Shader>(Shader{"Bent", true, false});
        auto material = std::make_shared<Material>("Hazard", shader);
        material->setFloat("_CurveValue", bend);
        hazard = &engine.scene().createObject("Hazard");
        hazard->setPosition({0.0f, hazardTall / 2, hazardZ});
        hazard->setLocalScale({1.0f, hazardTall, 0.001f});  // thin: its near and far faces coincide
        Renderer& r = hazard->addComponent<Renderer>();
        r.mesh = meshes::box();
        r.sharedMaterials = {material};
        trackBend = bend;
    }
    EyeView eyeAt(float z) {
        camera->gameObject().setPosition({0.0f, eyeHeight, z});
        return eyeView(*camera, screen);
    }
    float seen(const EyeView& eye) {
        const std::optional<reading::Span> span = reading::screenSpan(eye, *hazard);
        if (!span) return 0;
        const float crestY = reading::crest(
            eye, 0.0f, 0.0f, trackBend, eye.position.z, hazardZ, [](float) { return true; }, 0.05f);
        return reading::seenHeight(*span, crestY);
    }
    // Drives the eye towards the hazard frame by frame, as the report does: the seconds it read
    // before it reached the vehicle.
    double readingTime() {
        reading::ReadingClock clock;
        const reading::ReadingClock::Key key{hazard, 0};
        const double dt = 1.0 / 60;
        for (int f = 0;; ++f) {
            const double now = f * dt;
            const float z = static_cast<float>(now) * speed;
            if (z + vehicleAhead >= hazardZ) return clock.arrive(key, (hazardZ - vehicleAhead) / speed);
            clock.see(key, seen(eyeAt(z)) >= reading::readableHeight, now);
        }
    }

    Camera* camera = nullptr;
    GameObject* hazard = nullptr;
    float trackBend = 0;
};

const double k = std::tan(glm::radians(30.0)) * 80.0 / 720.0;

TEST_F(ReadingTimeTest, AFlatWorldShowsAHazardAsTallAsPerspectiveMakesIt) {
    build(0.0f);
    for (const float distance : {10.0f, 40.0f, 100.0f}) {
        const float expected = hazardTall / (distance * std::tan(glm::radians(30.0f)));
        EXPECT_NEAR(seen(eyeAt(hazardZ - distance)), expected, 1e-3f * expected) << distance << " m ahead";
    }
    // Readable from h / k ahead of the eye, until it meets the vehicle vehicleAhead ahead of it.
    const double expected = (hazardTall / k - vehicleAhead) / speed;
    EXPECT_NEAR(readingTime(), expected, 1.0 / 60 + 1e-3);
}

TEST_F(ReadingTimeTest, TheCrestHidesAHazardBeyondItAndShortensItsReadingTime) {
    const float bend = 0.004f;  // the crest at d0 = sqrt(4 / 0.004), about 31.6 m
    build(bend);
    const double s = std::sqrt(bend), r = std::sqrt(eyeHeight);
    // Wholly hidden past (sqrt(H) + sqrt(h)) / sqrt(b), about 63.2 m, though on the screen.
    const EyeView far = eyeAt(hazardZ - 66.0f);
    ASSERT_TRUE(reading::screenSpan(far, *hazard).has_value());
    EXPECT_EQ(seen(far), 0.0f);
    // Between the crest and there, only the part above the crest shows.
    for (const double distance : {40.0, 50.0, 60.0}) {
        const double above =
            (hazardTall - std::pow(s * distance - r, 2)) / (distance * std::tan(glm::radians(30.0)));
        EXPECT_NEAR(seen(eyeAt(hazardZ - static_cast<float>(distance))), above, 2e-3)
            << distance << " m ahead";
    }
    // Readable where (h - (s D - r)^2) / D >= k: with h = H, from D = (2 s r - k) / b, about 47.2 m,
    // well short of the flat world's h / k, about 62.4 m.
    const double readableFrom = (2 * s * r - k) / bend;
    EXPECT_LT(readableFrom, hazardTall / k - 10);
    EXPECT_NEAR(readingTime(), (readableFrom - vehicleAhead) / speed, 1.0 / 60 + 1e-3);
}

TEST_F(ReadingTimeTest, AHazardOffTheScreensSidesOrBehindTheEyeHasNoSpan) {
    build(0.0f);
    EXPECT_FALSE(reading::screenSpan(eyeAt(hazardZ + 5), *hazard).has_value()) << "behind the eye";
    hazard->setPosition({200.0f, hazardTall / 2, hazardZ});
    EXPECT_FALSE(reading::screenSpan(eyeAt(hazardZ - 20), *hazard).has_value()) << "far to the right";
}

TEST(ReadingClock, ReadingTimeCountsFromTheLastUnbrokenStretchOfReadableFrames) {
    struct Case {
        const char* name;
        std::vector<bool> frames;  // readable at t = 0, 1, 2, ...
        double expected;           // arrival at t = frames.size()
    };
    const Case cases[] = {
        {"readable throughout", {true, true, true, true}, 4},
        {"a break starts it again", {true, true, false, true}, 1},
        {"unreadable at the end", {true, true, true, false}, 0},
        {"never readable", {false, false}, 0},
    };
    for (const Case& c : cases) {
        reading::ReadingClock clock;
        const reading::ReadingClock::Key key{&c, 3};
        for (std::size_t t = 0; t < c.frames.size(); ++t) clock.see(key, c.frames[t], static_cast<double>(t));
        EXPECT_DOUBLE_EQ(clock.arrive(key, static_cast<double>(c.frames.size())), c.expected) << c.name;
        EXPECT_EQ(clock.following(), 0u) << c.name << ": an arrived hazard is forgotten";
        EXPECT_DOUBLE_EQ(clock.arrive(key, 9), 0) << c.name << ": arrives once";
    }
}

}  // namespace
}  // namespace kv
