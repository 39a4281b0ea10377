#pragma once
// The shapes the model maker writes, each with the file it goes to inside the assets folder.
#include <string>
#include <vector>

#include "platform/model/model.h"

namespace kv {

struct ModelFile {
    std::string file;
    model::Model model;
};

std::vector<ModelFile> vehicleModels();
// The track's looks at the track's shape: lanes `laneWidth` wide, cells `cellLength` long.
std::vector<ModelFile> trackModels(float laneWidth, float cellLength);

}  // namespace kv
