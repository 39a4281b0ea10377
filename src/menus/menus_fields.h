#pragma once
// The menus area's component tables in the field registry (the tutorial overlay, the tall-screen
// layout, ...), for scene files.
namespace kv {
void registerMenusFields();
}  // namespace kv
