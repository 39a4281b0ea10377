/*
 * Turns each back-end request into an HTTP call, and each answer into a typed result or a
 * BackendError. A public method builds a WebRequest and passes it to call() with a parse function;
 * call() adds headers and timeout, sends it, and runs the response through readAnswer(). Parse
 * functions report a malformed body by throwing, which readAnswer() turns into an error. The
 * settings and the session ticket are shared between calls: a login fills the ticket, configure()
 * or a 401 for that same ticket empties it, and calls that need a login are refused while it is
 * empty.
 */
#include "platform/backend/backend.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/core/json_text.h"
#include "platform/core/log.h"
#include "platform/core/printable.h"

namespace kv {
namespace {

using nlohmann::json;

// Percent-encodes byte by byte, so a multi-byte UTF-8 character becomes several escapes: the bytes
// C3 A9 give "%C3%A9".
std::string urlEncode(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned char because a negative char would be an invalid argument to
    // isalnum() and a negative index into `digits`.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High four bits first, then the low four: '/' is 0x2F, so 2 and 15 give "%2F".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// An answer that parsed as JSON but does not say what the back-end's answers say.
struct BadAnswer {
    std::string why;
};

// A whole number within `int`; a fraction or a number out of range is a bad answer, never a cast.
int wholeNumber(const json& j, const char* name) {
    // at() throws a json::exception when the field is missing; readAnswer() catches that as well
    // as BadAnswer.
    const json& v = j.at(name);
    if (v.is_number_integer()) {
        // Unsigned values are compared as unsigned: read as int64_t, 18446744073709551615 would
        // turn into -1 and pass. 2147483647 is accepted and 2147483648 is not; 3.0 never gets
        // here, since it parses as a floating-point number.
        if (v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT_MAX
                                   : v.get<std::int64_t>() >= INT_MIN && v.get<std::int64_t>() <= INT_MAX)
            return static_cast<int>(v.get<std::int64_t>());
    }
    throw BadAnswer{std::string("\"") + name + "\" is not a whole number in range (" +
                    printable(v.dump(), 24) + ")"};
}

}  // namespace

bool isSessionTicket(std::string_view ticket) {
    // The back-end hands out 32 random bytes as 64 lowercase hex digits. Anything else would go
    // into every later request's Authorization header, so a CR or LF in it would write headers.
    if (ticket.size() != 64) return false;
    for (char c : ticket)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

namespace {

// Missing, null and wrongly typed fields all give nullopt, so an optional text never makes the
// whole answer bad.
std::optional<std::string> optionalText(const json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

LeaderboardResult parseBoard(const json& j) {
    LeaderboardResult r;
    // One bad entry rejects the whole board: the exception leaves this function and the partly
    // filled result is dropped. Only an entry's display name may be absent.
    for (const json& e : j.at("entries")) {
        LeaderboardEntry entry;
        entry.position = wholeNumber(e, "position");
        entry.playerId = e.at("playerId").get<std::string>();
        entry.displayName = optionalText(e, "displayName");
        entry.statValue = wholeNumber(e, "value");
        r.leaderboard.push_back(std::move(entry));
    }
    const json& version = j.at("version");
    // Same wrap-around guard as in wholeNumber(), for a wider type: 9223372036854775808 is one
    // above LLONG_MAX and would be read as a negative version.
    if (!version.is_number_integer() ||
        (version.is_number_unsigned() && version.get<std::uint64_t>() > LLONG_MAX))
        throw BadAnswer{"\"version\" is not a whole number in range (" + printable(version.dump(), 24) + ")"};
    r.version = version.get<long long>();
    r.nextReset = optionalText(j, "nextReset").value_or("");
    return r;
}

LoginAnswer loginFrom(const json& j) {
    LoginAnswer a;
    a.result.playerId = j.at("playerId").get<std::string>();
    // A missing "newlyCreated" counts as false, but one that is not a boolean throws.
    a.result.newlyCreated = j.value("newlyCreated", false);
    // An absent or null profile leaves the result's profile empty. Once it is an object, its
    // playerId is required, and a profile without one fails the login.
    if (auto p = j.find("profile"); p != j.end() && p->is_object())
        a.result.profile =
            PlayerProfile{p->at("playerId").get<std::string>(), optionalText(*p, "displayName")};
    a.sessionTicket = j.at("sessionTicket").get<std::string>();
    // Checked before the answer is returned, so a malformed ticket fails the login before
    // loginWithCustomId() can store it.
    if (!isSessionTicket(a.sessionTicket))
        throw BadAnswer{"the session ticket is not 64 hex digits (" + printable(a.sessionTicket, 24) +
                        "); not kept"};
    return a;
}

UpdateDisplayNameResult displayNameFrom(const json& j) {
    return UpdateDisplayNameResult{j.at("displayName").get<std::string>()};
}

// An answer as the caller sees it: `parse(body)` for a 200 that holds a JSON object, else the error.
template <class Result, class Parse>
std::variant<Result, BackendError> readAnswer(long status, const std::string& text, Parse parse) {
    std::string unreadable;
    // Text that cannot be parsed becomes a discarded value, for which is_object() is false, so the
    // checks below need no separate case for it.
    const json body = parseJsonWithin(text, answerJsonLimits, &unreadable).value_or(json::value_t::discarded);
    // Only 200 counts as success; even a 201 or 204 goes down this error path.
    if (status != 200) {
        // The back-end's own refusals name their code; an answer without one is not the back-end's.
        if (body.is_object() && body.contains("error") && body["error"].is_string() &&
            !body["error"].get_ref<const std::string&>().empty())
            // Quoted in the log: a hostile back-end's megabyte of text stays out of it.
            return BackendError{static_cast<int>(status), printable(body["error"].get<std::string>(), 80),
                                printable(optionalText(body, "message").value_or(""), 200)};
        // For example, a 502 with an HTML page as its body ends here and keeps its status for the
        // log.
        return BackendError{static_cast<int>(status), "bad_response",
                            "the back-end's answer could not be read"};
    }
    if (!body.is_object())
        return BackendError{200, "bad_response",
                            "the back-end's answer is not a JSON object" +
                                (unreadable.empty() ? std::string() : " (" + unreadable + ")")};
    try {
        return parse(body);
    } catch (const json::exception& e) {
        // Covers missing fields and wrong types met by at() and get() in the parse functions.
        return BackendError{200, "bad_response", e.what()};
    } catch (const BadAnswer& e) {
        return BackendError{200, "bad_response", e.why};
    }
}

WebRequest webRequest(std::string method, std::string url, std::string body = {}) {
    WebRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

}  // namespace

std::string BackendError::report() const {
    // Status 0 is left out: {404, "x", "y"} gives "404 x: y", while {0, "x", "y"} gives "x: y".
    return (httpStatus ? std::to_string(httpStatus) + " " : std::string()) + error + ": " + message;
}

// Trailing slashes are dropped because every path appended to the base URL starts with one.
void Backend::configure(BackendSettings settings) {
    while (!settings.baseUrl.empty() && settings.baseUrl.back() == '/') settings.baseUrl.pop_back();
    settings_ = std::move(settings);
    // A ticket belongs to the back-end that issued it, so a new login is needed after every
    // configure(), even one with the same URL.
    sessionTicket_.clear();
}

template <class Result, class Parse>
void Backend::call(const char* what, WebRequest web, bool needsLogin, const Object& owner,
                   ResultCallback<Result> onResult, ErrorCallback onError, Parse parse) {
    // The callbacks hold this token instead of a reference to `owner`, which may be destroyed
    // before the answer comes.
    auto alive = owner.lifeToken();
    // Logs first, so a failure is recorded even when the owner is gone or no error callback was
    // given. `what` is kept as a bare pointer and must outlive the request; the callers here pass
    // string literals.
    auto fail = [what, alive, onError](const BackendError& error) {
        log::info(std::string("back-end ") + what + ": " + error.report());
        if (alive->alive && onError) onError(error);
    };
    if (needsLogin && sessionTicket_.empty()) {
        // Goes through the web client instead of calling fail() here, so that onError arrives from
        // its poll like every other error.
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
    // The ticket is copied at sending time for the 401 check below. If a new login replaces the
    // ticket while this request is under way, a late 401 for the old one no longer matches and
    // leaves the new login alone.
    webClient().send(
        std::move(web), anchor_,
        [this, alive, onResult, fail, parse, ticket = sessionTicket_, needsLogin](const WebResponse& r) {
            // Without an answer there is no status to judge, so a network failure never ends the
            // login.
            if (!r.error.empty()) return fail({0, "network_error", r.error});
            // The back-end no longer knows this ticket (expired): later calls wait for a new login.
            if (r.status == 401 && needsLogin && sessionTicket_ == ticket) sessionTicket_.clear();
            // Parsing happens before the owner is checked: the login's parse function stores the
            // ticket, and that must happen even when nobody is left to call back.
            std::variant<Result, BackendError> answer = readAnswer<Result>(r.status, r.body, parse);
            if (auto* error = std::get_if<BackendError>(&answer)) return fail(*error);
            // Points into the local `answer`, so a callback must copy whatever it wants to keep.
            const Result* result = &std::get<Result>(answer);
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
        // Throws on a bad answer, which skips the assignment below and leaves an earlier ticket in
        // place.
        LoginAnswer a = loginFrom(j);
        // When the URL has changed, the caller still gets its LoginResult, but loggedIn() stays as
        // it was.
        if (baseUrl == settings_.baseUrl) sessionTicket_ = a.sessionTicket;
        return a.result;
    };
    // With needsLogin false the request carries no Authorization header, and a 401 to it does not
    // clear a ticket already held.
    call<LoginResult>("login", std::move(web), false, owner, std::move(onResult), std::move(onError), parse);
}

void Backend::updateUserTitleDisplayName(const UpdateDisplayNameRequest& request, const Object& owner,
                                         ResultCallback<UpdateDisplayNameResult> onResult,
                                         ErrorCallback onError) {
    // dump() escapes quotes and control characters in the name; it throws on text that is not
    // valid UTF-8.
    WebRequest web = webRequest("POST", settings_.baseUrl + "/v1/player/display-name",
                                json{{"displayName", request.displayName}}.dump());
    call<UpdateDisplayNameResult>("display name", std::move(web), true, owner, std::move(onResult),
                                  std::move(onError), displayNameFrom);
}

void Backend::updatePlayerStatistics(const UpdatePlayerStatisticsRequest& request, const Object& owner,
                                     ResultCallback<UpdatePlayerStatisticsResult> onResult,
                                     ErrorCallback onError) {
    // Starts as an explicit array so that an empty request sends [] and not null.
    json list = json::array();
    // Each update becomes an object: name "coins" with value 5 is appended as
    // {"name":"coins","value":5}.
    for (const StatisticUpdate& s : request.statistics)
        list.push_back({{"name", s.statisticName}, {"value", s.value}});
    WebRequest web =
        webRequest("POST", settings_.baseUrl + "/v1/statistics", json{{"statistics", list}}.dump());
    // The body's content is ignored, but readAnswer() still requires a JSON object: an empty 200
    // is a "bad_response".
    call<UpdatePlayerStatisticsResult>("statistics", std::move(web), true, owner, std::move(onResult),
                                       std::move(onError),
                                       [](const json&) { return UpdatePlayerStatisticsResult{}; });
}

void Backend::postRun(const PostRunRequest& request, const Object& owner,
                      ResultCallback<PostRunResult> onResult, ErrorCallback onError) {
    // The body is sent exactly as the game made it, with no check here that it is JSON.
    WebRequest web = webRequest("POST", settings_.baseUrl + "/v1/runs", request.body);
    call<PostRunResult>("run", std::move(web), true, owner, std::move(onResult), std::move(onError),
                        [](const json& j) {
                            PostRunResult r;
                            r.runId = j.at("runId").get<std::string>();
                            r.status = j.at("status").get<std::string>();
                            // contains() has to come first, because operator[] on a const json
                            // must not be given a missing key. A null or absent distance leaves
                            // the optional empty.
                            if (j.contains("distance") && j["distance"].is_number_integer())
                                r.distance = j["distance"].get<int>();
                            if (j.contains("error") && j["error"].is_string())
                                r.error = j["error"].get<std::string>();
                            return r;
                        });
}

void Backend::getLeaderboard(const GetLeaderboardRequest& request, const Object& owner,
                             ResultCallback<LeaderboardResult> onResult, ErrorCallback onError) {
    // Only the name can hold reserved characters, so only it is encoded: "best run" from 0 with 10
    // entries gives "?statistic=best%20run&start=0&max=10".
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

// Uses loginFrom() directly, so the ticket is returned to the caller and no client's login
// changes.
std::variant<LoginAnswer, BackendError> readLoginAnswer(long status, const std::string& body) {
    return readAnswer<LoginAnswer>(status, body, loginFrom);
}

std::variant<LeaderboardResult, BackendError> readLeaderboardAnswer(long status, const std::string& body) {
    return readAnswer<LeaderboardResult>(status, body, parseBoard);
}

std::variant<UpdateDisplayNameResult, BackendError> readDisplayNameAnswer(long status,
                                                                          const std::string& body) {
    return readAnswer<UpdateDisplayNameResult>(status, body, displayNameFrom);
}

Backend& backend() {
    // Built on the first call; later calls return the same object, so settings and login are
    // shared by all callers.
    static Backend client;
    return client;
}

}  // namespace kv
