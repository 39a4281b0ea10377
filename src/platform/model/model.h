#pragma once
// Models as files: a tree of named, placed nodes carrying our own meshes, read from and written to
// glTF 2.0 (.gltf with its buffers embedded, or .glb). Only this module knows the file format; the game
// sees Mesh and Model.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "platform/render/render.h"

namespace kv {
class GameObject;
class Scene;
}  // namespace kv

namespace kv::model {

struct ModelNode {
    std::string name;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    MeshRef mesh;  // null for a node that only places its children
    std::vector<ModelNode> children;
};

// The root nodes of the file's scene, in file order.
struct Model {
    std::vector<ModelNode> nodes;
};

// What a loader accepts at most: a file much larger than any of the game's models, or a tree deeper than
// any sensible rig, is a wrong or hostile file rather than content.
inline constexpr std::uintmax_t MAX_MODEL_FILE_BYTES = 16u << 20;
inline constexpr std::size_t MAX_MODEL_VERTICES = 1u << 20;
inline constexpr int MAX_MODEL_DEPTH = 32;

// Reads a glTF 2.0 file. Triangles only; each mesh's primitives become one Mesh with POSITION, NORMAL
// (flat normals are made when it is absent) and COLOR_0 (white when absent) times the primitive's
// material base colour. Images and textures are never decoded. Never throws: a missing, oversized or
// malformed file, an index out of range or a cycle of nodes gives nullopt and a reason in `error`.
std::optional<Model> loadModel(const std::filesystem::path& file, std::string& error);

// Writes a model exactly (floats are stored as they are, so a model read back draws the same pixels):
// a .glb file as the binary container, any other as a .gltf with its buffer embedded. Returns false
// with a reason on failure.
bool saveModel(const Model& model, const std::filesystem::path& file, std::string& error);

// Places a node and its children in the scene under `parent`, depth first: each becomes an object
// named like the node with its placement, and a node with a mesh gets a Renderer with `material`.
GameObject& placeNode(Scene& scene, const ModelNode& node, GameObject* parent, const MaterialRef& material);

}  // namespace kv::model
