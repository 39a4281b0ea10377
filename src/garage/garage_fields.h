#pragma once
// The garage's components in the field registry: the screens' links to their own controls.
namespace kv {

void registerGarageFields();

}  // namespace kv
