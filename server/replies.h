#pragma once
// How every route of the server answers: a JSON body, and a refusal as {error, message} with a
// fixed machine-readable code, whatever went wrong behind it.
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "storage.h"

namespace kvs {

// A refusal: the status and the fixed code go to the client as they are.
struct ApiError {
    int status;
    const char* code;
    std::string message;
};

inline void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

inline void sendError(httplib::Response& res, const ApiError& e) {
    sendJson(res, e.status, {{"error", e.code}, {"message", e.message}});
}

// The handler of a route: refusals and failures thrown by `f` become their answers, so nothing
// reaches the HTTP library half-done.
template <class F>
httplib::Server::Handler answering(F f) {
    return [f](const httplib::Request& req, httplib::Response& res) {
        try {
            f(req, res);
        } catch (const ApiError& e) {
            sendError(res, e);
        } catch (const StorageUnavailable&) {
            // Load balancers and clients read 503 as "try again shortly", which it is.
            sendError(res, {503, "storage_unavailable",
                            "the database cannot be reached just now; try again shortly"});
        } catch (const StorageError&) {
            sendError(res, {500, "storage_error", "the store failed; nothing was changed"});
        } catch (const std::exception&) {
            sendError(res, {500, "internal_error", "the request failed; nothing was changed"});
        }
    };
}

}  // namespace kvs
