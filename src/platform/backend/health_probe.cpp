/*
 * Sends one request and turns its callback into something a routine can wait on, by polling a
 * small shared record once a frame.
 */
#include "platform/backend/health_probe.h"

#include <memory>

#include "platform/backend/backend.h"
#include "platform/net/web_request.h"

namespace kv {

Routine checkInternetConnection(const Object& owner, std::function<void(bool)> action) {
    struct Probe {
        bool done = false;
        bool ok = false;
    };
    // Held by both the routine and the callback, so whichever goes last frees it.
    auto probe = std::make_shared<Probe>();
    WebRequest request;
    request.url = backend().settings().baseUrl + "/healthz";
    request.timeoutSeconds = backend().settings().timeoutSeconds;
    webClient().send(std::move(request), owner, [probe](const WebResponse& r) {
        probe->done = true;
        probe->ok = r.error.empty();
    });
    while (!probe->done) co_await nextFrame();
    if (action) action(probe->ok);
}

}  // namespace kv
