#pragma once
// The comfort screen: camera shake on or off, reduced motion on or off; each press is stored at once
// and holds from the next run.
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class ComfortMenu : public ComponentOf<ComfortMenu> {
public:
    Ref<GameObject> panel;   // inactive until opened
    Ref<GameObject> opener;  // the settings screen: out of the way while this one shows
    Ref<Button> shakeButton;
    Ref<Button> reducedMotionButton;
    Ref<TextLabel> note;  // what reduced motion leaves out, or that it holds the shake off

    void Open();
    void Close();
    void ToggleShake();
    void ToggleReducedMotion();

private:
    void refresh();
};

}  // namespace kv
