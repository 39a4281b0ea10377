#pragma once
// The online screens' components in the field registry: the board's rows and status, the name panel.
namespace kv {

void registerOnlineFields();

}  // namespace kv
