// What keeps a real korvela-server honest under trouble, on both stores: health that says when
// writes fail, limits on floods of logins, accounts and ad reports, and a log line for every
// request and every failure, with no secret in it.
#include <libpq-fe.h>
#include <sys/resource.h>

#include <thread>

#include "server_fixture.h"
#include "support/raw_http.h"

namespace kv::test {
namespace {

using nlohmann::json;

class ProtectionTest : public ServerTest {
protected:
    // Makes every write of the store fail, as a full disk or a read-only database does.
    void breakWrites() {
        if (GetParam() == Store::Sqlite) {
            // No file of the server may grow past the write-ahead log's size now: the next commit,
            // which appends to it, fails as on a full disk (root included, unlike file modes).
            const std::filesystem::path wal = std::filesystem::path(storeArgs[1]) / "korvela-server.db-wal";
            std::error_code ec;
            const std::uintmax_t walSize = std::filesystem::file_size(wal, ec);
            rlimit r{};
            ASSERT_EQ(prlimit(server->pid(), RLIMIT_FSIZE, nullptr, &r), 0);
            savedFsize = r;
            r.rlim_cur = ec ? 0 : walSize;
            ASSERT_EQ(prlimit(server->pid(), RLIMIT_FSIZE, &r, nullptr), 0);
        } else {
            postgresReadOnly(true);
        }
    }
    void repairWrites() {
        if (GetParam() == Store::Sqlite)
            ASSERT_EQ(prlimit(server->pid(), RLIMIT_FSIZE, &savedFsize, nullptr), 0);
        else
            postgresReadOnly(false);
    }
    // The database turned read-only for new sessions, and the server's sessions ended so that
    // it opens new ones.
    void postgresReadOnly(bool on) {
        const std::string& connection = storeArgs[1];
        const std::string name = connection.substr(connection.rfind("dbname=") + 7);
        const std::string admin = connection.substr(0, connection.rfind("dbname=")) + "dbname=postgres";
        sharedPostgres().query(admin, "ALTER DATABASE " + name +
                                          (on ? " SET default_transaction_read_only = on"
                                              : " RESET default_transaction_read_only"));
        sharedPostgres().query(
            admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'");
    }
    // A client whose requests carry these headers.
    Reply loginWith(const std::string& customId, const httplib::Headers& headers, bool create = true) {
        httplib::Client http("127.0.0.1", server->port());
        http.set_read_timeout(10);
        const auto r =
            http.Post("/v1/login/custom-id", headers,
                      json{{"customId", customId}, {"createAccount", create}}.dump(), "application/json");
        Reply out;
        if (!r) return out;
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        return out;
    }
    rlimit savedFsize{};
};

TEST_P(ProtectionTest, HealthSays503WhileWritesFailAnd200OnceTheyWork) {
    const std::string ticket = ticketOf(api->login("keeper"));
    ASSERT_EQ(api->postValue(ticket, 10).status, 200);
    ASSERT_EQ(api->get("/healthz").status, 200);
    breakWrites();
    const Reply failed = api->postValue(ticket, 20);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.code(), "storage_error");
    const Reply sick = api->get("/healthz");
    EXPECT_EQ(sick.status, 503);
    EXPECT_EQ(sick.code(), "storage_unavailable");
    EXPECT_EQ(api->get("/healthz").status, 503) << "health forgot the failure";
    repairWrites();
    EXPECT_EQ(api->get("/healthz").status, 200);
    EXPECT_EQ(api->postValue(ticket, 30).status, 200);
    EXPECT_EQ(api->board(ticket).body["entries"][0]["value"], 30);
    // The failure left its cause in the log (on SQLite the log file could not grow either).
    if (GetParam() == Store::Postgres) {
        EXPECT_NE(server->errors().find("error 500 POST /v1/statistics: "), std::string::npos)
            << server->errors();
    }
}

TEST_P(ProtectionTest, EveryRequestLeavesOneAccessLineAndNoSecret) {
    const Reply login = api->login("secret-device-id");
    const std::string ticket = ticketOf(login);
    ASSERT_EQ(api->postValue(ticket, 5).status, 200);
    ASSERT_EQ(api->board(ticket).status, 200);
    ASSERT_EQ(api->get("/v1/nothing").status, 404);
    server->stop();
    const std::string log = server->errors();
    for (const char* line : {"access POST /v1/login/custom-id 200 ", "access POST /v1/statistics 200 ",
                             "access GET /v1/leaderboard 200 ", "access GET /v1/nothing 404 "})
        EXPECT_NE(log.find(line), std::string::npos) << line << " is not in:\n" << log;
    EXPECT_EQ(log.find(ticket), std::string::npos);
    EXPECT_EQ(log.find("secret-device-id"), std::string::npos);
}

TEST_P(ProtectionTest, LoginsAreLimitedPerAddressAndPerCustomId) {
    start({"--logins-per-minute", "6", "--logins-per-id-per-minute", "3"});
    for (int i = 0; i < 3; ++i) ASSERT_EQ(api->login("same").status, 200) << i;
    const Reply again = api->login("same");
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.code(), "rate_limited");
    EXPECT_EQ(api->login("other").status, 200);
    EXPECT_EQ(api->login("third").status, 200);  // the address's sixth
    EXPECT_EQ(api->login("fourth").code(), "rate_limited");
    // Without a trusted proxy, what the request says about its client changes nothing.
    EXPECT_EQ(loginWith("fifth", {{"X-Forwarded-For", "198.51.100.7"}, {"X-Real-IP", "198.51.100.8"}}).status,
              429);

