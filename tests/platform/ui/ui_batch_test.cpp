// The quads the UI lays out for its shapes, checked without drawing: a quad must reach every pixel
// its shape touches, and no further than it needs to.
#include <cmath>

#include <gtest/gtest.h>

#include "platform/ui/ui_batch.h"

namespace kv::ui {
namespace {

constexpr float pi = 3.14159265f;

// Whether `p` lies inside the convex quad of the four positions (either winding).
bool inside(const UiVertex* q, glm::vec2 p) {
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 a = q[i].position, b = q[(i + 1) % 4].position;
        const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        if (cross == 0.0f) continue;
        const int s = cross > 0.0f ? 1 : -1;
        if (sign != 0 && s != sign) return false;
        sign = s;
    }
    return true;
}

float area(const UiVertex* q) {
    float twice = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 a = q[i].position, b = q[(i + 1) % 4].position;
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) * 0.5f;
}

TEST(UiBatchTest, ASlicesQuadReachesEveryPixelItShadesAndANarrowOneLittleMore) {
    // The slice's coverage as its shader computes it: some where this is under half a pixel.
    const auto reach = [](glm::vec2 p, float radius, float halfAngle) {
        const float r = glm::length(p);
        const float off = std::abs(std::atan2(p.x, p.y)) - halfAngle;
        return std::max(r - radius, off * r);
    };
    struct Case {
        float share;
        float radius;
        float mostOfSquare;  // the quad's area at most, in squares of the radius
    };
    const Case cases[] = {
        {1.0f / 8 - 0.004f, 206.0f, 0.45f},  // the wheel's eight sections
        {1.0f / 12, 80.0f, 0.36f},
        {1.0f / 5, 120.0f, 0.80f},
        {0.3f, 60.0f, 1.6f},
        {0.4f, 60.0f, 2.2f},  // wider: the box from the centre to the arc
        {0.75f, 60.0f, 4.2f},
        {0.005f, 100.0f, 0.3f},  // a sliver
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        UiBatch batch;
        const glm::vec2 centre{400.0f, 300.0f};
        batch.sector(centre, c.radius, c.share, {1, 1, 1, 1});
        ASSERT_EQ(batch.quadCount(), 1u);
        const UiVertex* q = batch.vertices().data();
        const float halfAngle = c.share * pi;
        int missed = 0, reached = 0;
        for (float y = -c.radius - 3.0f; y <= c.radius + 3.0f; y += 0.25f)
            for (float x = -c.radius - 3.0f; x <= c.radius + 3.0f; x += 0.25f) {
                if (reach({x, y}, c.radius, halfAngle) >= 0.5f) continue;
                ++reached;
                if (!inside(q, centre + glm::vec2(x, y))) ++missed;
            }
        EXPECT_GT(reached, 0);
        EXPECT_EQ(missed, 0) << "points the slice shades that its quad leaves out";
        EXPECT_LE(area(q), c.mostOfSquare * c.radius * c.radius);
        // Each corner carries its place from the slice's centre, which its shader reads.
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(q[i].position.x - centre.x, q[i].shape.x, 1e-3f);
            EXPECT_NEAR(q[i].position.y - centre.y, q[i].shape.y, 1e-3f);
        }
    }
}

TEST(UiBatchTest, AWholeDiscTurnedIsMovedSquareToTheScreenAndOtherShapesTurn) {
    const auto turned = [](float degrees, float scale) {
        const float a = degrees * pi / 180.0f;
        return glm::mat2(std::cos(a), std::sin(a), -std::sin(a), std::cos(a)) * scale;
    };
    const glm::vec2 offset{37.25f, -12.5f};
    UiBatch still;
    still.ring({300.0f, 200.0f}, 50.0f, 50.0f, 1.0f, {1, 1, 1, 1}, 0.0f);
    // At each angle the disc is one and the same quad, at its centre's new place, square to the screen.
    UiBatch first;
    for (const float degrees : {7.0f, 93.5f, 181.0f, 311.0f}) {
        SCOPED_TRACE(degrees);
        UiBatch b;
        b.ring({300.0f, 200.0f}, 50.0f, 50.0f, 1.0f, {1, 1, 1, 1}, 0.0f);
        // The same turn about the disc's own centre, at every angle.
        const glm::mat2 m = turned(degrees, 1.0f);
        const glm::vec2 about = glm::vec2(300.0f, 200.0f) - m * glm::vec2(300.0f, 200.0f) + offset;
        b.turn(0, m, about);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(glm::distance(b.vertices()[i].position, still.vertices()[i].position + offset), 0.0f,
                        1.0f / 256.0f);
        if (first.quadCount() == 0)
            first = b;
        else
            EXPECT_FALSE(b.changedSince(first)[0]) << "the turned disc changed from one angle to another";
    }
    // A ring filled part way, a slice and a panel are turned: their corners move round.
    UiBatch b;
    b.ring({300.0f, 200.0f}, 50.0f, 10.0f, 0.5f, {1, 1, 1, 1}, 0.5f);
    b.sector({300.0f, 200.0f}, 50.0f, 0.125f, {1, 1, 1, 1});
    b.panel({250.0f, 150.0f, 100.0f, 60.0f}, 8.0f, {1, 1, 1, 1});
    // A whole disc stretched one way more than the other is no longer a disc: it is turned too.
    b.ring({300.0f, 200.0f}, 50.0f, 50.0f, 1.0f, {1, 1, 1, 1}, 0.0f);
    const UiBatch before = b;
    const glm::mat2 m = turned(30.0f, 1.0f);
    b.turn(0, m, offset);
    for (std::size_t v = 0; v < 12; ++v)
        EXPECT_NEAR(glm::distance(b.vertices()[v].position, m * before.vertices()[v].position + offset), 0.0f,
                    1e-3f)
            << v;
    UiBatch stretched = before;
    const glm::mat2 wide = turned(30.0f, 1.0f) * glm::mat2(1.5f, 0.0f, 0.0f, 1.0f);
    stretched.turn(12, wide, offset);
    for (std::size_t v = 12; v < 16; ++v)
        EXPECT_NEAR(
            glm::distance(stretched.vertices()[v].position, wide * before.vertices()[v].position + offset),
            0.0f, 1e-3f)
            << v;
}

}  // namespace
}  // namespace kv::ui
