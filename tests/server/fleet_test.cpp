// Several korvela-server processes on one PostgreSQL database, alone and behind nginx: what one
// process did must hold on every other, and losing a process or the database loses nothing that
// was answered.
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "server_fixture.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs real server processes against one PostgreSQL database that is created per test, so what a
// test does through one process can be read back through another. A test starts its servers first
// and the balancer after them, because the balancer is built from the ports of the servers running
// at that moment. From then on it acts through HTTP clients, one per process or one on the
// balancer, and some tests also compare the tables directly with SQL. The load tests keep client
// threads posting while a process or the database goes down, then hold the stored total against
// the counted answers.
class FleetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so no database is created, and a skip here also keeps the
        // test body from running.
        if (!sharedPostgres().ok())
            GTEST_SKIP() << "PostgreSQL cannot run here: " << sharedPostgres().error();
        database = sharedPostgres().createDatabase();
    }
    // Starts `n` servers on the database at once (as a deployment's units do) with `extra` options.
    void startServers(int n, const std::vector<std::string>& extra = {}) {
        // Sized before any thread starts: each thread then writes its own element and the vector
        // never reallocates under them, so no lock is needed.
        servers.resize(static_cast<std::size_t>(n));
        std::vector<std::thread> starting;
        // The index is captured by value because the loop changes it while threads run; the rest
        // may be captured by reference as the joins below come before this method returns.
        for (int i = 0; i < n; ++i)
            starting.emplace_back([&, i] { servers[static_cast<std::size_t>(i)] = startOne(extra); });
        for (std::thread& t : starting) t.join();
        for (const auto& s : servers) ASSERT_TRUE(s->ok()) << s->errors();
    }
    // Does not check that the process came up, so callers test ok() themselves. The extra options
    // go after the common ones.
    std::unique_ptr<ServerProcess> startOne(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--postgres", database, "--config", config.string()};
        for (const std::string& a : idKeyArgs()) args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ServerProcess>(std::filesystem::path(), args);
    }
    // Needs running servers, since port() is read from each entry. The list is taken once: a
    // server started later is not in it.
    void startBalancer() {
        std::vector<int> ports;
        for (const auto& s : servers) ports.push_back(s->port());
        balancer = std::make_unique<NginxBalancer>(ports);
        ASSERT_TRUE(balancer->ok()) << balancer->error();
    }
    // Answers rows of columns as text, so numbers are compared as strings, such as "6" for the
    // schema version.
    std::vector<std::vector<std::string>> sql(const std::string& text) {
        return sharedPostgres().query(database, text);
    }
    // Reads the top entry of the TestTotal board, which is this player's own sum only while nobody
    // else posts to that statistic. An empty board gives 0.
    int total(ApiClient& api, const std::string& ticket) {
        const Reply r = api.board(ticket, "max=1", "TestTotal");
        return r.body["entries"].empty() ? 0 : r.body["entries"][0]["value"].get<int>();
    }

    std::filesystem::path config = testConfig();
    std::string database;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    // Declared after the servers, so it is destroyed before them and never outlives the processes
    // it forwards to.
    std::unique_ptr<NginxBalancer> balancer;
};

