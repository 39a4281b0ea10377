// /metrics of a real korvela-server, read by the Prometheus client library's parser: counts that
// match the requests made, labels from route patterns only, the store's pool and the open
// connections, and who may read it.
#include <cmath>
#include <thread>

#include "metrics_scrape.h"
#include "server_fixture.h"
#include "support/raw_http.h"

namespace kv::test {
namespace {

using nlohmann::json;

// Sends a known set of requests to a running server, scrapes /metrics and compares the parsed
// samples with what those requests must have counted. The tests on this fixture run once for each
// store, while the two plain tests below start processes of their own because they need special
// options or a database they can crash. Counts are compared exactly, so a request added to a test
// changes the numbers expected after it. A scrape is a request too, but it is counted after its
// answer is written and so appears first in the next scrape.
class MetricsTest : public ServerTest {};

// Requests the test makes, with what they must count as: method and route label, status.
struct Expected {
    // The route is the pattern the server matched, not the path sent; "-" stands in both labels
    // when no route matched.
    std::string method, route;
    int status;
    int times;
};

TEST_P(MetricsTest, CountsMatchTheRequestsMadeByRoutePatternAndStatus) {
    // The pool bound of 3 is read back from the gauges further down.
    start({"--postgres-connections", "3"});
    ApiClient& c = *api;
    ASSERT_EQ(c.get("/healthz").status, 200);
    ASSERT_EQ(c.get("/healthz").status, 200);
    httplib::Client raw("127.0.0.1", server->port());
    const auto head = raw.Head("/healthz");  // HEAD counts as the GET route it runs
    ASSERT_TRUE(head);
    ASSERT_EQ(head->status, 200);
    const Reply first = c.login("metrics-device-a");
    const std::string ticket = ticketOf(first);
    ASSERT_EQ(c.login("metrics-device-b").status, 200);
    ASSERT_EQ(c.login("metrics-device-a").status, 200);
    // An unknown id on a known route: the 404 counts under the route's pattern, unlike the paths
    // further down that match no route.
    ASSERT_EQ(c.post("/v1/login/custom-id", json{{"customId", "metrics-nobody"}}).status, 404);
    ASSERT_EQ(c.post("/v1/login/custom-id", std::string("{not json")).status, 400);
    ASSERT_EQ(c.postValue(ticket, 5).status, 200);
    ASSERT_EQ(c.postValue(ticket, 7).status, 200);
    ASSERT_EQ(c.postValue("not-a-ticket", 5).status, 401);
    ASSERT_EQ(c.board(ticket).status, 200);
    ASSERT_EQ(c.get("/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard", ticket).status, 200);
    // Neither path belongs to a route, so both count together under "-" and their text must not
    // reach a label.
    ASSERT_EQ(c.get("/v1/no-such-path-4711").status, 404);
    ASSERT_EQ(c.get("/v1/leaderboard/secret-path-0815").status, 404);
    const auto png = raw.Get("/ads/v1/creatives/lucky-wheel.png");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200);
    // The pattern matches although the picture does not exist, so this 404 keeps its route label.
    ASSERT_EQ(c.get("/ads/v1/creatives/nothing-here-42.png").status, 404);

    // The table adds up to 17 requests, one row for each combination of method, route and status
    // made above.
    const Expected expected[] = {
        {"GET", "/healthz", 200, 3},
        {"POST", "/v1/login/custom-id", 200, 3},
        {"POST", "/v1/login/custom-id", 404, 1},
        {"POST", "/v1/login/custom-id", 400, 1},
        {"POST", "/v1/statistics", 200, 2},
        {"POST", "/v1/statistics", 401, 1},
        {"GET", "/v1/leaderboard", 200, 1},
        {"GET", "/v1/leaderboard/around-player", 200, 1},
        {"-", "-", 404, 2},
        {"GET", "/ads/v1/creatives/{id}.png", 200, 1},
        {"GET", "/ads/v1/creatives/{id}.png", 404, 1},
    };
    const Scrape s = scrapeMetrics(server->port());
    ASSERT_EQ(s.status, 200) << s.text;
    // rfind from position 0 is a prefix test, so parameters such as a charset may follow.
    EXPECT_EQ(s.contentType.rfind("text/plain; version=0.0.4", 0), 0u) << s.contentType;
    ASSERT_TRUE(s.parseError.empty()) << s.parseError << "\n" << s.text;
    // The parser names a counter family without its _total suffix, while the samples below keep
    // it.
    EXPECT_EQ(s.parsed["types"]["korvela_http_requests"], "counter");
    EXPECT_EQ(s.parsed["types"]["korvela_http_request_duration_seconds"], "histogram");
    EXPECT_EQ(s.parsed["types"]["korvela_storage_errors"], "counter");
    EXPECT_EQ(s.parsed["types"]["korvela_storage_pool_connections"], "gauge");
    EXPECT_EQ(s.parsed["types"]["korvela_http_open_connections"], "gauge");

