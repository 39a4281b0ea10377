#include "platform/core/scene.h"
#include "platform/model/model.h"

namespace kv::model {

GameObject& placeNode(Scene& scene, const ModelNode& node, GameObject* parent, const MaterialRef& material) {
    GameObject& o = scene.createObject(node.name, parent);
    // Only a placement the file gives is set, so an object keeps its own defaults untouched otherwise.
    if (node.translation != glm::vec3(0.0f)) o.setLocalPosition(node.translation);
    if (node.rotation != glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) o.setLocalRotation(node.rotation);
    if (node.scale != glm::vec3(1.0f)) o.setLocalScale(node.scale);
    if (node.mesh) {
        Renderer& r = o.addComponent<Renderer>();
        r.mesh = node.mesh;
        r.sharedMaterials = {material};
    }
    for (const ModelNode& child : node.children) placeNode(scene, child, &o, material);
    return o;
}

}  // namespace kv::model
