#pragma once
// Small helpers the scene builders share to place controls.
#include <string>

#include "menus/audio.h"
#include "platform/audio/audio.h"
#include "platform/audio/synth.h"
#include "platform/core/scene.h"
#include "platform/ui/controls.h"

namespace kv {

// A control of type T on an object of its own, its pivot at its anchor, `offset` from there.
template <class T>
T& addPlaced(Scene& scene, GameObject* parent, std::string name, glm::vec2 anchor, glm::vec2 offset) {
    T& control = scene.createObject(std::move(name), parent).addComponent<T>();
    control.rect.anchor = control.rect.pivot = anchor;
    control.rect.offset = offset;
    return control;
}

inline TextLabel& addLabel(Scene& scene, GameObject* parent, std::string name, glm::vec2 anchor,
                           glm::vec2 offset, std::string text = {}) {
    TextLabel& label = addPlaced<TextLabel>(scene, parent, std::move(name), anchor, offset);
    label.text = std::move(text);
    return label;
}

// A picture, or a plain rectangle without one.
inline Image& addImage(Scene& s, GameObject* parent, std::string name, glm::vec2 anchor, glm::vec2 offset,
                       glm::vec2 size, std::string picture, glm::vec4 color) {
    Image& im = addPlaced<Image>(s, parent, std::move(name), anchor, offset);
    im.rect.size = size;
    im.picture = std::move(picture);
    im.color = color;
    return im;
}

// The colour every gem picture and gem figure is drawn in.
inline constexpr glm::vec4 gemColor{0.35f, 0.95f, 0.75f, 1.0f};

inline Button& addButton(Scene& scene, GameObject* parent, std::string name, glm::vec2 anchor,
                         glm::vec2 offset, std::string label) {
    Button& button = addPlaced<Button>(scene, parent, std::move(name), anchor, offset);
    button.label = std::move(label);
    return button;
}

// The menu's corner controls (leaderboard, name, settings, quit) are one set of same-sized buttons: on
// a wide screen a column down the top right corner, clear of the garage's arrows; on a tall one, where
// the title takes the top, a grid of three columns under it that also holds the reward advertisement
// and achievements controls.
inline constexpr glm::vec2 menuCornerButton{220.0f, 52.0f};
inline constexpr float menuCornerLabel = 22.0f;

// The offset of the column's button `row`, anchored and pivoted at the top right.
inline glm::vec2 menuCornerPlace(int row) {
    return {-24.0f, -24.0f - 60.0f * static_cast<float>(row)};
}

// The grid's cell `index` (row by row: reward, achievements, leaderboard, name, settings, quit) for a
// control in a canvas drawn at `canvasScale` on a tall screen: the same screen place whatever the scale.
inline UiRect menuGridPlace(int index, float canvasScale) {
    const float column = static_cast<float>(index % 3);
    const float row = static_cast<float>(index / 3);
    UiRect r;
    r.anchor = r.pivot = {0.0f, 1.0f};
    r.offset = glm::vec2(24.0f + 228.0f * column, -140.0f - 84.0f * row) / canvasScale;
    r.size = glm::vec2(216.0f, 52.0f) / canvasScale;
    return r;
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

// A screen of its own over the menu, hidden until opened: the keyboard's focus kept to its buttons,
// a veil of `veilAlpha` over what is under it, and its title `titleY` above the middle.
inline GameObject& addModalScreen(Scene& scene, const std::string& name, const char* title, float veilAlpha,
                                  float titleY, float titleSize) {
    GameObject& panel = scene.createObject(name);
    panel.setActive(false);
    panel.addComponent<CanvasGroup>().modal = true;
    addBackdrop(scene, panel).color.a = veilAlpha;
    TextLabel& heading = addLabel(scene, &panel, name + "Title", {0.5f, 0.5f}, {0.0f, titleY}, title);
    heading.fontSize = titleSize;
    heading.bold = true;
    heading.rect.size = {660.0f, titleSize + 16.0f};
    heading.shrinkToFit = true;
    return panel;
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

// The card every overlay window of the game is drawn on, nearly opaque so what is behind it does not
// show through the controls on it.
inline constexpr glm::vec4 cardColor{0.05f, 0.08f, 0.18f, 0.96f};
inline Image& addCard(GameObject& o) {
    Image& card = o.addComponent<Image>();
    card.picture = "panel";
    card.color = cardColor;
    return card;
}

// An overlay's window: the blocking veil, then a card of `size` at the screen's centre, which the
// overlay's controls go on.
inline GameObject& addOverlayWindow(Scene& scene, GameObject& overlay, std::string name, glm::vec2 size,
                                    glm::vec2 offset = glm::vec2(0.0f)) {
    addBlockingVeil(scene, overlay);
    Image& window = addCard(scene.createObject(std::move(name), &overlay));
    window.rect.size = size;
    window.rect.offset = offset;
    return window.gameObject();
}

}  // namespace kv