    // The histogram is not split by status, so the statuses of a route are summed: the login route
    // has 3 + 1 + 1 = 5.
    std::map<std::string, double> byRoute;
    double total = 0;
    for (const Expected& e : expected) {
        EXPECT_EQ(s.requests(e.method, e.route, e.status), e.times)
            << e.method << " " << e.route << " " << e.status;
        byRoute[e.method + " " + e.route] += e.times;
        total += e.times;
    }
    // Nothing else was counted: the scrape itself is counted once it is answered.
    double counted = 0;
    // Sums every sample whatever its labels. A request counted under an unexpected label would
    // pass the row checks above but push this sum past 17.
    for (const auto& sample : s.parsed["samples"])
        if (sample["name"] == "korvela_http_requests_total") counted += sample["value"].get<double>();
    EXPECT_EQ(counted, total) << s.text;

    // Each route's histogram holds its requests: buckets that never fall, +Inf equal to the count.
    for (const auto& [key, n] : byRoute) {
        // Splits the key at its first space, back into the two labels: "- -" gives "-" and "-".
        const std::map<std::string, std::string> route = {{"method", key.substr(0, key.find(' '))},
                                                          {"route", key.substr(key.find(' ') + 1)}};
        EXPECT_EQ(s.value("korvela_http_request_duration_seconds_count", route), n) << key;
        EXPECT_GT(s.value("korvela_http_request_duration_seconds_sum", route), 0) << key;
        double last = 0;
        for (const auto& sample : s.parsed["samples"]) {
            if (sample["name"] != "korvela_http_request_duration_seconds_bucket") continue;
            // A copy, because le is taken out so that the remaining labels can be compared with
            // the route as a whole.
            auto labels = sample["labels"].get<std::map<std::string, std::string>>();
            const std::string le = labels["le"];
            labels.erase("le");
            if (labels != route) continue;
            // Buckets are cumulative, each also counting the faster requests, so in the order they
            // are printed the values may stay level but not fall.
            EXPECT_GE(sample["value"].get<double>(), last) << key << " le=" << le;
            last = sample["value"].get<double>();
            if (le == "+Inf") {
                EXPECT_EQ(last, n) << key;
            }
        }
    }
    // value() gives NaN for a missing sample, which does not equal 0, so this also demands that
    // the sample is present before any error has happened.
    EXPECT_EQ(s.value("korvela_storage_errors_total", {{"kind", "failed"}}), 0);
    EXPECT_EQ(s.value("korvela_storage_errors_total", {{"kind", "unavailable"}}), 0);
    // Between requests no pooled connection is in use, and the pool kept what it opened.
    EXPECT_EQ(s.value("korvela_storage_pool_connections", {{"state", "in_use"}}), 0);
    EXPECT_GE(s.value("korvela_storage_pool_connections", {{"state", "idle"}}), 1);
    if (GetParam() == Store::Postgres)
        EXPECT_EQ(s.value("korvela_storage_pool_max_connections"), 3);
    else
        EXPECT_TRUE(std::isnan(s.value("korvela_storage_pool_max_connections"))) << "readers have no bound";

    // No raw path, id, ticket or player in the text: labels come from the server's own sets.
    for (const std::string& secret :
         {std::string("no-such-path-4711"), std::string("secret-path-0815"), std::string("nothing-here-42"),
          std::string("lucky-wheel"), std::string("metrics-device-a"), ticket,
          first.body["playerId"].get<std::string>()})
        EXPECT_EQ(s.text.find(secret), std::string::npos) << secret;

