// Meshes built from parts under any transform: each part moved and tinted, normals still outward
// (also for a mirrored part), in one vertex and index list.
#include "platform/render/meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace kv {
namespace {

// Every triangle's winding agrees with its normal, and the normal points away from `centre`.
void expectOutward(const Mesh& m, std::size_t firstIndex, std::size_t endIndex, glm::vec3 centre) {
    for (std::size_t i = firstIndex; i < endIndex; i += 3) {
        const Vertex& a = m.vertices[m.indices[i]];
        const Vertex& b = m.vertices[m.indices[i + 1]];
        const Vertex& c = m.vertices[m.indices[i + 2]];
        const glm::vec3 wound = glm::cross(b.position - a.position, c.position - a.position);
        EXPECT_GT(glm::dot(wound, a.normal), 0.0f) << "triangle " << i / 3 << " is wound inside out";
        EXPECT_GT(glm::dot(a.normal, (a.position + b.position + c.position) / 3.0f - centre), 0.0f)
            << "triangle " << i / 3 << " faces inward";
    }
}

TEST(MeshesTest, CombinedPartsKeepTheirPlaceTintAndOutwardFaces) {
    const MeshRef box = meshes::box();
    const glm::mat4 moved = glm::scale(glm::translate(glm::mat4(1.0f), {10, 0, 0}), {2, 4, 6});
    const glm::mat4 mirrored = glm::scale(glm::translate(glm::mat4(1.0f), {-10, 0, 0}), {-1, 1, 1});
    const MeshRef m =
        meshes::MeshBuilder("two").add(*box, moved, {1, 0, 0}).add(*box, mirrored, {0, 0, 1}).build();
    ASSERT_EQ(m->vertices.size(), 2 * box->vertices.size());
    ASSERT_EQ(m->indices.size(), 2 * box->indices.size());
    EXPECT_EQ(m->boundsMin, glm::vec3(-10.5f, -2.0f, -3.0f));
    EXPECT_EQ(m->boundsMax, glm::vec3(11.0f, 2.0f, 3.0f));
    EXPECT_EQ(m->vertices.front().color, glm::vec3(1, 0, 0));
    EXPECT_EQ(m->vertices.back().color, glm::vec3(0, 0, 1));
    expectOutward(*m, 0, box->indices.size(), {10, 0, 0});
    expectOutward(*m, box->indices.size(), m->indices.size(), {-10, 0, 0});
}

// Area of a regular polygon with `corners` corners at `radius`.
float polygonArea(int corners, float radius) {
    return 0.5f * corners * radius * radius * std::sin(glm::two_pi<float>() / corners);
}

// A ring draws the cylinder's outline (its outer corners are the cylinder's own, so the edge it
// draws is the same) with nothing inside its hole, every face outward, and its top covers the
// outline less the hole exactly once (no gap, no overlap), with a hole of any corner count.
TEST(MeshesTest, RingIsTheCylinderWithAHoleThroughItsCaps) {
    const MeshRef cylinder = meshes::cylinder(12);
    const auto radius = [](const Vertex& v) { return glm::length(glm::vec2(v.position.x, v.position.z)); };
    std::vector<glm::vec3> rim;
    for (const Vertex& v : cylinder->vertices)
        if (radius(v) > 0.25f) rim.push_back(v.position);
    for (int holeSides : {0, 4, 5}) {
        SCOPED_TRACE(holeSides);
        const MeshRef ring = meshes::ring(12, 0.4f, holeSides);
        expectOutward(*ring, 0, ring->indices.size(), {0, 0, 0});
        EXPECT_EQ(ring->boundsMin, cylinder->boundsMin);
        EXPECT_EQ(ring->boundsMax, cylinder->boundsMax);
        for (const Vertex& v : ring->vertices) {
            EXPECT_GT(radius(v), 0.199f) << "a corner inside the hole";
            if (radius(v) > 0.25f) {
                EXPECT_NE(std::find(rim.begin(), rim.end(), v.position), rim.end())
                    << "an outer corner the cylinder does not have";
            }
        }
        float top = 0.0f;
        for (std::size_t i = 0; i < ring->indices.size(); i += 3) {
            const Vertex& a = ring->vertices[ring->indices[i]];
            const Vertex& b = ring->vertices[ring->indices[i + 1]];
            const Vertex& c = ring->vertices[ring->indices[i + 2]];
            if (a.normal.y > 0.99f)
                top += 0.5f * glm::length(glm::cross(b.position - a.position, c.position - a.position));
        }
        EXPECT_NEAR(top, polygonArea(12, 0.5f) - polygonArea(holeSides ? holeSides : 12, 0.2f), 1e-4f);
    }
}

}  // namespace
}  // namespace kv
