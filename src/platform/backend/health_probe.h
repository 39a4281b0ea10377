#pragma once
// The connectivity probe: one plain GET of the back-end's health page. Every part of the game that
// waits for the network (the login, the advertisements) asks it before it starts.
#include <functional>

#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace kv {

// Waited on a frame at a time; `action` gets true when the request reports no error. Owned by
// `owner`'s routine: it stops with it.
Routine checkInternetConnection(const Object& owner, std::function<void(bool)> action);

}  // namespace kv
