#pragma once
// The name panel: logs in on its own (asking for the profile), shows the player's display name
// (or the player id while there is none), and sends the name typed in the panel's field.
#include "platform/backend/backend.h"
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"
#include "platform/ui/text_input.h"

namespace kv {

class PlayerNameChange : public ComponentOf<PlayerNameChange> {
public:
    Ref<TextLabel> userID;

    void start() override;
    void Login();
    void SubmitName(TextInput& input);
    void OnSuccess(const LoginResult& result);
    void OnDisplayNameUpdate(const UpdateDisplayNameResult& result);
    void OnError(const BackendError& error);
};

}  // namespace kv
