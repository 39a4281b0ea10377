#pragma once
// The UI controls' tables in the field registry, and how a control's rectangle is written in a file:
// {"anchor": [x, y], "pivot": [x, y], "offset": [x, y], "size": [w, h]}, each key optional.
#include "platform/core/component_fields.h"
#include "platform/ui/controls.h"

namespace kv {

template <>
struct FieldCodec<UiRect> {
    static std::string type() { return "rect"; }
    static bool read(const nlohmann::json& v, UiRect& out, const FieldRange& r, FieldRefs& refs,
                     std::string& why);
    static nlohmann::json write(const UiRect& v);
};

// TextLabel, Button, Slider, Image, CanvasGroup.
void registerUiFields();

}  // namespace kv
