// The API's OpenAPI document (server/openapi.yaml) against a real korvela-server on both stores:
// one request for every operation and status the document lists (but a broken store's), each
// answer checked against the document by openapi_check.py with Debian's python3-jsonschema, and
// the document walked for anything no answer showed, and the server's routes for any it leaves out.
#include <fstream>
#include <sstream>

#include "metrics_scrape.h"
#include "server_fixture.h"

namespace kv::test {
namespace {

using nlohmann::json;

// Whose session ticket a request carries.
enum class Who { Nobody, PlayerA, PlayerB, TightPlayer, VerifyingPlayer };

// Rows fill these fields by position, so their order is fixed, and the defaults on the last three
// let most rows stop at the status. The rows run in sequence against servers that keep their
// state, so a row may depend on one above it.
struct Case {
    const char* method;
    const char* path;  // the document's path
    // The target is what goes on the wire, with real ids and the query, while the path keeps
    // placeholders: "/v1/runs/0123456789abcdef" is recorded under "/v1/runs/{runId}".
    std::string target;
    std::optional<json> request;  // the JSON body sent; none: `raw` (a GET sends nothing)
    // This picks the ticket, and only VerifyingPlayer also picks the server. A TightPlayer row
    // must therefore set `tight` as well, because its ticket comes from the tight server.
    Who who;
    int status;
    bool tight = false;  // sent to the server with tight limits and failing creatives (or, for
                         // VerifyingPlayer, to the one whose board counts only verified runs)
    std::string raw = {};
    httplib::Headers headers = {};
};

// Adds nothing to ServerTest; a type of its own lets the suite be instantiated under its own name.
class OpenApiTest : public ServerTest {};

// Starts two helper servers beside the fixture's, signs the players in, sends the table's rows in
// order while recording each answer, then hands the answers and the list of served routes to the
// Python checker. One wrong status does not end the test, so the checker still sees the remaining
// answers.
TEST_P(OpenApiTest, EveryDocumentedAnswerIsWhatTheServerAnswers) {
    // The second server gives what one request each cannot: limits reached, creatives failing.
    std::ifstream shipped(std::string(KORVELA_SOURCE_DIR) + "/server/ads.json");
    json ads = json::parse(shipped);
    // With this set, the creative hover-racer.png that the ordinary server answers with 200 gives
    // the 503 row here.
    ads["creativesFail"] = true;
    std::vector<std::string> tightArgs = newStore();
    // A limit of one needs the fewest requests: the first statistics update and the first ad
    // report get 200, and the second of each gets 429.
    tightArgs.insert(tightArgs.end(), {"--config", config.string(), "--logins-per-minute", "1",
                                       "--updates-per-minute", "1", "--ad-reports-per-minute", "1",
                                       "--ads-config", writeFile("ads.json", ads.dump()).string()});
    ServerProcess tight({}, tightArgs);
    ASSERT_TRUE(tight.ok()) << tight.errors();
    ApiClient tightApi(tight.port());

    // A third whose weekly board counts only verified runs (it checks none itself).
    std::vector<std::string> verifyingArgs = newStore();
    // A value posted straight to the weekly statistic is refused with 403 on this server, which is
    // the one row VerifyingPlayer has.
    verifyingArgs.insert(verifyingArgs.end(),
                         {"--verifier", "none", "--config",
                          writeFile("statistics.json", R"({"statistics": [{"name": "TarmishWeeklyLeaderBoard",
                              "aggregation": "max", "reset": "weekly", "runs": "verified"}]})")
                              .string()});
    ServerProcess verifying({}, verifyingArgs);
    ASSERT_TRUE(verifying.ok()) << verifying.errors();
    ApiClient verifyingApi(verifying.port());
    const std::string v = ticketOf(verifyingApi.login("openapi-verifying"));

    const std::string a = ticketOf(api->login("openapi-a"));
    // The second player is needed for the display name conflict: PlayerA takes "Openapi Racer"
    // first, then PlayerB asks for the same name and gets 409.
    const std::string b = ticketOf(api->login("openapi-b"));
    // This spends the tight server's single login for the minute, so the table's login as
    // "openapi-tight" is already over the limit and gets 429.
    const std::string t = ticketOf(tightApi.login("openapi-tight"));
    ASSERT_FALSE(a.empty() || b.empty() || t.empty());

    const std::string game = "4471903";
    // Shared by two rows, which differ only in the ticket: 200 with one, 401 without.
    const std::string board = "/v1/leaderboard?statistic=TarmishWeeklyLeaderBoard&start=0&max=5";
    // The valid report from which the failing ones are derived: without "completion" it gets 400,
    // and with an unknown placement 404.
    const json report = {{"gameId", game},
                         {"placement", "Rewarded_Android"},
                         {"creativeId", "hover-racer"},
                         {"event", "complete"},
                         {"completion", "skipped"}};
    // The argument is taken by value, so the shared report and run stay whole for the rows that
    // send them unchanged.
    const auto without = [](json j, const char* key) {
        j.erase(key);
        return j;
    };
    const auto with = [](json j, const char* key, const char* value) {
        j[key] = value;
        return j;
    };
    // A run as the game posts it; this server's board trusts runs, so it counts the claim at once.
    const json run = {{"runKey", "0a1b"},
                      {"version", "1.0.0"},
                      {"seed", std::string(63, '0') + "1"},
                      {"vehicle", 0},
                      {"stats", {60.0, 4.0, 2.0, 2.0}},
                      {"levels", {1, 1, 1, 1}},
                      {"gems", 0},
                      {"tutorialDone", true},
                      {"timeScale", 1.0},
                      {"screen", {1280, 720}},
                      {"startedAt", "2027-01-04T10:00:00Z"},
                      {"frames", 600},
                      {"distance", 321},
                      {"recording", "eJwLd/UJsWIAAAWRAXg="}};
    // Keeps the run key 0a1b but claims 322 instead of 321. Posted by the same player after the
    // original, it gets 409, so its row must stay below the one that posts `run`.
    json otherRun = run;
    otherRun["distance"] = 322;
    // A fresh run key keeps this from being taken for a second version of the first run; the frame
    // count alone must bring the 413.
    json longRun = run;
    longRun["frames"] = 54'001;
    longRun["runKey"] = "0a1c";
    // Again a key of its own, so that the start in a long past week is what brings the 422.
    json oldRun = run;
    oldRun["startedAt"] = "2020-01-06T00:00:00Z";
    oldRun["runKey"] = "0a1d";
    // A vector, since the loop adds a row while it runs: the id of a stored run is known only once
    // the server has answered the post.
    std::vector<Case> cases = {
        {"GET", "/healthz", "/healthz", {}, Who::Nobody, 200},
        {"GET", "/metrics", "/metrics", {}, Who::Nobody, 200},
        {"GET",
         "/metrics",
         "/metrics",
         {},
         Who::Nobody,
         403,
         false,
         "",
         {{"X-Forwarded-For", "203.0.113.9"}}},
        {"POST", "/v1/login/custom-id", "/v1/login/custom-id",
         json{{"customId", "openapi-a"}, {"createAccount", true}, {"profile", true}}, Who::Nobody, 200},
        {"POST", "/v1/login/custom-id", "/v1/login/custom-id", json{{"customId", ""}}, Who::Nobody, 400},
        {"POST", "/v1/login/custom-id", "/v1/login/custom-id", json{{"customId", "openapi-nobody"}},
         Who::Nobody, 404},
        {"POST",
         "/v1/login/custom-id",
         "/v1/login/custom-id",
         {},
         Who::Nobody,
         413,
         false,
         R"({"customId": ")" + std::string(70 * 1024, 'x') + R"("})"},
        {"POST", "/v1/login/custom-id", "/v1/login/custom-id", json{{"customId", "openapi-tight"}},
         Who::Nobody, 429, true},
        {"POST", "/v1/player/display-name", "/v1/player/display-name", json{{"displayName", "Openapi Racer"}},
         Who::PlayerA, 200},
        {"POST", "/v1/player/display-name", "/v1/player/display-name", json{{"displayName", ""}},
         Who::PlayerA, 400},
        {"POST", "/v1/player/display-name", "/v1/player/display-name", json{{"displayName", "Someone"}},
         Who::Nobody, 401},
        {"POST", "/v1/player/display-name", "/v1/player/display-name", json{{"displayName", "Openapi Racer"}},
         Who::PlayerB, 409},
        {"POST", "/v1/statistics", "/v1/statistics",
         json{{"statistics", {{{"name", weekly}, {"value", 50}}, {{"name", "TestTotal"}, {"value", -3}}}}},
         Who::PlayerA, 200},
        {"POST", "/v1/statistics", "/v1/statistics", json{{"statistics", "many"}}, Who::PlayerA, 400},
        {"POST", "/v1/statistics", "/v1/statistics", json{{"statistics", json::array()}}, Who::Nobody, 401},
        {"POST", "/v1/statistics", "/v1/statistics", json{{"statistics", {{{"name", weekly}, {"value", 1}}}}},
         Who::TightPlayer, 200, true},
        {"POST", "/v1/statistics", "/v1/statistics", json{{"statistics", {{{"name", weekly}, {"value", 2}}}}},
         Who::TightPlayer, 429, true},
        {"POST", "/v1/statistics", "/v1/statistics", json{{"statistics", {{{"name", weekly}, {"value", 3}}}}},
         Who::VerifyingPlayer, 403},
        {"POST", "/v1/runs", "/v1/runs", run, Who::PlayerA, 200},
        {"POST", "/v1/runs", "/v1/runs", without(run, "seed"), Who::PlayerA, 400},
        {"POST", "/v1/runs", "/v1/runs", run, Who::Nobody, 401},
        {"POST", "/v1/runs", "/v1/runs", otherRun, Who::PlayerA, 409},
        {"POST", "/v1/runs", "/v1/runs", longRun, Who::PlayerA, 413},
        {"POST", "/v1/runs", "/v1/runs", oldRun, Who::PlayerA, 422},
        {"GET", "/v1/runs/{runId}", "/v1/runs/0123456789abcdef", {}, Who::PlayerA, 404},
        {"GET", "/v1/runs/{runId}", "/v1/runs/0123456789abcdef", {}, Who::Nobody, 401},
        {"GET", "/v1/leaderboard", board, {}, Who::PlayerA, 200},
        {"GET", "/v1/leaderboard", "/v1/leaderboard?statistic=TestTotal&version=0", {}, Who::PlayerA, 200},
        {"GET", "/v1/leaderboard", "/v1/leaderboard?statistic=Nothing", {}, Who::PlayerA, 400},
        {"GET", "/v1/leaderboard", board, {}, Who::Nobody, 401},
        {"GET",
         "/v1/leaderboard/around-player",
         "/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard&max=3",
         {},
         Who::PlayerB,
         200},
        {"GET",
         "/v1/leaderboard/around-player",
         "/v1/leaderboard/around-player?max=3",
         {},
         Who::PlayerA,
         400},
        {"GET",
         "/v1/leaderboard/around-player",
         "/v1/leaderboard/around-player?statistic=TestTotal",
         {},
         Who::Nobody,
         401},
        {"POST", "/ads/v1/init", "/ads/v1/init", json{{"gameId", game}}, Who::Nobody, 200},
        {"POST", "/ads/v1/init", "/ads/v1/init", json{{"gameId", "12"}}, Who::Nobody, 400},
        {"POST", "/ads/v1/load", "/ads/v1/load", json{{"gameId", game}, {"placement", "Rewarded_Android"}},
         Who::Nobody, 200},
        {"POST", "/ads/v1/load", "/ads/v1/load", json{{"gameId", game}}, Who::Nobody, 400},
        {"POST", "/ads/v1/load", "/ads/v1/load", json{{"gameId", game}, {"placement", "Nowhere"}},
         Who::Nobody, 404},
        {"GET", "/ads/v1/creatives/{id}.png", "/ads/v1/creatives/hover-racer.png", {}, Who::Nobody, 200},
        {"GET", "/ads/v1/creatives/{id}.png", "/ads/v1/creatives/nothing-here.png", {}, Who::Nobody, 404},
        {"GET",
         "/ads/v1/creatives/{id}.png",
         "/ads/v1/creatives/hover-racer.png",
         {},
         Who::Nobody,
         503,
         true},
        {"POST", "/ads/v1/report", "/ads/v1/report", report, Who::PlayerA, 200},
        {"POST", "/ads/v1/report", "/ads/v1/report", without(report, "completion"), Who::Nobody, 400},
        {"POST", "/ads/v1/report", "/ads/v1/report", with(report, "placement", "Nowhere"), Who::Nobody, 404},
        {"POST", "/ads/v1/report", "/ads/v1/report", report, Who::Nobody, 200, true},
        {"POST", "/ads/v1/report", "/ads/v1/report", report, Who::Nobody, 429, true},
    };
    json seen = json::array();
    // The size is read again on each pass, so a row appended during the loop is sent too.
    // Iterators would not survive the append.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A copy, not a reference: the append below may move the vector's storage, and this case
        // is still read after it.
        const Case c = cases[i];
        // VerifyingPlayer is tested first because its row leaves `tight` false and would otherwise
        // go to the ordinary server.
        httplib::Client http("127.0.0.1", c.who == Who::VerifyingPlayer ? verifying.port()
                                          : c.tight                     ? tight.port()
                                                                        : server->port());
        http.set_read_timeout(10);
        httplib::Headers headers = c.headers;
        // The last branch makes a temporary, so the whole expression yields a new string, which
        // the reference keeps alive until the end of this pass.
        const std::string& ticket = c.who == Who::PlayerA           ? a
                                    : c.who == Who::PlayerB         ? b
                                    : c.who == Who::TightPlayer     ? t
                                    : c.who == Who::VerifyingPlayer ? v
                                                                    : std::string();
        // Nobody sends no Authorization header at all, which is what the 401 rows rely on.
        if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
        // `raw` counts only when there is no JSON body. The 413 row uses it to send 70 * 1024 =
        // 71,680 letters, 71,696 bytes with the JSON around them.
        const std::string body = c.request ? c.request->dump() : c.raw;
        // The method is a C string; wrapping it makes == compare the text and not the pointers.
        // Anything but GET is posted.
        const auto r = std::string(c.method) == "GET"
                           ? http.Get(c.target, headers)
                           : http.Post(c.target, headers, body, "application/json");
        // No answer at all, a timeout included, leaves nothing to read below, so the test stops
        // here.
        ASSERT_TRUE(r) << c.method << " " << c.target;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.target << ": " << r->body.substr(0, 200);
        json query = json::object();
        // "?statistic=TestTotal&version=0" becomes {"statistic": "TestTotal", "version": "0"}.
        // Values stay strings and are not percent-decoded, so rows should write plain key=value
        // pairs.
        if (const std::size_t q = c.target.find('?'); q != std::string::npos) {
            std::stringstream pairs(c.target.substr(q + 1));
            for (std::string pair; std::getline(pairs, pair, '&');)
                query[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        }
        // The run posted is then read back by its id.
        if (c.target == std::string("/v1/runs") && r->status == 200)
            cases.push_back({"GET",
                             "/v1/runs/{runId}",
                             "/v1/runs/" + json::parse(r->body).value("runId", std::string()),
                             {},
                             c.who,
                             200});
        // Image bytes are left out because they are not valid UTF-8, and dumping them as a JSON
        // string would throw.
        const bool text = r->get_header_value("Content-Type").rfind("image/", 0) != 0;
        // Records the status the server gave, not the one expected. The request is null for a GET
        // and for a raw body.
        seen.push_back({{"method", c.method},
                        {"path", c.path},
                        {"target", c.target},
                        {"status", r->status},
                        {"contentType", r->get_header_value("Content-Type")},
                        {"body", text ? r->body : std::string()},
                        {"query", query},
                        {"request", c.request ? *c.request : json()}});
    }
    // The routes the server serves, as its metrics list them (each has its histogram from the start).
    const Scrape metrics = scrapeMetrics(server->port());
    ASSERT_TRUE(metrics.parseError.empty()) << metrics.parseError;
    json served = json::array();
    // A histogram has one _count sample per label set, so each method and route comes up once,
    // stored as a two-element array.
    for (const auto& sample : metrics.parsed["samples"])
        if (sample["name"] == "korvela_http_request_duration_seconds_count" &&
            sample["labels"]["route"] != "-")
            served.push_back({sample["labels"]["method"], sample["labels"]["route"]});
    // A floor on the list: with few or no routes, the search for undocumented ones would pass
    // without having checked anything.
    EXPECT_GE(served.size(), 11u) << metrics.text;
    const std::string document = std::string(KORVELA_SOURCE_DIR) + "/server/openapi.yaml";
    bool ok = false;
    const std::string out = runPythonHelper(
        "openapi_check.py",
        {document, writeFile("answers.json", json{{"answers", seen}, {"served", served}}.dump()).string()},
        ok);
    ASSERT_TRUE(ok) << out;
    // Parsing without exceptions turns bad output into a discarded value, which is no array, so
    // the next check fails and prints what the helper wrote.
    const json problems = json::parse(out, nullptr, false);
    ASSERT_TRUE(problems.is_array()) << out;
    // The helper prints an array of problems; an empty one means that the document and the server
    // agree.
    EXPECT_TRUE(problems.empty()) << problems.dump(1);
}

INSTANTIATE_TEST_SUITE_P(Stores, OpenApiTest, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

}  // namespace
}  // namespace kv::test
