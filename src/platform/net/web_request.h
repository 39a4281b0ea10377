#pragma once
// Plain web requests that never block a frame. A request runs in the background (libcurl's multi
// interface, driven from the main thread); its callback comes from poll(), which the frame loop
// calls once a frame, so every answer arrives on the main thread between frames. A callback whose
// owner has been destroyed is dropped, and its transfer cancelled. Every request ends: with an
// answer, or with an error once its timeout has run out.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/object.h"

namespace kv {

struct WebRequest {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    float timeoutSeconds = 10.0f;
    // An answer's body beyond this ends the request with an error: the largest honest answer is a
    // few hundred kilobytes, and a server that streams without end must not fill the memory.
    std::size_t maxAnswerBytes = defaultMaxAnswerBytes;
    static constexpr std::size_t defaultMaxAnswerBytes = 4 << 20;
};

struct WebResponse {
    long status = 0;  // the HTTP status; 0 when no answer came
    std::string body;
    std::string error;  // empty when an answer came (whatever its status); else what went wrong
};

using WebCallback = std::function<void(const WebResponse&)>;

class WebClient {
public:
    WebClient();
    ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // Starts the request now; `done` follows from a later poll() while `owner` is alive.
    void send(WebRequest request, const Object& owner, WebCallback done);
    // Ends a request before it starts: `done` gets `error` from the next poll(), never from here,
    // so a caller always sees its callbacks in the same place.
    void refuse(const Object& owner, WebCallback done, std::string error);

    // With `offline`, every request is refused before it starts, as with no network: a run's
    // replay for the back-end's check reaches nobody, whatever its scene asks for.
    void setOffline(bool offline) { offline_ = offline; }

    // Moves the transfers on without waiting and delivers the callbacks of the finished ones.
    void poll();
    // Waits until every transfer in flight has finished or timed out; their callbacks follow at
    // the next poll(). Headless frames end with this, so a run does not depend on network timing.
    void waitForAll();
    // Requests whose callbacks have not been delivered yet.
    std::size_t pendingCount() const;

    // The HTTP library is opened with the first request. This opens it now on a helper thread, so a
    // game that goes online at its first frame does not wait for it there; the thread then runs
    // `alsoThen` (more of the going online's set-up).
    static void preload(std::function<void()> alsoThen = {});
    // Waits for that helper thread; the game calls it before it ends, however it ends.
    static void finishPreload();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool offline_ = false;
};

// The process-wide client; it survives scene loads.
WebClient& webClient();

}  // namespace kv
