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

}  // namespace kv
