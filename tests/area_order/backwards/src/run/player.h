#pragma once
// Includes that keep the order: the run's own, the garage's and the platform's, and a header of the
// same folder.
#include "garage/cash.h"
#include "platform/core/scene_object.h"
#include "revive.h"
#include "run/level_speed.h"
