#pragma once
// What the track carries: gems that fly to the counter when collected, jump ramps, optional props,
// and the run's canvas controller that holds the revive screen.
#include <vector>

#include "platform/core/scene_object.h"

namespace kv {

class Distance;

class Collectable : public ComponentOf<Collectable> {
public:
    float speed = 10;  // the fly-away lasts 1 / speed seconds; set to 2 before the first frame

    void start() override { speed = 2; }
    // Flies the gem to `target`, shrinking it, then deactivates it.
    Routine MoveTo(Ref<GameObject> target);
};

class Booster : public ComponentOf<Booster> {
public:
    void onTriggerEnter(Collider& other) override;
};

class Props : public ComponentOf<Props> {
public:
    std::vector<Ref<GameObject>> props;  // at least 3 inactive optional objects of the piece
    Ref<Distance> distance;

    // Each time the piece becomes active: beyond 200 of distance, maybe one prop.
    void onEnable() override;
};

class CanvasController : public ComponentOf<CanvasController> {
public:
    Ref<GameObject> reviveCanvas;
};

}  // namespace kv
