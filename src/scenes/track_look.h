#pragma once
// The inactive templates the level kit clones into the track's pieces, and how each looks: hazards
// are drawn to be read at a glance from far ahead.
#include "platform/core/scene.h"

namespace kv {

struct TrackTemplates {
    GameObject* platformLook = nullptr;
    GameObject* gem = nullptr;
    GameObject* laser = nullptr;     // a full gate: no jump clears it
    GameObject* beam = nullptr;      // a low beam: a jump clears it
    GameObject* overhead = nullptr;  // an overhead bar: the track passes under it, a flight meets it
    GameObject* ramp = nullptr;
    GameObject* pit = nullptr;
    GameObject* gapWarning = nullptr;
    GameObject* gapEdge = nullptr;
    GameObject* props = nullptr;
};

TrackTemplates buildTrackTemplates(Scene& s, float laneWidth, float cellLength);

}  // namespace kv