TEST_F(FleetTest, ServersStartingTogetherMigrateTheSchemaOnceAndOlderSchemasCatchUp) {
    startServers(4);
    // Exactly one row is expected, so a process that added a version row of its own would fail
    // this too.
    EXPECT_EQ(sql("SELECT version FROM schema_version"), (std::vector<std::vector<std::string>>{{"6"}}));

    // Three players on the board, then the database put back to the schema before value counts (and
    // the advertising reports and the block counts).
    ApiClient api(servers[0]->port());
    std::vector<std::string> tickets, ids;
    // The values are 100, 200 and 300, which leaves player 0 with two players ahead.
    for (int i = 0; i < 3; ++i) {
        const Reply login = api.login("old-" + std::to_string(i));
        tickets.push_back(ticketOf(login));
        ids.push_back(login.body["playerId"]);
        ASSERT_EQ(api.postValue(tickets.back(), 100 * (i + 1)).status, 200);
    }
    // The processes go first, so none is working on the tables while they are dropped and altered.
    servers.clear();
    // Version 1 kept custom ids in the clear.
    sql("DROP TABLE board_counts, board_buckets, ad_events, server_meta, board_blocks; "
        "ALTER TABLE players RENAME COLUMN custom_id_hash TO custom_id; ALTER TABLE players DROP COLUMN "
        "name_look_key; "
        "UPDATE schema_version SET version = 1");
    // The rename alone would leave hashes in custom_id. The clear ids are put back so that the
    // migration has real version 1 data to hash, and "old-1" can be found again afterwards.
    for (int i = 0; i < 3; ++i)
        sql("UPDATE players SET custom_id = 'old-" + std::to_string(i) + "' WHERE player_id = '" + ids[i] +
            "'");
    servers.push_back(startOne());
    ASSERT_TRUE(servers[0]->ok()) << servers[0]->errors();
    ApiClient after(servers[0]->port());
    const Reply around =
        after.get("/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard&max=1", tickets[0]);
    ASSERT_EQ(around.body["entries"].size(), 1u);
    // Positions start at 0: the values 200 and 300 are ahead of 100, which makes 2.
    EXPECT_EQ(around.body["entries"][0]["position"], 2);       // counted from the migrated values
    EXPECT_EQ(after.login("old-1").body["playerId"], ids[1]);  // found by the hash of its custom id

    // A database from a newer server is left alone, and the server says why it stops.
    servers.clear();
    sql("UPDATE schema_version SET version = 99");
    // Built by hand because this server is expected to exit rather than serve. Port 0 lets the
    // system pick a free one.
    std::vector<std::string> args = {"--postgres", database, "--listen", "127.0.0.1:0"};
    for (const std::string& a : idKeyArgs()) args.push_back(a);
    const ServerRun refused = runServerToEnd(args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("newer than this server knows"), std::string::npos) << refused.err;
}

TEST_F(FleetTest, APlayersRequestsMayReachAnyProcess) {
    startServers(3);
    std::vector<std::unique_ptr<ApiClient>> apis;
    for (const auto& s : servers) apis.push_back(std::make_unique<ApiClient>(s->port()));
    const Reply login = apis[0]->login("roaming");
    const std::string ticket = ticketOf(login);
    ASSERT_EQ(apis[1]->post("/v1/player/display-name", json{{"displayName", "Roamer"}}, ticket).status, 200);
    // The name was stored through another process and differs only in case, so the refusal has to
    // come from shared data and a case-blind comparison.
    EXPECT_EQ(apis[2]
                  ->post("/v1/player/display-name", json{{"displayName", "rOAMER"}},
                         ticketOf(apis[2]->login("other")))
                  .code(),
              "name_taken");
    EXPECT_EQ(apis[0]
                  ->post("/v1/player/display-name", json{{"displayName", "R\u043eamer"}},  // a Cyrillic o
                         ticketOf(apis[0]->login("other")))
                  .code(),
              "name_taken");
    // The minute's 60 updates are counted together, whichever process took them.
    for (int i = 0; i < 60; ++i) ASSERT_EQ(apis[i % 3]->postValue(ticket, i).status, 200) << i;
    // Each process took 20 of the 60 posts. A limit counted per process would still have room and
    // let the 1000 through.
    for (const auto& api : apis) EXPECT_EQ(api->postValue(ticket, 1000).code(), "rate_limited");
    const Reply board = apis[2]->board(ticket);
    ASSERT_EQ(board.body["entries"].size(), 1u);
    // The accepted values were 0 to 59 and the board keeps the best. A refused 1000 that was
    // stored anyway would show here.
    EXPECT_EQ(board.body["entries"][0]["value"], 59);
    EXPECT_EQ(board.body["entries"][0]["displayName"], "Roamer");
    EXPECT_EQ(board.body["entries"][0]["playerId"], login.body["playerId"]);
}

