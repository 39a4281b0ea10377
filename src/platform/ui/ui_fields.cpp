/*
 * Binds the UI controls to the field registry by name and converts their rectangles to and from
 * JSON. registerUiFields gives, for each control type, the names and value ranges of its fields;
 * plain members are bound by pointer, while state behind accessors goes through a getter and a
 * setter. The rectangle codec hands its four parts to the vec2 codec, each with a range of its
 * own.
 */
#include "platform/ui/ui_fields.h"

#include "platform/ui/screen_switch.h"
#include "platform/ui/scroll_list.h"
#include "platform/ui/text_input.h"

namespace kv {

using nlohmann::json;

// Works on a copy and assigns it to `out` only once every key has been accepted, so a failed read
// leaves the caller's rectangle as it was. Keys left out keep their current values: {"offset": [0,
// -20]} replaces the offset alone, and {} changes nothing. The caller's range is ignored because
// each part has its own.
bool FieldCodec<UiRect>::read(const json& v, UiRect& out, const FieldRange&, FieldRefs& refs,
                              std::string& why) {
    if (!v.is_object())
        return why = "must be a rectangle: {\"anchor\", \"pivot\", \"offset\", \"size\"}", false;
    UiRect rect = out;
    // Anchors and pivots are fractions of a rectangle; offsets and sizes are reference pixels.
    constexpr FieldRange pixels{-100000, 100000};
    for (auto it = v.begin(); it != v.end(); ++it) {
        // Points into the copy, not into `out`; the same pointer then picks the range below.
        glm::vec2* part = it.key() == "anchor"   ? &rect.anchor
                          : it.key() == "pivot"  ? &rect.pivot
                          : it.key() == "offset" ? &rect.offset
                          : it.key() == "size"   ? &rect.size
                                                 : nullptr;
        if (!part) return why = "the key \"" + it.key() + "\" is not one a rectangle has", false;
        // Offsets may be negative but sizes may not; anchors and pivots may lie outside 0 to 1.
        const FieldRange range = part == &rect.size     ? FieldRange{0, pixels.max}
                                 : part == &rect.offset ? pixels
                                                        : FieldRange{-10, 10};
        // Puts the key before the vec2 codec's reason, so the message names the part that failed.
        if (!FieldCodec<glm::vec2>::read(*it, *part, range, refs, why))
            return why = it.key() + " " + why, false;
    }
    out = rect;
    return true;
}

// Writes all four keys whatever their values, so reading the result back replaces the whole
// rectangle. Each inner brace starts with a string, which makes nlohmann::json build an object and
// not an array.
json FieldCodec<UiRect>::write(const UiRect& v) {
    return {{"anchor", FieldCodec<glm::vec2>::write(v.anchor)},
            {"pivot", FieldCodec<glm::vec2>::write(v.pivot)},
            {"offset", FieldCodec<glm::vec2>::write(v.offset)},
            {"size", FieldCodec<glm::vec2>::write(v.size)}};
}

void registerUiFields() {
    constexpr FieldRange fontSizes{1, 400};
    fieldsOf<TextLabel>("TextLabel")
        .field("rect", &TextLabel::rect)
        .field("text", &TextLabel::text)
        .field("color", &TextLabel::color, unitRange)
        .field("fontSize", &TextLabel::fontSize, fontSizes)
        .field("bold", &TextLabel::bold)
        .field("shrinkToFit", &TextLabel::shrinkToFit);
    fieldsOf<Button>("Button")
        .field("rect", &Button::rect)
        .field("label", &Button::label)
        .field("interactable", &Button::interactable)
        .field("normalColor", &Button::normalColor, unitRange)
        .field("hoveredColor", &Button::hoveredColor, unitRange)
        .field("pressedColor", &Button::pressedColor, unitRange)
        .field("disabledColor", &Button::disabledColor, unitRange)
        .field("labelColor", &Button::labelColor, unitRange)
        .field("labelSize", &Button::labelSize, fontSizes)
        .field("back", &Button::back)
        .field("confirm", &Button::confirm);
    // The bounds travel as one vec2, x the minimum and y the maximum, so setRange gets both ends
    // together.
    fieldsOf<Slider>("Slider")
        .field("rect", &Slider::rect)
        .property<glm::vec2>(
            "range", [](const Slider& s) { return glm::vec2(s.minValue(), s.maxValue()); },
            [](Slider& s, const glm::vec2& r) { s.setRange(r.x, r.y); })
        .property<float>(
            "value", [](const Slider& s) { return s.value(); },
            [](Slider& s, const float& v) { s.setValue(v); })
        .field("trackColor", &Slider::trackColor, unitRange)
        .field("fillColor", &Slider::fillColor, unitRange);
    fieldsOf<Image>("Image")
        .field("rect", &Image::rect)
        .field("color", &Image::color, unitRange)
        .field("picture", &Image::picture)
        .field("radialFill", &Image::radialFill)
        .property<float>(
            "fillAmount", [](const Image& i) { return i.fillAmount(); },
            [](Image& i, const float& v) { i.setFillAmount(v); }, unitRange);
    fieldsOf<CanvasGroup>("CanvasGroup")
        .field("alpha", &CanvasGroup::alpha, unitRange)
        .field("modal", &CanvasGroup::modal)
        .field("scale", &CanvasGroup::scale, {0.01, 100});
    fieldsOf<ScrollList>("ScrollList")
        .field("rect", &ScrollList::rect)
        .field("rowSpacing", &ScrollList::rowSpacing, {1, 10000})
        .field("excluded", &ScrollList::excluded);
    fieldsOf<ScreenSwitch>("ScreenSwitch")
        .field("screen", &ScreenSwitch::screen)
        .field("show", &ScreenSwitch::show);
    fieldsOf<TextInput>("TextInput")
        .field("placeholder", &TextInput::placeholder)
        .field("characterLimit", &TextInput::characterLimit, {0, 100000});
}

}  // namespace kv
