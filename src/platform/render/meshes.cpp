/*
 * Builds flat-shaded triangle meshes from corner positions, with each face's normal worked out
 * from the order of its corners. The shape functions fill a local mesh through the triangle and
 * quad helpers, then pass it to a last step that computes the bounds and freezes it behind a
 * shared const pointer. Shapes without parameters are built once and shared, while the
 * parameterised ones are built anew on each call. The builder appends transformed copies of
 * existing meshes to a mesh of its own, offsetting their indices, and gives that mesh up when
 * built.
 */
#include "platform/render/meshes.h"

#include <cmath>

#include <glm/gtc/constants.hpp>

#include "platform/core/scene_object.h"

namespace kv::meshes {
namespace {

// The corners must not lie on one line: their cross product would be zero and normalising it gives
// NaN. Vertices are not shared between triangles, because each carries its own face's normal.
void addTriangle(Mesh& m, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
    const auto base = static_cast<unsigned>(m.vertices.size());
    m.vertices.push_back({a, n});
    m.vertices.push_back({b, n});
    m.vertices.push_back({c, n});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}

// Corners go round the perimeter, since the split runs along a to c. They should lie in one plane,
// or the two halves get different normals.
void addQuad(Mesh& m, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    addTriangle(m, a, b, c);
    addTriangle(m, a, c, d);
}

// Bounds are computed here because the mesh can't be changed once it is const.
MeshRef finish(Mesh&& m) {
    m.computeBounds();
    return std::make_shared<const Mesh>(std::move(m));
}

}  // namespace

// Winding: counter-clockwise seen from outside, with x right, y up and z forward, so normals
// point out.
MeshRef box() {
    // The local static runs the lambda on the first call only, so all callers get the same mesh.
    static const MeshRef mesh = [] {
        Mesh m;
        m.name = "box";
        const float h = 0.5f;
        const glm::vec3 p[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h},
                                {-h, -h, h},  {h, -h, h},  {h, h, h},  {-h, h, h}};
        addQuad(m, p[0], p[3], p[2], p[1]);  // back (-z)
        addQuad(m, p[4], p[5], p[6], p[7]);  // front (+z)
        addQuad(m, p[0], p[4], p[7], p[3]);  // left (-x)
        addQuad(m, p[1], p[2], p[6], p[5]);  // right (+x)
        addQuad(m, p[3], p[7], p[6], p[2]);  // top (+y)
        addQuad(m, p[0], p[1], p[5], p[4]);  // bottom (-y)
        return finish(std::move(m));
    }();
    return mesh;
}

MeshRef wedge() {
    static const MeshRef mesh = [] {
        Mesh m;
        m.name = "wedge";
        const float h = 0.5f;
        // The base lies at y = 0 rather than being centred, so scaling the height leaves the foot
        // where it is.
        const glm::vec3 bl{-h, 0, -h}, br{h, 0, -h}, fl{-h, 0, h}, fr{h, 0, h}, tl{-h, 1, h}, tr{h, 1, h};
        addQuad(m, bl, tl, tr, br);  // the slope
        addQuad(m, fl, fr, tr, tl);  // the front wall
        addTriangle(m, bl, fl, tl);  // left side
        addTriangle(m, br, tr, fr);  // right side
        addQuad(m, bl, br, fr, fl);  // bottom
        return finish(std::move(m));
    }();
    return mesh;
}

MeshRef gem() {
    static const MeshRef mesh = [] {
        Mesh m;
        m.name = "gem";
        const float r = 0.5f;
        const glm::vec3 top{0, r, 0}, bottom{0, -r, 0};
        const glm::vec3 ring[4] = {{r, 0, 0}, {0, 0, r}, {-r, 0, 0}, {0, 0, -r}};
        for (int i = 0; i < 4; ++i) {
            const glm::vec3 a = ring[i], b = ring[(i + 1) % 4];
            // The ring runs from +x towards +z, so the upper face takes b before a to point
            // outward and the lower face takes the reverse.
            addTriangle(m, top, b, a);
            addTriangle(m, bottom, a, b);
        }
        return finish(std::move(m));
    }();
    return mesh;
}

// Each call returns a separate mesh, so renderers share a batch only if they share the returned
// reference.
MeshRef cylinder(int sides) {
    Mesh m;
    m.name = "cylinder";
    const float r = 0.5f;
    for (int i = 0; i < sides; ++i) {
        const float a0 = glm::two_pi<float>() * i / sides, a1 = glm::two_pi<float>() * (i + 1) / sides;
        const glm::vec3 p0{r * std::cos(a0), 0, r * std::sin(a0)}, p1{r * std::cos(a1), 0, r * std::sin(a1)};
        const glm::vec3 up{0, 0.5f, 0}, down{0, -0.5f, 0};
        addQuad(m, p0 + down, p0 + up, p1 + up, p1 + down);
        addTriangle(m, up, p1 + up, p0 + up);
        addTriangle(m, down, p0 + down, p1 + down);
    }
    return finish(std::move(m));
}

