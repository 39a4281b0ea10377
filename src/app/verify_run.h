#pragma once
// The back-end's check of a posted run: the run replayed headless from what it started with and
// its recording, to the end of its last frame, and the distance it reaches.
#include <iosfwd>
#include <string>

#include "app/command_line.h"

namespace kv {

// Exit codes the back-end tells apart.
inline constexpr int verifyOk = 0;
inline constexpr int verifyBadRun = 3;        // the post cannot be replayed (bad field, bad recording)
inline constexpr int verifyOtherVersion = 4;  // recorded by another version of the game

// Reads the posted run (JSON) from `in`, replays it and writes one JSON object to `out`:
// {"distance": D, "frames": N, "runOver": B} or {"error": CODE, "message": TEXT}.
int verifyRun(const Options& options, std::istream& in, std::ostream& out);

}  // namespace kv
