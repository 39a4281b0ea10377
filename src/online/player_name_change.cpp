/*
 * Logs in at start and shows whose account it is, then sends new names on request. The label
 * changes only on an answer: the login's profile fills it first, and a later rename overwrites it.
 * Both requests report failure through OnError, which leaves the label as it was.
 */
#include "online/player_name_change.h"

#include "online/online_ids.h"
#include "platform/backend/device_id.h"
#include "platform/core/log.h"

namespace kv {

void PlayerNameChange::start() {
    Login();
}

void PlayerNameChange::Login() {
    LoginWithCustomIdRequest request;
    request.customId = deviceUniqueIdentifier();
    request.createAccount = true;
    // Without a profile in the result OnSuccess has no name to show.
    request.profile = true;
    backend().loginWithCustomId(
        request, *this, [this](const LoginResult& r) { OnSuccess(r); },
        [this](const BackendError& e) { OnError(e); });
}

void PlayerNameChange::SubmitName(TextInput& input) {
    // Sent exactly as typed: what a name may be is the back-end's to decide.
    backend().updateUserTitleDisplayName(
        {input.text}, *this, [this](const UpdateDisplayNameResult& r) { OnDisplayNameUpdate(r); },
        [this](const BackendError& e) { OnError(e); });
}

void PlayerNameChange::OnSuccess(const LoginResult& result) {
    storedPlayerId.set(result.playerId);
    settings().flush();
    log::info("Successfull Login/Create account!");
    if (result.profile && userID)
        userID->text = result.profile->displayName.value_or(result.profile->playerId);
}

void PlayerNameChange::OnDisplayNameUpdate(const UpdateDisplayNameResult& result) {
    log::info("Updated Name Successfull");
    // Takes the name from the answer, not from the input field.
    if (userID) userID->text = result.displayName;
}

void PlayerNameChange::OnError(const BackendError&) {
    log::info(backendErrorLine);
}

}  // namespace kv