TEST_F(FleetTest, PostsOfOnePlayerOnEveryProcessAtOnceAreLimitedExactly) {
    startServers(3);
    ApiClient api(servers[0]->port());
    const std::string ticket = ticketOf(api.login("everywhere"));
    constexpr int threadsPerServer = 3, postsEach = 10;  // 90 posts at once: 60 may pass
    std::atomic<int> stored{0}, refused{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3 * threadsPerServer; ++i)
        threads.emplace_back([&, i] {
            // Every thread has its own client, and i % 3 gives each server three of the nine
            // threads.
            ApiClient mine(servers[static_cast<std::size_t>(i % 3)]->port());
            for (int k = 0; k < postsEach; ++k) {
                const int status = mine.postValue(ticket, 1, "TestTotal").status;
                // The conditional picks one of the three counters itself, not a copy, and the
                // increment is atomic, so the threads need no lock.
                ++(status == 200 ? stored : status == 429 ? refused : other);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(stored, 60);
    EXPECT_EQ(refused, 3 * threadsPerServer * postsEach - 60);
    EXPECT_EQ(other, 0);
    // Each post adds 1, so the total equals the number of updates really stored: an accepted one
    // that was lost or a refused one that was kept would change it.
    EXPECT_EQ(total(api, ticket), 60);
    // Each process knows the others' updates of the minute.
    for (const auto& s : servers) EXPECT_EQ(ApiClient(s->port()).postValue(ticket, 1).code(), "rate_limited");
}

TEST_F(FleetTest, PostsForOnePlayerOnEveryProcessAtOnceNeverLowerTheBest) {
    // The limit is raised out of the way, since each of the two players gets up to 300 posts here.
    startServers(3, {"--updates-per-minute", "1000000"});
    ApiClient api(servers[0]->port());
    const std::string ticket = ticketOf(api.login("busy"));
    const std::string rival = ticketOf(api.login("rival"));
    constexpr int threadsPerServer = 4, posts = 25;
    std::atomic<int> best{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3 * threadsPerServer; ++i) {
        threads.emplace_back([&, i] {
            ApiClient mine(servers[static_cast<std::size_t>(i % 3)]->port());
            // Seeded by thread index, so each thread sends the same values on every run; only the
            // interleaving changes.
            std::mt19937 random(static_cast<unsigned>(i));
            for (int k = 0; k < posts; ++k) {
                const int value = static_cast<int>(random() % 100000);
                // One request carries both kinds of statistic: the weekly one keeps the highest
                // value, TestTotal adds up.
                const json body = {
                    {"statistics",
                     {{{"name", weekly}, {"value", value}}, {{"name", "TestTotal"}, {"value", 1}}}}};
                if (mine.post("/v1/statistics", body, ticket).status != 200) {
                    ++refused;
                    continue;
                }
                // Raises best to value unless it is already higher. A failed exchange reloads
                // seen: with best 500 and value 700, if another thread stores 800 first, seen
                // becomes 800 and the loop ends without lowering it.
                for (int seen = best.load(); value > seen && !best.compare_exchange_weak(seen, value);) {
                }
                // At most 999, which keeps the rival low on the same board while its counts
                // change.
                mine.postValue(rival, value % 1000);  // other players' counts move at the same time
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(api.board(ticket, "max=1").body["entries"][0]["value"], best.load());
    // 3 * 4 * 25 posts of 1 make 300; a lost update would leave less.
    EXPECT_EQ(total(api, ticket), 3 * threadsPerServer * posts);
    // The counts the rank reads agree with the board they summarise.
    EXPECT_EQ(sql("SELECT statistic, version, value, players FROM board_counts WHERE players <> 0 ORDER BY "
                  "1, 2, 3"),
              sql("SELECT statistic, version, value, COUNT(*) FROM statistic_values GROUP BY 1, 2, 3 ORDER "
                  "BY 1, 2, 3"));
    // A bucket spans 1024 values: 1023 falls in bucket 0, 1024 in bucket 1 and 99999 in bucket 97.
    EXPECT_EQ(sql("SELECT statistic, version, bucket, players FROM board_buckets WHERE players <> 0 ORDER BY "
                  "1, 2, 3"),
              sql("SELECT statistic, version, value >> 10, COUNT(*) FROM statistic_values GROUP BY 1, 2, 3 "
                  "ORDER BY 1, 2, 3"));
    const Reply around =
        api.get("/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard&max=3", rival);
    ASSERT_EQ(around.body["entries"].size(), 2u);
    // Two players exist, so three requested entries give two, and the rival's position is 1 with
    // one player ahead.
    EXPECT_EQ(around.body["entries"][1]["position"], 1);
}

TEST_F(FleetTest, TheWeekTurnsOnceWhicheverProcessSeesMondayFirst) {
    // One process's clock is a few seconds ahead of the other's, across Monday 00:00 UTC.
    // A few seconds of margin before midnight, so a slow machine still posts on Sunday.
    auto late = startOne({"--clock", "2026-12-27T23:59:55Z"});
    auto early = startOne({"--clock", "2026-12-28T00:00:01Z"});
    ASSERT_TRUE(late->ok() && early->ok());
    ApiClient onLate(late->port()), onEarly(early->port());
    const std::string ticket = ticketOf(onLate.login("weekly"));
    ASSERT_EQ(onLate.postValue(ticket, 500).status, 200);
    const Reply sunday = onLate.board(ticket);
    // Confirms the slower clock is still on Sunday; past midnight the checks below would compare
    // the wrong weeks.
    ASSERT_EQ(sunday.body["nextReset"], "2026-12-28T00:00:00Z");
    const int lastWeek = sunday.body["version"];
    // Lower than last week's 500 on purpose: it can only become the best value if the week has
    // really turned.
    ASSERT_EQ(onEarly.postValue(ticket, 120).status, 200);
    EXPECT_EQ(onEarly.board(ticket).body["version"], lastWeek + 1);
    // Once the other clock passes midnight too, it reads the same new week: nothing is reset again.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Polls until the version changes or time runs out; a timeout is then reported by the version
    // check below.
    while (onLate.board(ticket).body["version"] == lastWeek && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    const Reply monday = onLate.board(ticket);
    // One more, not two: a second reset by this process would raise the version again and empty
    // the board of the 120.
    EXPECT_EQ(monday.body["version"], lastWeek + 1);
    ASSERT_EQ(monday.body["entries"].size(), 1u);
    EXPECT_EQ(monday.body["entries"][0]["value"], 120);
    const Reply old = onEarly.board(ticket, "version=" + std::to_string(lastWeek));
    EXPECT_EQ(old.body["entries"][0]["value"], 500);
}

// Posts through the balancer from `threads` clients until each has sent `posts` or `stop` is set,
// counting what was answered.
struct Load {
    // sent is raised before each post and one of the others after it, so once the threads are
    // joined sent is the sum of the other three.
    std::atomic<int> sent{0}, accepted{0}, unavailable{0}, other{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::map<int, int> statuses;
    std::mutex mutex;
    // Written under the mutex by the client threads; read it after join(), when no lock is needed.
    std::string unavailableMessage;

    // Returns at once. The arguments are copied into the threads, but the counters are reached
    // through this, so the object has to stay in place until join().
    void run(int port, const std::string& ticket, int clients, int posts) {
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([this, port, ticket, posts] {
                ApiClient api(port);
                // stop is looked at between posts, so a request already sent is still answered and
                // counted.
                for (int k = 0; k < posts && !stop; ++k) {
                    ++sent;
                    const Reply r = api.postValue(ticket, 1, "TestTotal");
                    if (r.status == 200) {
                        ++accepted;
                    } else if (r.status == 503 && r.code() == "storage_unavailable") {
                        ++unavailable;
                        const std::lock_guard lock(mutex);
                        unavailableMessage = r.body["message"];
                    } else {
                        ++other;
                    }
                }
            });
        }
    }
    // n is a total since the start, not an increase. Gives up after 20 seconds without saying so;
    // the caller's later checks have to notice.
    void waitForAccepted(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (accepted < n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    }
    // Must run before the object goes away, because destroying a std::thread that is still
    // joinable ends the program.
    void join() {
        for (std::thread& t : threads) t.join();
    }
};

TEST_F(FleetTest, OneOfThreeProcessesKilledMidLoadTheOthersAnswerAndNothingAcceptedIsLost) {
    startServers(3, {"--updates-per-minute", "1000000"});
    startBalancer();
    ApiClient api(balancer->port());
    const std::string ticket = ticketOf(api.login("steady"));
    constexpr int clients = 8;
    Load load;
    load.run(balancer->port(), ticket, clients, 60);
    // 100 of the 480 posts are answered first, so the kill lands while the clients are still busy.
    load.waitForAccepted(100);
    servers[1]->kill();
    load.join();
    // Only a request in flight on the killed process may fail (at most one a client); every later one
    // goes elsewhere.
    EXPECT_LE(load.other.load(), clients);
    EXPECT_GE(load.accepted.load(), load.sent.load() - clients);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(api.postValue(ticket, 1, "TestTotal").status, 200);
    const int kept = total(api, ticket);
    // An accepted post must be in the total, while one whose answer was lost may or may not have
    // been stored. With 480 sent and 478 accepted, anything from 490 to 492 is right.
    EXPECT_GE(kept, load.accepted.load() + 12);
    EXPECT_LE(kept, load.sent.load() + 12);
}

TEST_F(FleetTest, DatabaseRestartedMidLoadAnswers503ThenServersReconnectAndNothingAcceptedIsLost) {
    startServers(3, {"--updates-per-minute", "1000000"});
    startBalancer();
    ApiClient api(balancer->port());
    const std::string ticket = ticketOf(api.login("patient"));
    Load load;
    // More posts than the test waits for; the load is meant to end through stop.
    load.run(balancer->port(), ticket, 6, 100000);
    load.waitForAccepted(100);
    sharedPostgres().crash();
    const auto down = std::chrono::steady_clock::now();
    while (load.unavailable < 20 && std::chrono::steady_clock::now() - down < 10s)
        std::this_thread::sleep_for(1ms);
    // Asked before the database is started again, so it shows the health answer during the outage.
    const Reply health = api.get("/healthz");
    EXPECT_EQ(health.status, 503);
    ASSERT_TRUE(sharedPostgres().start());
    // Read after the restart, so the next 100 accepted posts are proof of working connections and
    // not of answers from before the crash.
    const int acceptedBefore = load.accepted;
    load.waitForAccepted(acceptedBefore + 100);  // the servers reconnected by themselves
    load.stop = true;
    load.join();
    EXPECT_GE(load.unavailable.load(), 20);
    EXPECT_NE(load.unavailableMessage.find("cannot be reached"), std::string::npos)
        << load.unavailableMessage;
    // Even the requests under way at the crash must end as 200 or 503 storage_unavailable, with no
    // broken answers.
    EXPECT_EQ(load.other.load(), 0);
    EXPECT_GE(load.accepted.load(), acceptedBefore + 100);
    EXPECT_EQ(api.get("/healthz").status, 200);
    const int kept = total(api, ticket);
    // A post may be committed just before the crash and still be answered 503, so the total lies
    // between accepted and sent.
    EXPECT_GE(kept, load.accepted.load());
    EXPECT_LE(kept, load.sent.load());
}

}  // namespace
}  // namespace kv::test
