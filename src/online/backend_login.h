#pragma once
// Logs the device in to the game back-end when its scene starts, creating the account on first
// use, and keeps the player id in the settings store. Nothing is asked of the player.
#include <functional>

#include "platform/backend/backend.h"
#include "platform/core/event.h"
#include "platform/core/scene_object.h"

namespace kv {

class BackendLogin : public ComponentOf<BackendLogin> {
public:
    // After each login's answer: true when it succeeded. A screen that needs the login (the menu's
    // board, opened while offline) asks for another one and goes on from here.
    Event<bool> onLoginAnswered;

    void awake() override;
    Routine checkInternetConnection(std::function<void(bool)> action);
    void Login();
    void OnSuccess(const LoginResult& result);
    void OnError(const BackendError& error);
    // A login has been sent and its answer has not come yet.
    bool loggingIn() const { return loggingIn_; }

private:
    bool loggingIn_ = false;
};

}  // namespace kv
