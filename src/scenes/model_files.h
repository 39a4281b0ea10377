#pragma once
// The game's model files (assets/models/), each read once per process: scenes are rebuilt at every
// visit of the garage or the run, and a bad file is reported once, not at every visit.
#include <functional>
#include <string>

#include "platform/model/model.h"

namespace kv {

// Says what a usable model of its kind lacks, or "" when it is usable.
using ModelCheck = std::function<std::string(const model::Model&)>;

// The model in `relative` (inside the assets folder), or nullptr after one warning naming the file and
// why it is not used (missing, not a model, or failing `check`); the caller then draws its stand-in.
const model::Model* modelFile(const std::string& relative, const ModelCheck& check = {});

}  // namespace kv
