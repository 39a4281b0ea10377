#pragma once
// A long include line, indented and spaced, still counts.
  #  include   "rewards/achievements.h"
