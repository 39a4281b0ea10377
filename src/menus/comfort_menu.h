#pragma once
// The comfort screen: camera shake on or off, reduced motion on or off, the free-spin reminder on or
// off; each press is stored at once (the shake and motion hold from the next run).
#include <functional>

#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class ComfortMenu : public ComponentOf<ComfortMenu> {
public:
    Ref<GameObject> panel;   // inactive until opened
    Ref<GameObject> opener;  // the settings screen: out of the way while this one shows
    Ref<Button> shakeButton;
    Ref<Button> reducedMotionButton;
    Ref<Button> reminderButton;
    Ref<TextLabel> note;
    // The free-spin reminder's choice, which the wheel's area keeps.
    std::function<bool()> reminderWanted;
    std::function<void(bool)>
        setReminderWanted;  // what reduced motion leaves out, or that it holds the shake off

    void Open();
    void Close();
    void ToggleShake();
    void ToggleReducedMotion();
    void ToggleReminder();

private:
    void refresh();
};

}  // namespace kv
