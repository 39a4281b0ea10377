#pragma once
// The rewards area's component tables in the field registry (the lucky wheel, its daily countdown and
// the achievements list), for scene files.
namespace kv {
void registerRewardsFields();
}  // namespace kv
