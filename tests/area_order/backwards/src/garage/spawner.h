#pragma once
// A lower area that reaches up: the garage naming the run's player.
#include "garage/cash.h"
#include "platform/core/scene_object.h"
#include "run/main_player.h"
