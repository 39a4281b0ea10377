#pragma once
// The end of a run as the player sees it: the personal best (kept in the store) and this run's gems
// on the end panel, a new best celebrated there; and the fade of the panel while the menu loads.
#include "platform/core/scene_object.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

class Distance;
class MainPlayer;

// The longest run of this installation, in whole metres as the heads-up display shows them.
inline constexpr IntSetting bestDistance{"bestDistance", 0};

class RunResult : public ComponentOf<RunResult> {
public:
    Ref<Distance> distance;
    Ref<MainPlayer> mainPlayer;
    Ref<TextLabel> bestText;     // "BEST 1234m", or "NEW BEST!" when this run beat it
    Ref<TextLabel> runGemsText;  // the gems collected in this run
    bool newBest = false;

    // The panel is shown once a run is over: the best is kept then.
    void onEnable() override;
};

// Fades its object's canvas group out over `duration` game seconds once begun: the end panel, while
// the menu it asked for loads.
class CanvasFade : public ComponentOf<CanvasFade> {
public:
    Ref<CanvasGroup> group;
    float duration = 1;
    float minAlpha = 0.35f;

    void Begin() { running_ = true; }
    void update() override;

private:
    bool running_ = false;
};

}  // namespace kv