    // Behind a trusted proxy each forwarded client has its own limit; a forged entry left of the
    // proxy's own does not help.
    start({"--logins-per-minute", "2", "--trusted-proxy", "127.0.0.1"});
    const httplib::Headers a = {{"X-Forwarded-For", "203.0.113.9, 198.51.100.7"}};
    const httplib::Headers b = {{"X-Forwarded-For", "198.51.100.20"}};
    EXPECT_EQ(loginWith("a1", a).status, 200);
    EXPECT_EQ(loginWith("a2", {{"X-Forwarded-For", "198.51.100.7"}}).status, 200);
    EXPECT_EQ(loginWith("a3", a).code(), "rate_limited");
    EXPECT_EQ(loginWith("b1", b).status, 200);
    EXPECT_EQ(loginWith("r1", {{"X-Real-IP", "2001:db8::1"}}).status, 200);
    EXPECT_EQ(loginWith("r2", {{"X-Real-IP", "2001:db8::2"}}).status, 200);
    EXPECT_EQ(loginWith("r3", {{"X-Real-IP", "2001:db8::3"}}).code(), "rate_limited")
        << "one /64, one client";
}

TEST_P(ProtectionTest, NewAccountsAreLimitedPerAddressAndOldOnesStillSignIn) {
    start({"--accounts-per-hour", "2"});
    ASSERT_EQ(api->login("n1").status, 200);
    ASSERT_EQ(api->login("n2").status, 200);
    const std::string before = stored();
    const Reply third = api->login("n3");
    EXPECT_EQ(third.status, 429);
    EXPECT_EQ(third.code(), "rate_limited");
    EXPECT_EQ(stored().find("n3"), std::string::npos);
    const Reply old = api->login("n1");
    EXPECT_EQ(old.status, 200);
    EXPECT_FALSE(old.body["newlyCreated"].get<bool>());
    EXPECT_EQ(api->post("/v1/login/custom-id", json{{"customId", "n4"}}).code(), "account_not_found");
}

TEST_P(ProtectionTest, AdReportsAreLimitedPerAddressOrPerPlayerWithATicket) {
    start({"--ad-reports-per-minute", "3"});
    const std::string report = json{
        {"gameId", "4471903"},
        {"placement", "Rewarded_Android"},
        {"creativeId", "hover-racer"},
        {"event", "start"}}.dump();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(api->post("/ads/v1/report", report).status, 200) << i;
    const std::string before = stored();
    const Reply anonymous = api->post("/ads/v1/report", report);
    EXPECT_EQ(anonymous.status, 429);
    EXPECT_EQ(anonymous.code(), "rate_limited");
    EXPECT_EQ(stored(), before);
    const std::string ticket = ticketOf(api->login("viewer"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(api->post("/ads/v1/report", report, ticket).status, 200) << i;
    EXPECT_EQ(api->post("/ads/v1/report", report, ticket).code(), "rate_limited");
    // A forged ticket is no ticket.
    EXPECT_EQ(api->post("/ads/v1/report", report, std::string(64, 'a')).code(), "rate_limited");
}

INSTANTIATE_TEST_SUITE_P(Stores, ProtectionTest, ::testing::Values(Store::Sqlite, Store::Postgres),
                         storeName);

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// A request still waiting for a worker when its client goes is not run. The one worker is held
// by a login waiting on a table lock that the test holds, so the request behind it waits for as
// long as the test wants; PostgreSQL, since its locks wait without a timeout.
TEST(AbandonedRequests, AreDroppedBeforeTheyRun) {
    if (!sharedPostgres().ok()) GTEST_SKIP() << "PostgreSQL cannot run here: " << sharedPostgres().error();
    const std::string database = sharedPostgres().createDatabase();
    std::vector<std::string> args = {"--postgres", database, "--config", testConfig().string(), "--threads", "1"};
    for (const std::string& a : idKeyArgs()) args.push_back(a);
    ServerProcess server({}, args);
    ASSERT_TRUE(server.ok()) << server.errors();
    ASSERT_EQ(ApiClient(server.port()).login("early").status, 200);

    std::unique_ptr<PGconn, decltype(&PQfinish)> lock(PQconnectdb(database.c_str()), &PQfinish);
    ASSERT_EQ(PQstatus(lock.get()), CONNECTION_OK);
    PQclear(PQexec(lock.get(), "BEGIN; LOCK TABLE tickets IN ACCESS EXCLUSIVE MODE"));
    Reply held;
    std::thread first([&] { held = ApiClient(server.port()).login("first"); });
    auto waiting = [&] {
        return sharedPostgres().query(
            database, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")[0][0];
    };
    for (int i = 0; i < 500 && waiting() != "1"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(waiting(), "1") << "the first login never reached the lock";
    {
        RawConnection ghost(server.port());
        const std::string body = json{{"customId", "ghost"}, {"createAccount", true}}.dump();
        ASSERT_TRUE(ghost.send("POST /v1/login/custom-id HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    // Whatever the server is doing, the worker stays held until the lock goes.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    PQclear(PQexec(lock.get(), "COMMIT"));
    first.join();
    EXPECT_EQ(held.status, 200);
    EXPECT_EQ(ApiClient(server.port()).get("/healthz").status, 200);
    EXPECT_EQ(sharedPostgres().query(database, "SELECT count(*) FROM players")[0][0], "2")
        << "the ghost was made";
    server.stop();
    EXPECT_NE(server.errors().find("access POST /v1/login/custom-id 499 "), std::string::npos)
        << server.errors();
}

}  // namespace
}  // namespace kv::test
