#pragma once
// The inactive templates the level kit clones into the track's pieces, and how each looks: hazards
// are drawn to be read at a glance from far ahead. The hazards' templates are made from their kinds'
// data (data/hazards.json): name, model, colour, trigger volume, and the tag and component of their
// behaviour.
#include <vector>

#include "platform/core/scene.h"
#include "track/hazard_kinds.h"

namespace kv {

struct TrackTemplates {
    GameObject* platformLook = nullptr;
    GameObject* gem = nullptr;
    std::vector<GameObject*> hazards;  // by kind, as `hazards` lists them
    GameObject* pit = nullptr;
    GameObject* gapWarning = nullptr;
    GameObject* gapEdge = nullptr;
    GameObject* props = nullptr;
};

TrackTemplates buildTrackTemplates(Scene& s, float laneWidth, float cellLength, const HazardKinds& hazards);

}  // namespace kv
