#pragma once
// The wheel screen's own controls: opening and closing it, the collect control that shows only with
// a prize, the caption that names the prize, and the disc shown again after a prize was collected
// (the prize display hides it, and the wheel leaves it hidden).
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"
#include "rewards/wheel_manager.h"

namespace kv {

class WheelScreen : public ComponentOf<WheelScreen> {
public:
    Ref<GameObject> screen;  // the container the wheel's claim limit closes
    Ref<WheelManager> wheel;
    Ref<GameObject> collectControl;
    // Shut while the disc turns: closing the screen then would stop the spin before it pays.
    Ref<Button> closeControl;
    Ref<TextLabel> prizeText;

    void OpenWheel();   // the menu's wheel button
    void CloseWheel();  // the screen's close button
    // Shows the disc again unless a prize is on show; bound after the claim.
    void ShowWheel();
    void update() override;

    // What the caption says for a prize.
    static std::string prizeCaption(const WheelItem& item);
};

}  // namespace kv
