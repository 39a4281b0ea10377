#pragma once
// The garage area's component tables in the field registry, for scene files.
namespace kv {
void registerGarageFields();
}  // namespace kv
