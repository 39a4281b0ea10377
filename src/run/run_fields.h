#pragma once
// The run area's component tables in the field registry, for scene files.
namespace kv {
void registerRunFields();
}  // namespace kv
