#pragma once
// Low-poly meshes built in code: the game's models are made of these.
#include <string>
#include <vector>

#include "platform/render/render.h"

namespace kv::meshes {

// A unit box centred on the origin (scale it with the object), flat-shaded.
MeshRef box();
// A wedge rising along +z from height 0 to 1 over a unit footprint centred on the origin: a ramp.
MeshRef wedge();
// An octahedron of radius 0.5: a gem.
MeshRef gem();
// A cylinder of radius 0.5 and height 1 along y, with `sides` faces.
MeshRef cylinder(int sides = 16);
// The same cylinder with a hole through its caps, `hole` of its diameter wide, and no inner wall: a
// disc whose middle something else always covers, so that middle costs no shading. Its outer corners
// are the cylinder's, so it draws the same edge. The hole has `holeSides` corners (`sides` when 0).
MeshRef ring(int sides, float hole, int holeSides = 0);
// A flat quad in the xz plane, 1 by 1, facing up.
MeshRef quad();

// Composes one mesh out of placed, tinted parts, so a model of many pieces is one renderer with one
// material: tinting that material (a black silhouette, say) reaches every piece at once.
class MeshBuilder {
public:
    explicit MeshBuilder(std::string name) { mesh_.name = std::move(name); }
    // Adds `part` scaled by `size`, turned by `eulerDegrees` (the scene objects' Euler order) and moved
    // to `center`, its vertices tinted `color`.
    MeshBuilder& add(const Mesh& part, glm::vec3 center, glm::vec3 size, glm::vec3 color,
                     glm::vec3 eulerDegrees = glm::vec3(0.0f));
    MeshBuilder& box(glm::vec3 center, glm::vec3 size, glm::vec3 color,
                     glm::vec3 eulerDegrees = glm::vec3(0.0f)) {
        return add(*meshes::box(), center, size, color, eulerDegrees);
    }
    // Adds `part` moved by any transform (parts placed inside other placed parts); a mirroring one
    // keeps its faces outward.
    MeshBuilder& add(const Mesh& part, const glm::mat4& transform, glm::vec3 color);
    MeshRef build();

private:
    Mesh mesh_;
};

}  // namespace kv::meshes
