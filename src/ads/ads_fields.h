#pragma once
// The advertising area's component tables in the field registry (the ads manager, the double-reward
// offer), for scene files.
namespace kv {
void registerAdsFields();
}  // namespace kv
