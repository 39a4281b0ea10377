#pragma once
// The end-of-run panel that replaces the revive offer when its countdown runs out. It shows the
// run's distance and adds it to the stored lifetime total; the online board joins it later.
#include "platform/core/scene_object.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

class Distance;

inline constexpr IntSetting lifetimeDistance{"distance", 0};

class LeaderBoardController : public ComponentOf<LeaderBoardController> {
public:
    Ref<Distance> distance;          // set in the run scene only
    Ref<TextLabel> runDistanceText;  // shows the run's distance on the panel

    void onEnable() override;
};

}  // namespace kv
