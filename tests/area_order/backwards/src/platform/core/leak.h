#pragma once
// The engine layer naming a game area.
#include "ads/ads_manager.h"
