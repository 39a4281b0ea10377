#pragma once
// Small helpers the scene builders share to place controls.
#include <string>

#include "platform/core/scene.h"
#include "platform/ui/controls.h"

namespace kv {

inline TextLabel& addLabel(Scene& scene, GameObject* parent, std::string name, glm::vec2 anchor,
                           glm::vec2 offset, std::string text = {}) {
    GameObject& o = scene.createObject(std::move(name), parent);
    TextLabel& label = o.addComponent<TextLabel>();
    label.rect.anchor = anchor;
    label.rect.pivot = anchor;
    label.rect.offset = offset;
    label.text = std::move(text);
    return label;
}

inline Button& addButton(Scene& scene, GameObject* parent, std::string name, glm::vec2 anchor, glm::vec2 offset,
                         std::string label) {
    GameObject& o = scene.createObject(std::move(name), parent);
    Button& button = o.addComponent<Button>();
    button.rect.anchor = anchor;
    button.rect.pivot = anchor;
    button.rect.offset = offset;
    button.label = std::move(label);
    return button;
}

// A dark veil over the whole screen behind an overlay's controls.
inline Image& addBackdrop(Scene& scene, GameObject& overlay) {
    GameObject& o = scene.createObject("backdrop", &overlay);
    Image& veil = o.addComponent<Image>();
    veil.color = {0.0f, 0.0f, 0.05f, 0.45f};
    veil.rect.size = {4000.0f, 4000.0f};
    return veil;
}

}  // namespace kv
