/*
 * Turns typed player and leaderboard requests into JSON over HTTP and hands typed results or
 * errors back through callbacks. Each request method builds a WebRequest and gives it to call()
 * with a parser; call() adds the session ticket, sends, and sorts the answer into a result or an
 * error. A login stores the ticket that the other requests need, so configure() comes first, then
 * a login, then the rest. Callbacks are skipped once the owner's life token is no longer alive.
 */
#include "platform/backend/backend.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"

namespace kv {
namespace {

using nlohmann::json;

// Works on bytes, so a multi-byte character becomes several escapes. A space (0x20) gives
// digits[2] and digits[0], "%20"; a slash (0x2F) gives "%2F". The loop variable is unsigned
// because a negative char would be invalid for isalnum and would index outside the digits.
std::string urlEncode(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// A missing field, a null and a value of another type all come back as nullopt, so an optional
// field never makes the whole answer fail.
std::optional<std::string> optionalText(const json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// at() and get() throw a json::exception on a missing or mistyped field, which call() reports as
// bad_response. One bad entry therefore rejects the whole board; an empty list is a valid, empty
// board.
LeaderboardResult parseBoard(const json& j) {
    LeaderboardResult r;
    for (const json& e : j.at("entries")) {
        LeaderboardEntry entry;
        entry.position = e.at("position").get<int>();
        entry.playerId = e.at("playerId").get<std::string>();
        entry.displayName = optionalText(e, "displayName");
        entry.statValue = e.at("value").get<int>();
        r.leaderboard.push_back(std::move(entry));
    }
    r.version = j.at("version").get<long long>();
    r.nextReset = optionalText(j, "nextReset").value_or("");
    return r;
}

WebRequest webRequest(std::string method, std::string url, std::string body = {}) {
    WebRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

}  // namespace

// Status 0 means no HTTP answer was involved, and it is left out: {0, "not_logged_in", "no player
// is logged in"} reads "not_logged_in: no player is logged in", while a 404 puts "404 " in front.
std::string BackendError::report() const {
    return (httpStatus ? std::to_string(httpStatus) + " " : std::string()) + error + ": " + message;
}

// Trailing slashes are cut because every path appended later begins with one.
void Backend::configure(BackendSettings settings) {
    while (!settings.baseUrl.empty() && settings.baseUrl.back() == '/') settings.baseUrl.pop_back();
    settings_ = std::move(settings);
    // A ticket belongs to the back-end that issued it, so new settings always require a new login.
    sessionTicket_.clear();
}

template <class Result, class Parse>
void Backend::call(const char* what, WebRequest web, bool needsLogin, const Object& owner,
                   ResultCallback<Result> onResult, ErrorCallback onError, Parse parse) {
    // The token is captured by the callbacks in place of the owner, which may be gone when the
    // answer arrives.
    auto alive = owner.lifeToken();
    // The failure is logged even when the owner is gone or gave no error callback.
    auto fail = [what, alive, onError](const BackendError& error) {
        log::info(std::string("back-end ") + what + ": " + error.report());
        if (alive->alive && onError) onError(error);
    };
    if (needsLogin && sessionTicket_.empty()) {
        webClient().refuse(
            anchor_,
            [fail](const WebResponse&) {
                fail({0, "not_logged_in", "no player is logged in"});
            },
            "not logged in");
        return;
    }
    if (needsLogin) web.headers.emplace_back("Authorization", "Bearer " + sessionTicket_);
    if (web.method == "POST") web.headers.emplace_back("Content-Type", "application/json");
    web.timeoutSeconds = settings_.timeoutSeconds;
    // The lambda keeps a copy of the ticket this request was sent with. If a new login replaces
    // the ticket while the request is under way, a late 401 for the old one no longer matches and
    // leaves the new one alone.
    webClient().send(
        std::move(web), anchor_,
        [this, alive, onResult, fail, parse, ticket = sessionTicket_, needsLogin](const WebResponse& r) {
            if (!r.error.empty()) return fail({0, "network_error", r.error});
            // The back-end no longer knows this ticket (expired): later calls wait for a new login.
            if (r.status == 401 && needsLogin && sessionTicket_ == ticket) sessionTicket_.clear();
            // With exceptions switched off, unreadable text gives a discarded value that is not an
            // object, so the is_object() checks below cover it too.
            const json body = json::parse(r.body, nullptr, false);
            // Only 200 counts as success; any other status is an error even with a well-formed
            // body.
            if (r.status != 200) {
                if (body.is_object() && body.contains("error") && body["error"].is_string())
                    return fail({static_cast<int>(r.status), body["error"].get<std::string>(),
                                 body.value("message", std::string())});
                return fail(
                    {static_cast<int>(r.status), "bad_response", "the back-end's answer could not be read"});
            }
            std::optional<Result> result;
            // Only the parser runs inside the try, so an exception from the game's own callback is
            // not mistaken for a bad answer.
            try {
                if (body.is_object()) result = parse(body);
            } catch (const json::exception& e) {
                return fail({200, "bad_response", e.what()});
            }
            if (!result) return fail({200, "bad_response", "the back-end's answer is not a JSON object"});
            // The parser has already run, so a login's ticket is kept even if the owner has gone.
            if (alive->alive && onResult) onResult(*result);
        });
}

void Backend::loginWithCustomId(const LoginWithCustomIdRequest& request, const Object& owner,
                                ResultCallback<LoginResult> onResult, ErrorCallback onError) {
    WebRequest web = webRequest("POST", settings_.baseUrl + "/v1/login/custom-id",
                                json{{"customId", request.customId},
                                     {"createAccount", request.createAccount},
                                     {"profile", request.profile}}
                                    .dump());
    // The ticket is kept before the game's callback runs, so that callback may already use it;
    // an answer from a back-end that has since been replaced by configure() is not kept.
    auto parse = [this, baseUrl = settings_.baseUrl](const json& j) {
        LoginResult r;
        r.playerId = j.at("playerId").get<std::string>();
        r.newlyCreated = j.value("newlyCreated", false);
        if (auto p = j.find("profile"); p != j.end() && p->is_object())
            r.profile = PlayerProfile{p->at("playerId").get<std::string>(), optionalText(*p, "displayName")};
        // Read after every other field that can throw, so an unreadable answer leaves the current
        // ticket untouched.
        const std::string ticket = j.at("sessionTicket").get<std::string>();
        if (baseUrl == settings_.baseUrl && !ticket.empty()) sessionTicket_ = ticket;
        return r;
    };
    // Passing false lets the call go out without a ticket, and a 401 here does not clear an
    // existing one.
    call<LoginResult>("login", std::move(web), false, owner, std::move(onResult), std::move(onError), parse);
}

void Backend::updateUserTitleDisplayName(const UpdateDisplayNameRequest& request, const Object& owner,
                                         ResultCallback<UpdateDisplayNameResult> onResult,
                                         ErrorCallback onError) {
    WebRequest web = webRequest("POST", settings_.baseUrl + "/v1/player/display-name",
                                json{{"displayName", request.displayName}}.dump());
    call<UpdateDisplayNameResult>(
        "display name", std::move(web), true, owner, std::move(onResult), std::move(onError),
        [](const json& j) { return UpdateDisplayNameResult{j.at("displayName").get<std::string>()}; });
}

void Backend::updatePlayerStatistics(const UpdatePlayerStatisticsRequest& request, const Object& owner,
                                     ResultCallback<UpdatePlayerStatisticsResult> onResult,
                                     ErrorCallback onError) {
    // Starts as an explicit array so that an empty list is sent as [] and not as null.
    json list = json::array();
    for (const StatisticUpdate& s : request.statistics)
        list.push_back({{"name", s.statisticName}, {"value", s.value}});
    WebRequest web =
        webRequest("POST", settings_.baseUrl + "/v1/statistics", json{{"statistics", list}}.dump());
    // The parser ignores the fields, but call() still insists on a JSON object as the body.
    call<UpdatePlayerStatisticsResult>("statistics", std::move(web), true, owner, std::move(onResult),
                                       std::move(onError),
                                       [](const json&) { return UpdatePlayerStatisticsResult{}; });
}

void Backend::getLeaderboard(const GetLeaderboardRequest& request, const Object& owner,
                             ResultCallback<LeaderboardResult> onResult, ErrorCallback onError) {
    // Only the statistic's name needs encoding; the other parameters are plain numbers.
    WebRequest web = webRequest("GET", settings_.baseUrl +
                                           "/v1/leaderboard?statistic=" + urlEncode(request.statisticName) +
                                           "&start=" + std::to_string(request.startPosition) +
                                           "&max=" + std::to_string(request.maxResultsCount));
    call<LeaderboardResult>("leaderboard", std::move(web), true, owner, std::move(onResult),
                            std::move(onError), parseBoard);
}

void Backend::getLeaderboardAroundPlayer(const GetLeaderboardAroundPlayerRequest& request,
                                         const Object& owner, ResultCallback<LeaderboardResult> onResult,
                                         ErrorCallback onError) {
    WebRequest web = webRequest("GET", settings_.baseUrl + "/v1/leaderboard/around-player?statistic=" +
                                           urlEncode(request.statisticName) +
                                           "&max=" + std::to_string(request.maxResultsCount));
    call<LeaderboardResult>("leaderboard around the player", std::move(web), true, owner, std::move(onResult),
                            std::move(onError), parseBoard);
}

// Built on first use and shared by all callers, so they use the same settings and the same login.
Backend& backend() {
    static Backend client;
    return client;
}

}  // namespace kv
