#include "online/backend_login.h"

#include "online/online_ids.h"
#include "online/run_upload.h"
#include "platform/backend/device_id.h"
#include "platform/core/log.h"

namespace kv {

void BackendLogin::awake() {
    // The probe's answer only decides when the login goes, not whether.
    startRoutine(checkInternetConnection([this](bool) { Login(); }));
}

Routine BackendLogin::checkInternetConnection(std::function<void(bool)> action) {
    // Qualified, because the bare name would find this method and not the shared probe.
    return kv::checkInternetConnection(*this, std::move(action));
}

void BackendLogin::Login() {
    LoginWithCustomIdRequest request;
    request.customId = deviceUniqueIdentifier();
    request.createAccount = true;
    loggingIn_ = true;
    backend().loginWithCustomId(
        request, *this, [this](const LoginResult& r) { OnSuccess(r); },
        [this](const BackendError& e) { OnError(e); });
}

void BackendLogin::OnSuccess(const LoginResult& result) {
    storedPlayerId.set(result.playerId);
    settings().flush();
    log::info("Successfull Login/Create account! " + result.playerId);
    loggingIn_ = false;
    // Runs that ended while the back-end could not be reached go now, oldest first.
    runUploads().flush();
    onLoginAnswered.invoke(true);
}

void BackendLogin::OnError(const BackendError&) {
    log::info(backendErrorLine);
    loggingIn_ = false;
    onLoginAnswered.invoke(false);
}

}  // namespace kv
