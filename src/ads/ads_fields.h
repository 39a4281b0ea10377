#pragma once
// The ads area's component tables in the field registry, for scene files.
namespace kv {
void registerAdsFields();
}  // namespace kv
