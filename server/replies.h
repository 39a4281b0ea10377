#pragma once
// How every route of the server answers: a JSON body, and a refusal as {error, message} with a
// fixed machine-readable code, whatever went wrong behind it.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_server.h"
#include "storage.h"

namespace kvs {

// A refusal: the status and the fixed code go to the client as they are.
struct ApiError {
    int status;
    const char* code;
    std::string message;
};

// Text that is not UTF-8 (a client's, echoed in a message) is replaced rather than thrown
// over, so an answer can always be written.
inline void sendJson(HttpResponse& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

inline void sendError(HttpResponse& res, const ApiError& e) {
    sendJson(res, e.status, {{"error", e.code}, {"message", e.message}});
}

// A failure's first line: a database's further lines (DETAIL, with the values of a key) may
// hold what a client sent, which the log must not.
inline std::string causeOf(const std::exception& e) {
    const std::string_view what = e.what();
    return std::string(what.substr(0, what.find('\n')));
}

// The handler of a route: refusals and failures thrown by `f` become their answers, so nothing
// reaches the transport half-done. A failure's cause goes to the log, never to the client.
template <class F>
HttpServer::Handler answering(F f) {
    return [f](const HttpRequest& req, HttpResponse& res) {
        try {
            f(req, res);
        } catch (const ApiError& e) {
            sendError(res, e);
        } catch (const StorageUnavailable& e) {
            // Load balancers and clients read 503 as "try again shortly", which it is.
            sendError(res, {503, "storage_unavailable",
                            "the database cannot be reached just now; try again shortly"});
            res.failure = causeOf(e);
        } catch (const StorageError& e) {
            sendError(res, {500, "storage_error", "the store failed; nothing was changed"});
            res.failure = causeOf(e);
        } catch (const std::exception& e) {
            sendError(res, {500, "internal_error", "the request failed; nothing was changed"});
            res.failure = causeOf(e);
        }
    };
}

}  // namespace kvs