    // Now the first scrape is counted, once, and scraping has not touched the other routes.
    const Scrape again = scrapeMetrics(server->port());
    EXPECT_EQ(again.requests("GET", "/metrics", 200), 1);
    EXPECT_EQ(again.requests("GET", "/healthz", 200), 3);
}

TEST_P(MetricsTest, EachRequestOfAKeptAliveConnectionCountsUnderItsOwnRoute) {
    RawConnection kept(server->port());
    ASSERT_TRUE(kept.ok());
    // Matched and unmatched paths alternate and repeat, so a label left over from the previous
    // request on the connection would shift the counts.
    const std::pair<const char*, const char*> requests[] = {{"/healthz", "200 OK"},
                                                            {"/v1/kept-alive-nowhere", "404 Not Found"},
                                                            {"/healthz", "200 OK"},
                                                            {"/ads/v1/creatives/hover-racer.png", "200 OK"},
                                                            {"/v1/kept-alive-nowhere", "404 Not Found"}};
    for (const auto& [path, answer] : requests) {
        // HTTP/1.1 keeps the connection open unless told otherwise, so all five requests travel
        // over the same one.
        ASSERT_TRUE(kept.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        // The answer is read before the next request goes out, so each reply is matched with its
        // own path.
        const std::string reply = kept.readAnswer(5000);
        ASSERT_NE(reply.find(answer), std::string::npos) << path << ": " << reply.substr(0, 200);
    }
    const Scrape s = scrapeMetrics(server->port());
    EXPECT_EQ(s.requests("GET", "/healthz", 200), 2) << s.text;
    EXPECT_EQ(s.requests("-", "-", 404), 2);
    EXPECT_EQ(s.requests("GET", "/ads/v1/creatives/{id}.png", 200), 1);
    // These pairs were never answered. A status counted under a neighbouring request's route would
    // make one of them more than 0; an absent sample reads as 0.
    EXPECT_EQ(s.requests("GET", "/healthz", 404), 0);
    EXPECT_EQ(s.requests("GET", "/ads/v1/creatives/{id}.png", 404), 0);
}

// Scrapes until the open connections read `n` (a connection the client closed goes a moment
// later); returns the last reading.
double openConnectionsOnceSettled(int port, double n) {
    // No real reading is -1, so at least one scrape is made.
    double seen = -1;
    // At most 50 scrapes, 20 ms apart. A missing gauge reads as NaN, which never equals n, so it
    // uses up the tries and the caller's check fails.
    for (int i = 0; i < 50 && seen != n; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = scrapeMetrics(port).value("korvela_http_open_connections");
    }
    return seen;
}

TEST_P(MetricsTest, OpenConnectionsFollowTheClientsHoldingThem) {
    // Holding the objects keeps their connections open; nothing is ever sent on them.
    std::vector<RawConnection> idle;
    for (int i = 0; i < 4; ++i) {
        idle.emplace_back(server->port());
        ASSERT_TRUE(idle.back().ok());
    }
    // The scraper's own connection is the fifth.
    EXPECT_EQ(openConnectionsOnceSettled(server->port(), 5), 5);
    // Destroying two of the four leaves two, and the scraper's own makes three.
    idle.pop_back();
    idle.pop_back();
    EXPECT_EQ(openConnectionsOnceSettled(server->port(), 3), 3);
}

// Each TEST_P above runs once per value, and GetParam() tells which store it has.
INSTANTIATE_TEST_SUITE_P(Stores, MetricsTest, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

// The database gone: posts answer 503 and count as the store unavailable, the pool still reads
// its bound, and once the database is back the counts stop growing.
TEST(MetricsOnPostgres, AnUnreachableDatabaseCountsAsUnavailable) {
    if (!sharedPostgres().ok()) GTEST_SKIP() << "PostgreSQL cannot run here: " << sharedPostgres().error();
    // A small bound of 2, read back while the database is down.
    std::vector<std::string> args = {"--postgres",          sharedPostgres().createDatabase(), "--config",
                                     testConfig().string(), "--postgres-connections",          "2"};
    for (const std::string& a : idKeyArgs()) args.push_back(a);
    ServerProcess server({}, args);
    ASSERT_TRUE(server.ok()) << server.errors();
    ApiClient api(server.port());
    const std::string ticket = ticketOf(api.login("unreachable"));
    // One post succeeds before the crash; it is the first of the two 200s counted at the end.
    ASSERT_EQ(api.postValue(ticket, 1).status, 200);
    sharedPostgres().crash();
    const Reply away = api.postValue(ticket, 2);
    // Taken while the database is still down, so it also shows that /metrics answers without the
    // store.
    const Scrape during = scrapeMetrics(server.port());
    // The database server is shared with other tests, so it is started again before the results
    // are checked: a failed check must not leave it down.
    ASSERT_TRUE(sharedPostgres().start());
    EXPECT_EQ(away.code(), "storage_unavailable");
    ASSERT_TRUE(during.parseError.empty()) << during.parseError;
    // Exactly one: the single post made during the outage, which also appears as one 503 on its
    // route below.
    EXPECT_EQ(during.value("korvela_storage_errors_total", {{"kind", "unavailable"}}), 1) << during.text;
    EXPECT_EQ(during.value("korvela_storage_errors_total", {{"kind", "failed"}}), 0);
    EXPECT_EQ(during.requests("POST", "/v1/statistics", 503), 1);
    // The failed post must have given its connection back, or the pool would lose one of its two
    // places at each error.
    EXPECT_EQ(during.value("korvela_storage_pool_connections", {{"state", "in_use"}}), 0);
    EXPECT_EQ(during.value("korvela_storage_pool_max_connections"), 2);
    // Back: the server reconnects by itself; each answer on the way is counted as what it was.
    Reply back;
    // Starts at 1 for the post already refused above.
    int unavailable = 1;
    // Up to 50 tries, 100 ms apart, as the server may still answer 503 for a while after the
    // database is back.
    for (int i = 0; i < 50 && back.status != 200; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        back = api.postValue(ticket, 3);
        if (back.code() == "storage_unavailable") ++unavailable;
    }
    ASSERT_EQ(back.status, 200);
    const Scrape after = scrapeMetrics(server.port());
    // Follows the answers really seen: two more refusals while reconnecting would make 3 here and
    // in the 503 count.
    EXPECT_EQ(after.value("korvela_storage_errors_total", {{"kind", "unavailable"}}), unavailable);
    EXPECT_EQ(after.value("korvela_storage_errors_total", {{"kind", "failed"}}), 0);
    EXPECT_EQ(after.requests("POST", "/v1/statistics", 503), unavailable);
    // The post before the crash and the one that ended the loop.
    EXPECT_EQ(after.requests("POST", "/v1/statistics", 200), 2);
}

TEST(MetricsAccess, AnsweredToTheHostItselfOrWithTheTokenNeverThroughAProxy) {
    const std::string token = "metrics-token-0123456789abcdef";
    // The file ends in a newline that the request header does not carry, so the token only matches
    // if the server leaves the line end out.
    const std::string tokenFile = writeFile("metrics.token", token + "\n").string();
    ServerProcess open(freshDir("metrics-open"));
    // The test's own address is named as a trusted proxy, so the cases show that this trust alone
    // does not open /metrics.
    ServerProcess guarded(freshDir("metrics-guarded"),
                          {"--metrics-token-file", tokenFile, "--trusted-proxy", "127.0.0.1"});
    ASSERT_TRUE(open.ok() && guarded.ok());
    // Every request here comes over loopback, so the forwarding headers are all that marks one as
    // having passed a proxy. The wrong token is the right one with a letter added, which a
    // comparison of the beginning alone would accept.
    const httplib::Headers none,
        forwarded = {{"X-Forwarded-For", "203.0.113.9"}}, realIp = {{"X-Real-IP", "203.0.113.9"}},
        standard = {{"Forwarded", "for=203.0.113.9"}},
        right = {{"X-Forwarded-For", "203.0.113.9"}, {"Authorization", "Bearer " + token}},
        wrong = {{"X-Forwarded-For", "203.0.113.9"}, {"Authorization", "Bearer " + token + "x"}},
        bare = {{"Authorization", "Bearer "}, {"X-Real-IP", "203.0.113.9"}};
    // Holds references, so the servers and header sets have to outlive the loop over the cases.
    struct Case {
        const char* what;
        const ServerProcess& server;
        const httplib::Headers& headers;
        int status;
    } cases[] = {
        {"direct loopback", open, none, 200},
        {"through a proxy", open, forwarded, 403},
        {"through a proxy saying X-Real-IP", open, realIp, 403},
        {"through a proxy saying Forwarded", open, standard, 403},
        {"a token where none is set", open, right, 403},
        {"direct loopback, token set", guarded, none, 200},
        {"through a trusted proxy", guarded, forwarded, 403},
        {"through a proxy with the token", guarded, right, 200},
        {"through a proxy with a wrong token", guarded, wrong, 403},
        {"through a proxy with an empty token", guarded, bare, 403},
    };
    // A direct request passes with or without a token set. A forwarded one needs the exact token,
    // and a server without a token refuses it whatever it brings.
    for (const Case& c : cases) {
        const Scrape s = scrapeMetrics(c.server.port(), c.headers);
        EXPECT_EQ(s.status, c.status) << c.what;
        if (c.status == 403) {
            EXPECT_EQ(json::parse(s.text, nullptr, false).value("error", ""), "forbidden") << c.what;
        } else {
            EXPECT_TRUE(s.parseError.empty()) << c.what << ": " << s.parseError;
            // The answer must not repeat the configured token, whichever way access was granted.
            EXPECT_EQ(s.text.find(token), std::string::npos);
        }
    }
    // A nine-character token stops the server at startup with code 2, unlike the 1 given for a
    // database that is too new.
    const ServerRun shortToken =
        runServerToEnd({"--data-dir", freshDir("metrics-short").string(), "--metrics-token-file",
                        writeFile("short.token", "too short\n").string()});
    EXPECT_EQ(shortToken.exitCode, 2);
    EXPECT_NE(shortToken.err.find("metrics token"), std::string::npos) << shortToken.err;
}

}  // namespace
}  // namespace kv::test
