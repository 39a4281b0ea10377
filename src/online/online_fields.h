#pragma once
// The online area's component tables in the field registry, for scene files.
namespace kv {
void registerOnlineFields();
}  // namespace kv
