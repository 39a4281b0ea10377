#pragma once
// Small helpers the scene builders share to place controls.
#include <string>

#include "menus/audio.h"
#include "platform/audio/audio.h"
#include "platform/audio/synth.h"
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

inline Button& addButton(Scene& scene, GameObject* parent, std::string name, glm::vec2 anchor,
                         glm::vec2 offset, std::string label) {
    GameObject& o = scene.createObject(std::move(name), parent);
    Button& button = o.addComponent<Button>();
    button.rect.anchor = anchor;
    button.rect.pivot = anchor;
    button.rect.offset = offset;
    button.label = std::move(label);
    return button;
}

// The scene's music, fading in from silence, and the click its controls make.
inline AudioManager& addSound(Scene& scene, std::uint32_t musicSeed) {
    GameObject& music = scene.createObject("Music");
    AudioSource& track = music.addComponent<AudioSource>();
    track.clip = synthMusicLoop(musicSeed);
    track.setLoop(true);
    track.playOnAwake = true;
    track.setVolume(0.0f);  // the fade starts from silence, not from a first loud moment
    music.addComponent<VolumeController>();
    GameObject& clicks = scene.createObject("AudioManager");
    AudioSource& click = clicks.addComponent<AudioSource>();
    click.clip = synthClick();
    click.playOnAwake = false;
    AudioManager& manager = clicks.addComponent<AudioManager>();
    manager.source = click;
    return manager;
}

// Every button of the scene clicks.
inline void bindClicks(Scene& scene, AudioManager& manager) {
    for (Button* b : scene.findComponents<Button>()) b->onClick.add(manager, &AudioManager::PlayClick);
}

// A dark veil over the whole screen behind an overlay's controls.
inline Image& addBackdrop(Scene& scene, GameObject& overlay) {
    GameObject& o = scene.createObject("backdrop", &overlay);
    Image& veil = o.addComponent<Image>();
    veil.color = {0.0f, 0.0f, 0.05f, 0.45f};
    veil.rect.size = {4000.0f, 4000.0f};
    return veil;
}

// A veil over the whole screen that also takes every press, so nothing under an open panel reacts to
// a press meant for the panel.
inline GameObject& addBlockingVeil(Scene& scene, GameObject& overlay) {
    Button& veil = addButton(scene, &overlay, "veil", {0.5f, 0.5f}, {0.0f, 0.0f}, "");
    veil.rect.size = {6000.0f, 6000.0f};
    veil.interactable = false;  // it answers nothing, but covers everything under it
    veil.disabledColor = {0.0f, 0.0f, 0.05f, 0.55f};
    return veil.gameObject();
}

// An overlay's window: the blocking veil, then a card of `size` at the screen's centre, which the
// overlay's controls go on.
inline GameObject& addOverlayWindow(Scene& scene, GameObject& overlay, std::string name, glm::vec2 size,
                                    glm::vec2 offset = glm::vec2(0.0f)) {
    addBlockingVeil(scene, overlay);
    Image& window = scene.createObject(std::move(name), &overlay).addComponent<Image>();
    window.picture = "panel";
    window.color = {0.05f, 0.08f, 0.18f, 0.96f};
    window.rect.size = size;
    window.rect.offset = offset;
    return window.gameObject();
}

}  // namespace kv
