#pragma once
// Logs the device in to the game back-end when its scene starts, creating the account on first
// use, and keeps the player id in the settings store. Nothing is asked of the player.
#include <functional>

#include "platform/backend/backend.h"
#include "platform/core/scene_object.h"

namespace kv {

class BackendLogin : public ComponentOf<BackendLogin> {
public:
    void awake() override;
    Routine checkInternetConnection(std::function<void(bool)> action);
    void Login();
    void OnSuccess(const LoginResult& result);
    void OnError(const BackendError& error);
};

}  // namespace kv
