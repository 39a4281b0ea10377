#pragma once
// An include line indented and spaced out still counts.
// clang-format off
  #  include   "rewards/achievements.h"
// clang-format on
