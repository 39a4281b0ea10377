#pragma once
// User-interface controls as the game sees them: text labels, buttons, sliders, images and canvas
// groups. These are models; the window's UI renderer draws them from their fields.
#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/event.h"
#include "platform/core/scene_object.h"

namespace kv {

// Where a control sits: anchored to a point of its parent's rectangle (the screen for top-level
// controls), so any window shape works. Units are reference pixels: the window's short side is 720.
struct UiRect {
    glm::vec2 anchor{0.5f, 0.5f};  // 0..1 of the parent, from its bottom-left corner
    glm::vec2 pivot{0.5f, 0.5f};   // 0..1 of this control
    glm::vec2 offset{0.0f};        // from the anchor
    glm::vec2 size{160.0f, 48.0f};
};

class UiElement : public Component {
public:
    UiRect rect;
};

class TextLabel : public ComponentOf<TextLabel, UiElement> {
public:
    std::string text;
    glm::vec4 color{1.0f};
    float fontSize = 28.0f;
    bool bold = false;  // the bold face of the same family
    // Text from outside the game (an advertisement's title) may be longer than its place: it then
    // steps down a size at a time until it fits the rect's width.
    bool shrinkToFit = false;
};

class Button : public ComponentOf<Button, UiElement> {
public:
    // A button answers only while it is interactable and its component is active and enabled.
    bool interactable = true;
    Event<> onClick;
    std::string label;

    bool canClick() const { return interactable && isActiveAndEnabled(); }
    // Sees every click that ran its actions (a session recorder writes them down).
    static inline std::function<void(Button&)> clickObserver;
    // Press and release: runs the click actions when the button can be clicked. Returns whether it did.
    bool click();

    // Look: the panel's colour in each state, and the caption (drawn centred, in the bold face).
    glm::vec4 normalColor{0.09f, 0.42f, 0.86f, 0.94f};
    glm::vec4 hoveredColor{0.20f, 0.56f, 1.0f, 0.97f};
    glm::vec4 pressedColor{0.05f, 0.26f, 0.58f, 1.0f};
    glm::vec4 disabledColor{0.36f, 0.37f, 0.40f, 0.75f};
    glm::vec4 labelColor{1.0f};
    float labelSize = 26.0f;
    // Pointer state, kept by the UI renderer's pointer handling: `pressed` from a press on this
    // button until the next release anywhere; `hovered` while the pointer is over it.
    bool pressed = false;
    bool hovered = false;
    // Keyboard and gamepad: the focused button is the one Enter or A presses; a back button is the
    // one Esc or B presses on its screen. A confirm button is the one Enter or A presses while no
    // modal screen is shown: the single answer of an overlay that leaves the arrows to the game.
    bool focused = false;
    bool back = false;
    bool confirm = false;
};

class Slider : public ComponentOf<Slider, UiElement> {
public:
    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    void setRange(float min, float max);
    float value() const { return value_; }
    // Every write is kept inside [min, max].
    void setValue(float v);
    Event<float> onValueChanged;

    glm::vec4 trackColor{0.0f, 0.0f, 0.0f, 0.45f};
    glm::vec4 fillColor{0.25f, 0.85f, 1.0f, 1.0f};

private:
    float min_ = 0, max_ = 1, value_ = 0;
};

class Image : public ComponentOf<Image, UiElement> {
public:
    glm::vec4 color{1.0f};
    std::string picture;      // name of the picture to draw; empty: a plain rectangle
    bool radialFill = false;  // fill clockwise from the top as a ring, instead of as a bar
    float fillAmount() const { return fill_; }
    void setFillAmount(float amount);

private:
    float fill_ = 1.0f;
};

class CanvasGroup : public ComponentOf<CanvasGroup> {
public:
    float alpha = 1.0f;
    // A screen of its own (a menu, an overlay): while it is shown, the keyboard and gamepad move
    // between its buttons only, and the controls drawn before it take no presses.
    bool modal = false;
    // Multiplies the size of everything under it (rectangles, offsets, text), so a screen can grow
    // its controls on a screen of another shape without a second layout.
    float scale = 1.0f;
    // On a root object: drawn before the scene's other interface, so every screen covers it and an
    // open screen's veil dims it (an advertisement's banner in a corner of the menu).
    bool underlay = false;
};

}  // namespace kv
