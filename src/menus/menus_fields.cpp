/*
 * Ties the names used in scene files to the members of the menu components, some with a range of
 * values. Most fields are plain member pointers handed to the registry. The tall-screen layout's
 * list of places is not, since each entry combines a reference with a rectangle that starts from
 * another one, so portraitPlaces() builds a field with its own reader and writer, and
 * registerMenusFields() adds it as a custom field.
 */
#include "menus/menus_fields.h"

#include "menus/ambient_colour.h"
#include "menus/comfort_menu.h"
#include "menus/controls_menu.h"
#include "menus/curved_world.h"
#include "menus/disable_canvas.h"
#include "menus/info_popup.h"
#include "menus/portrait_layout.h"
#include "menus/settings_menu.h"
#include "menus/tutorial.h"
#include "platform/render/render.h"
#include "platform/ui/ui_fields.h"

namespace kv {
namespace {

using nlohmann::json;

// "places": [{"element": path, "portrait": rect}, ...]. A control's wide place is its rectangle as the
// file sets it; "portrait" lists what differs on a tall screen, over that rectangle.
ComponentField portraitPlaces() {
    ComponentField f;
    f.name = "places";
    f.type = "list<place>";
    f.reference = true;
    f.read = [](Component& c, const json& v, FieldRefs& refs, std::string& why) {
        // The comma stores the message first and then yields false as the result.
        if (!v.is_array()) return why = "must be a list of {\"element\", \"portrait\"}", false;
        // Filled aside and moved in at the end, so one bad entry leaves the component's list as it
        // was.
        std::vector<PortraitLayout::Place> places;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const json& p = v[i];
            // Entries count from 0: a mistake in the third is reported with "[2]" in front.
            auto fail = [&](const std::string& what) {
                return why = "[" + std::to_string(i) + "] " + what, false;
            };
            if (!p.is_object() || !p.contains("element") || !p.contains("portrait"))
                return fail("must be {\"element\": path, \"portrait\": rect}");
            // An extra or misspelt key fails the whole list instead of being passed over in
            // silence.
            for (auto it = p.begin(); it != p.end(); ++it)
                if (it.key() != "element" && it.key() != "portrait")
                    return fail("the key \"" + it.key() + "\" is not one a place has");
            Ref<UiElement> element;
            // The codec leaves its reason in why; it is joined to "element " before fail()
            // overwrites why, so the reason survives in the final message.
            if (!FieldCodec<Ref<UiElement>>::read(p["element"], element, {}, refs, why))
                return fail("element " + why);
            // Copied as the element stands now, so its own rectangle must be set before this list
            // is read; a later change does not reach the place. An empty reference gives a default
            // rectangle.
            const UiRect landscape = element ? element->rect : UiRect{};
            // Has to hold the wide rectangle before the codec runs, as that is where values the
            // file leaves out come from.
            UiRect portrait = landscape;
            if (!FieldCodec<UiRect>::read(p["portrait"], portrait, {}, refs, why))
                return fail("portrait " + why);
            places.push_back({element, landscape, portrait});
        }
        // The cast is unchecked, so this field may be added to PortraitLayout's table only.
        static_cast<PortraitLayout&>(c).places = std::move(places);
        return true;
    };
    // The wide rectangle is left out, since the reader takes it from the element; the portrait one
    // is written as merged, not as the differences first listed.
    f.write = [](const Component& c) {
        json list = json::array();
        for (const PortraitLayout::Place& p : static_cast<const PortraitLayout&>(c).places)
            list.push_back({{"element", FieldCodec<Ref<UiElement>>::write(p.element)},
                            {"portrait", FieldCodec<UiRect>::write(p.portrait)}});
        return list;
    };
    return f;
}

}  // namespace

// The quoted names belong to the scene files: a member can be renamed freely, but changing its
// string breaks files that use it.
void registerMenusFields() {
    fieldsOf<Tutorial>("Tutorial").field("tutorialCanvas", &Tutorial::tutorialCanvas);
    fieldsOf<PortraitLayout>("PortraitLayout")
        .field("group", &PortraitLayout::group)
        .field("portraitScale", &PortraitLayout::portraitScale, {0.01, 100})
        .custom(portraitPlaces());
    fieldsOf<DisableCanvas>("DisableCanvas");
    // The sky's material and the bent shaders are the looks' own, made by code.
    fieldsOf<BackgroundColorLerp>("BackgroundColorLerp")
        .field("light", &BackgroundColorLerp::light)
        .field("lerpSpeed", &BackgroundColorLerp::lerpSpeed, {0, 1000})
        .field("newColor", &BackgroundColorLerp::newColor, unitRange)
        .field("targetColors", &BackgroundColorLerp::targetColors, unitRange);
    // The controller scales this again per shader slot: 0.5 here reaches the first slot's
    // materials as 0.25 and the fourth's as -1.
    fieldsOf<GlobalCurvedShaderController>("GlobalCurvedShaderController")
        .field("rotationValue", &GlobalCurvedShaderController::rotationValue, {-1, 1});
    fieldsOf<InfoPopup>("InfoPopup").field("infoMessage", &InfoPopup::infoMessage);
    fieldsOf<SettingsMenu>("SettingsMenu")
        .field("settingsPanel", &SettingsMenu::settingsPanel)
        .field("quitPanel", &SettingsMenu::quitPanel)
        .field("musicText", &SettingsMenu::musicText)
        .field("soundText", &SettingsMenu::soundText);
    // The screens' own objects; the screen each returns to (`opener`) is the settings screen, in a
    // file of its own, and is set by the code that opens them.
    fieldsOf<ControlsMenu>("ControlsMenu")
        .field("panel", &ControlsMenu::panel)
        .field("slots", &ControlsMenu::slots)
        .field("message", &ControlsMenu::message);
    // The reminder's two callbacks are functions and have no entry here, so code must set them
    // before its button does anything.
    fieldsOf<ComfortMenu>("ComfortMenu")
        .field("panel", &ComfortMenu::panel)
        .field("shakeButton", &ComfortMenu::shakeButton)
        .field("reducedMotionButton", &ComfortMenu::reducedMotionButton)
        .field("reminderButton", &ComfortMenu::reminderButton)
        .field("note", &ComfortMenu::note);
}

}  // namespace kv
