#pragma once
// A blocking HTTP client for tests that talk to korvela-server directly.
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace kv::test {

struct Reply {
    int status = 0;  // 0: no answer (connection failed)
    // Null when there was no answer, and a discarded value when the answer was not JSON; code()
    // gives "" for both.
    nlohmann::json body;
    std::string code() const {
        return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
    }
};

class ApiClient {
public:
    // `keepAlive`: one connection for every request, as a game client or a load balancer holds
    // it; otherwise each request opens its own and closes it.
    explicit ApiClient(int port, bool keepAlive = false) : http_("127.0.0.1", port) {
        http_.set_connection_timeout(5);
        http_.set_read_timeout(10);
        http_.set_keep_alive(keepAlive);
        // The head and the body of a post go out in two writes: without this the body would wait
        // for the server's delayed acknowledgement of the head (40 ms) on a kept-alive connection.
        http_.set_tcp_nodelay(true);
    }
    Reply post(const std::string& path, const std::string& body, const std::string& ticket = {}) {
        return reply(http_.Post(path.c_str(), headers(ticket), body, "application/json"));
    }
    Reply post(const std::string& path, const nlohmann::json& body, const std::string& ticket = {}) {
        return post(path, body.dump(), ticket);
    }
    Reply get(const std::string& path, const std::string& ticket = {}) {
        return reply(http_.Get(path.c_str(), headers(ticket)));
    }
    // Logs in (creating the account) and returns the reply; its ticket is body["sessionTicket"].
    Reply login(const std::string& customId, bool profile = false) {
        return post("/v1/login/custom-id",
                    nlohmann::json{{"customId", customId}, {"createAccount", true}, {"profile", profile}});
    }
    Reply postValue(const std::string& ticket, int value,
                    const std::string& statistic = "TarmishWeeklyLeaderBoard") {
        return post("/v1/statistics",
                    nlohmann::json{{"statistics", {{{"name", statistic}, {"value", value}}}}}, ticket);
    }
    Reply board(const std::string& ticket, const std::string& query = "start=0&max=10",
                const std::string& statistic = "TarmishWeeklyLeaderBoard") {
        return get("/v1/leaderboard?statistic=" + statistic + "&" + query, ticket);
    }

private:
    static httplib::Headers headers(const std::string& ticket) {
        httplib::Headers h;
        if (!ticket.empty()) h.emplace("Authorization", "Bearer " + ticket);
        return h;
    }
    static Reply reply(const httplib::Result& r) {
        Reply out;
        if (!r) return out;
        out.status = r->status;
        // With exceptions off, text that does not parse gives a discarded value instead of
        // throwing.
        out.body = nlohmann::json::parse(r->body, nullptr, false);
        return out;
    }
    httplib::Client http_;
};

inline std::string ticketOf(const Reply& login) {
    // An object without a ticket gives "", which headers() treats as no ticket; value() throws if
    // the body is not an object, as after a failed connection.
    return login.body.value("sessionTicket", std::string());
}

}  // namespace kv::test