MeshRef ring(int sides, float hole, int holeSides) {
    // Has to come first: both the corner angles and the matching below divide by this count.
    if (holeSides <= 0) holeSides = sides;
    Mesh m;
    m.name = "ring";
    const float r = 0.5f, inner = 0.5f * hole;
    const glm::vec3 up{0, 0.5f, 0}, down{0, -0.5f, 0};
    const auto outer = [&](int i) {
        const float a = glm::two_pi<float>() * i / sides;
        return glm::vec3{r * std::cos(a), 0, r * std::sin(a)};
    };
    const auto edge = [&](int k) {
        const float a = glm::two_pi<float>() * (k % holeSides) / holeSides;
        return glm::vec3{inner * std::cos(a), 0, inner * std::sin(a)};
    };
    // Each outer side meets the hole's corner nearest to it; where that corner moves on, a
    // triangle fills between the two corners. Fewer corners round the hole mean fewer long edges
    // across the caps, and every edge shades the pixel blocks along it twice.
    const auto nearest = [&](int i) { return ((2 * i + 1) * holeSides) / (2 * sides); };
    for (int i = 0; i < sides; ++i) {
        const glm::vec3 p0 = outer(i), p1 = outer(i + 1);
        // With 16 sides and 8 hole corners, sides 0 and 1 give corner 0 and side 2 gives corner 1,
        // so side 1 adds the filling triangles. The last side aims at corner holeSides, which
        // edge() wraps to corner 0 to close the ring. Keep holeSides at or below sides, so that
        // the corner advances by at most one per side and none is skipped.
        const int k = nearest(i), next = i + 1 < sides ? nearest(i + 1) : holeSides;
        const glm::vec3 q = edge(k);
        addQuad(m, p0 + down, p0 + up, p1 + up, p1 + down);
        addTriangle(m, q + up, p1 + up, p0 + up);
        addTriangle(m, q + down, p0 + down, p1 + down);
        if (next != k) {
            const glm::vec3 qNext = edge(next);
            addTriangle(m, qNext + up, p1 + up, q + up);
            addTriangle(m, q + down, p1 + down, qNext + down);
        }
    }
    return finish(std::move(m));
}

MeshRef quad() {
    static const MeshRef mesh = [] {
        Mesh m;
        m.name = "quad";
        // This order makes the normal (0,0,1) x (1,0,1) = (0,1,0); there is no underside.
        addQuad(m, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f});
        return finish(std::move(m));
    }();
    return mesh;
}

MeshBuilder& MeshBuilder::add(const Mesh& part, glm::vec3 center, glm::vec3 size, glm::vec3 color,
                              glm::vec3 eulerDegrees) {
    const glm::quat turn = quatFromEuler(eulerDegrees);
    // Normals follow the inverse transpose of the scale, so a flattened part keeps its faces lit right.
    const glm::vec3 inverseSize(size.x != 0 ? 1 / size.x : 0, size.y != 0 ? 1 / size.y : 0,
                                size.z != 0 ? 1 / size.z : 0);
    const auto base = static_cast<unsigned>(mesh_.vertices.size());
    for (const Vertex& v : part.vertices) {
        // For size (1, 0.5, 1), a normal (0.707, 0.707, 0) becomes (0.707, 1.414, 0), then (0.447,
        // 0.894, 0) at unit length. A zero size contributes 0 instead of a division by zero, and a
        // normal that vanishes altogether falls back to the part's own.
        const glm::vec3 n = turn * (v.normal * inverseSize);
        const float length = glm::length(n);
        mesh_.vertices.push_back(
            {center + turn * (v.position * size), length > 0 ? n / length : v.normal, v.color * color});
    }
    // Winding is copied unchanged, so a mirrored part belongs in the matrix overload.
    for (unsigned i : part.indices) mesh_.indices.push_back(base + i);
    return *this;
}

// Moves the mesh out, so this is the builder's last call.
MeshRef MeshBuilder::build() {
    return finish(std::move(mesh_));
}

MeshBuilder& MeshBuilder::add(const Mesh& part, const glm::mat4& transform, glm::vec3 color) {
    // The transform must be invertible, so no axis may be scaled to zero here.
    const glm::mat3 normals = glm::transpose(glm::inverse(glm::mat3(transform)));
    // A mirroring transform turns the triangles inside out; their winding is flipped back.
    const bool mirrored = glm::determinant(glm::mat3(transform)) < 0;
    const auto base = static_cast<unsigned>(mesh_.vertices.size());
    for (Vertex v : part.vertices) {
        v.position = glm::vec3(transform * glm::vec4(v.position, 1.0f));
        v.normal = glm::normalize(normals * v.normal);
        v.color *= color;
        mesh_.vertices.push_back(v);
    }
    const std::vector<unsigned>& idx = part.indices;
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
        mesh_.indices.push_back(base + idx[i]);
        // When mirrored, a triangle 0, 1, 2 is stored as 0, 2, 1.
        mesh_.indices.push_back(base + idx[mirrored ? i + 2 : i + 1]);
        mesh_.indices.push_back(base + idx[mirrored ? i + 1 : i + 2]);
    }
    return *this;
}

}  // namespace kv::meshes
