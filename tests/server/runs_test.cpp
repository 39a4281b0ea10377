// Runs posted with their recordings and checked by the game's own replay, on both stores: the
// real game drives and posts, the real server replays each run in its isolated checker.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/input/run_tape.h"
#include "server_fixture.h"
#include "support/ads_fixture.h"

namespace kv::test {
namespace {

using nlohmann::json;

std::filesystem::path verifiedConfig() {
    return writeFile("statistics.json", R"({"statistics": [
        {"name": "TarmishWeeklyLeaderBoard", "aggregation": "max", "reset": "weekly", "runs": "verified"},
        {"name": "TestTotal", "aggregation": "sum", "reset": "never"}]})");
}

// A run that ends by itself (the vehicle leaves the track), its tutorial finished at once; a boost
// early on, so that taking that one event out changes how far it gets.
const char* const runScript = "at 0 click TutorialCompleteButton\nat 30 key space\n";

class RunsTest : public ServerTest {
protected:
    void SetUp() override {
        config = verifiedConfig();
        ServerTest::SetUp();
    }
    void startWith(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--ads-config", adsConfig.string()});
        start(extra);
    }
    GameRun play(const std::string& device, const std::string& serverUrl, int frames,
                 const std::string& script, int scene = 1) {
        return runGame({"--headless", "--data-dir", (home / device).string(), "--device-id", device,
                        "--server", serverUrl, "--scene", std::to_string(scene), "--frames",
                        std::to_string(frames), "--script", writeFile("script.txt", script).string()});
    }
    GameRun drive(const std::string& device) { return play(device, server->url(), 1500, runScript); }
    // The game's queue of posts, as its dump shows the store.
    static json queue(const GameRun& run) {
        const json& s = run.state["settings"];
        if (!s.contains("queuedRuns")) return json::array();
        return json::parse(s["queuedRuns"]["value"].get<std::string>());
    }
    // A run driven with no back-end: it stays queued, and its post is returned.
    json offlineRun(const std::string& device, const std::string& script = runScript) {
        const GameRun run = play(device, "http://127.0.0.1:9", 1500, script);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const json q = queue(run);
        EXPECT_EQ(q.size(), 1u);
        return q.empty() ? json() : q[0];
    }
    json boardValues(const std::string& ticket) {
        json values = json::array();
        const Reply board = api->board(ticket);
        EXPECT_EQ(board.status, 200) << board.body;
        for (const json& e : board.body["entries"]) values.push_back({e["playerId"], e["value"]});
        return values;
    }
    std::filesystem::path home = freshDir("players");
    std::filesystem::path adsConfig = adsConfigFile({.interstitialFills = false});
};

TEST_P(RunsTest, AnHonestRunIsReplayedToItsDistanceAndRanked) {
    startWith();
    const GameRun run = drive("alice");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.state["run"]["leaderboardShown"].get<bool>());
    const int distance = run.state["settings"]["distance"]["value"];
    ASSERT_GT(distance, 0);
    const std::string alice = run.state["online"]["playerId"];
    // The end panel shows the run as it did when it posted the number itself.
    EXPECT_EQ(
        run.state["online"]["rows"],
        (json::array(
            {{{"rank", "1"}, {"name", alice}, {"distance", std::to_string(distance)}, {"own", true}}})));
    EXPECT_EQ(queue(run), json::array()) << "an answered post leaves the queue";
    const std::string ticket = ticketOf(api->login("reader"));
    EXPECT_EQ(boardValues(ticket), (json::array({{alice, distance}})));
    EXPECT_EQ(rows("SELECT player_id, status, distance, error FROM runs"),
              alice + "|verified|" + std::to_string(distance) + "||\n");
    EXPECT_NE(server->errors().find("runs: checked by"), std::string::npos) << server->errors();
}

TEST_P(RunsTest, EveryDishonestPostIsRefusedWithItsCodeAndTheBoardStaysAsItWas) {
    startWith();
    const json honest = offlineRun("alice");
    ASSERT_TRUE(honest.is_object());
    const std::string alice = ticketOf(api->login("alice"));
    const std::string bob = ticketOf(api->login("bob"));
    ASSERT_FALSE(alice.empty());
    // One event taken out of the recording: the press that closed the tutorial, which then keeps the
    // run in slow motion. (The boost would not do: boosted or not, this run ends at the same gate,
    // and the distance counts the track covered.)
    std::string error;
    const auto bytes = base64Decode(honest["recording"].get<std::string>());
    ASSERT_TRUE(bytes);
    auto tape = decodeRunTape(*bytes, 100000, 1 << 20, error);
    ASSERT_TRUE(tape) << error;
    const std::string gotIt = "at 0 click TutorialCompleteButton\n";
    ASSERT_NE(tape->events.find(gotIt), std::string::npos) << tape->events;
    tape->events.erase(tape->events.find(gotIt), gotIt.size());
    json edited = honest;
    edited["recording"] = base64Encode(encodeRunTape(*tape));
    edited["runKey"] = "e1";
    json more = honest;
    more["distance"] = honest["distance"].get<int>() + 1;
    more["runKey"] = "e2";
    json otherSeed = honest;
    std::string seed = honest["seed"];
    seed[5] = seed[5] == '0' ? '1' : '0';
    otherSeed["seed"] = seed;
    otherSeed["runKey"] = "e3";
    json tooLong = honest;
    tooLong["frames"] = 54'001;
    tooLong["runKey"] = "e4";
    json otherWeek = honest;
    otherWeek["startedAt"] = "2020-01-06T00:00:00Z";
    otherWeek["runKey"] = "e5";

    const json before = boardValues(alice);
    struct Case {
        const char* what;
        json post;
        std::string ticket;
        int status;
        std::string code;  // the refusal's code, or the refused run's error
    };
    const Case cases[] = {
        {"claims more than its replay reaches", more, alice, 200, "distance_mismatch"},
        {"a recording edited by one event", edited, alice, 200, "distance_mismatch"},
        {"the recording of another seed", otherSeed, alice, 200, "distance_mismatch"},
        {"another player's run posted again", honest, bob, 409, "run_replayed"},
        {"a run longer than a run may be", tooLong, alice, 413, "recording_too_large"},
        {"a run of a week whose board has closed", otherWeek, alice, 422, "week_closed"},
    };
    // The honest one first, from its own player: bob's copy of it is then a replay.
    const Reply first = api->post("/v1/runs", honest, alice);
    ASSERT_EQ(first.status, 200);
    ASSERT_EQ(first.body["status"], "verified") << first.body;
    const json ranked = boardValues(alice);
    ASSERT_EQ(ranked.size(), before.size() + 1);
    for (const Case& c : cases) {
        const Reply r = api->post("/v1/runs", c.post, c.ticket);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.body["status"], "refused") << c.what << ": " << r.body;
            EXPECT_EQ(r.body["error"], c.code) << c.what;
            // The refusal is kept and can be read again.
            EXPECT_EQ(api->get("/v1/runs/" + r.body["runId"].get<std::string>(), c.ticket).body["error"],
                      c.code);
        } else {
            EXPECT_EQ(r.code(), c.code) << c.what;
        }
        EXPECT_EQ(boardValues(alice), ranked) << c.what;
    }
    const Reply statistic = api->postValue(alice, 999999);
    EXPECT_EQ(statistic.status, 403);
    EXPECT_EQ(statistic.code(), "verified_runs_only");
    EXPECT_EQ(boardValues(alice), ranked);
    EXPECT_NE(server->errors().find("and its replay reaches"), std::string::npos)
        << "a refused claim is logged";
    // Another player's run is none of bob's business.
    EXPECT_EQ(api->get("/v1/runs/" + first.body["runId"].get<std::string>(), bob).code(), "run_not_found");
}

// The first run of an installation shows an advertisement after its first crash; its end revives
// the vehicle, and the game stood still while it was up. The recording keeps both, and the replay,
// which shows no advertisement, plays them out the same.
TEST_P(RunsTest, ARunRevivedByAnAdvertisementIsReplayedToItsDistance) {
    adsConfig = adsConfigFile({.interstitialFills = true});
    startWith();
    std::string script = runScript;
    // The advertisement's close button, whenever it comes (clicks before it have nothing to press).
    for (int f = 850; f < 1400; f += 10) script += "at " + std::to_string(f) + " click AdCloseButton\n";
    const GameRun run = play("alice", server->url(), 5000, script);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.state["run"]["leaderboardShown"].get<bool>());
    const int distance = run.state["settings"]["distance"]["value"];
    EXPECT_EQ(rows("SELECT status, distance, error FROM runs"),
              "verified|" + std::to_string(distance) + "||\n");
    const std::string log = run.err;
    EXPECT_NE(log.find("OnAdsShowComplete"), std::string::npos) << "an advertisement was shown and ended";
}

// A run paused by the game itself (a window that lost the focus) and resumed with Esc: the
// recording keeps the pause, which no input gave, so the replay's Esc resumes as the player's did.
TEST_P(RunsTest, ARunPausedByTheGameAndResumedIsReplayedToItsDistance) {
    startWith();
    const GameRun run =
        play("alice", server->url(), 2000, std::string(runScript) + "at 200 pause\nat 320 key escape\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.state["run"]["leaderboardShown"].get<bool>());
    const int distance = run.state["settings"]["distance"]["value"];
    EXPECT_EQ(rows("SELECT status, distance, error FROM runs"),
              "verified|" + std::to_string(distance) + "||\n");
}

TEST_P(RunsTest, ARunOfAVersionWithoutItsSimulationWaitsVisiblyAsSuch) {
    startWith();
    json run = offlineRun("alice");
    run["version"] = "0.9.0";
    const std::string ticket = ticketOf(api->login("alice"));
    const Reply r = api->post("/v1/runs", run, ticket);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["status"], "waiting");
    EXPECT_EQ(api->get("/v1/runs/" + r.body["runId"].get<std::string>(), ticket).body["status"], "waiting");
    EXPECT_EQ(boardValues(ticket), json::array());
}

TEST_P(RunsTest, TheEndPanelShowsARunStillBeingCheckedInItsPlaceMarked) {
    // A server that checks no runs itself: every run waits for a worker elsewhere.
    startWith({"--verifier", "none"});
    const std::string ticket = ticketOf(api->login("reader"));
    const GameRun run = drive("alice");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const int distance = run.state["settings"]["distance"]["value"];
    const std::string alice = run.state["online"]["playerId"];
    EXPECT_EQ(run.state["online"]["rows"],
              (json::array({{{"rank", "1"},
                             {"name", alice},
                             {"distance", std::to_string(distance) + " (CHECKING)"},
                             {"own", true},
                             {"checking", true}}})));
    EXPECT_EQ(boardValues(ticket), json::array()) << "the board itself counts no unchecked run";
    EXPECT_EQ(queue(run), json::array()) << "the server holds the run: it is not posted again";
}

TEST_P(RunsTest, ARunDrivenOfflineReachesTheBoardOnceTheServerAnswers) {
    startWith();
    const json queued = offlineRun("alice");
    ASSERT_TRUE(queued.is_object());
    // The next start, with the back-end there: the menu logs in and the queue goes.
    const GameRun later = play("alice", server->url(), 30, "", 0);
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(queue(later), json::array());
    const std::string ticket = ticketOf(api->login("reader"));
    const json board = boardValues(ticket);
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0][1], queued["distance"]);
    // Another start posts nothing more.
    play("alice", server->url(), 30, "", 0);
    EXPECT_EQ(boardValues(ticket), board);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM runs"), "1|\n");
}

TEST_P(RunsTest, AGameKilledWhilePostingNeitherLosesNorDoublesItsRun) {
    startWith();
    // The game drives and posts; it is killed as soon as the server holds the run, while the post
    // waits for the run's check.
    const std::string data = (home / "alice").string();
    const std::string script = writeFile("script.txt", runScript).string();
    const pid_t game = fork();
    if (game == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        execl(KORVELA_BINARY, KORVELA_BINARY, "--headless", "--data-dir", data.c_str(), "--device-id",
              "alice", "--server", server->url().c_str(), "--scene", "1", "--frames", "1500", "--script",
              script.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(game, 0);
    bool posted = false;
    for (int i = 0; i < 20000 && !posted; ++i) {
        posted = rows("SELECT COUNT(*) FROM runs") == "1|\n";
        if (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(game, SIGKILL);
    int status = 0;
    waitpid(game, &status, 0);
    ASSERT_TRUE(posted) << "the game never posted its run";
    // Started again, the game posts what its queue still holds; the server knows the run.
    const GameRun again = play("alice", server->url(), 30, "", 0);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(queue(again), json::array());
    EXPECT_EQ(rows("SELECT COUNT(*), MIN(status) FROM runs"), "1|verified|\n");
    const std::string ticket = ticketOf(api->login("reader"));
    EXPECT_EQ(boardValues(ticket).size(), 1u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM statistic_updates"), "1|\n") << "counted once";
}

INSTANTIATE_TEST_SUITE_P(Stores, RunsTest, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// Several processes on one PostgreSQL database: their workers share one queue, and each run is
// checked and counted once.
TEST(PostgresRuns, WorkersOfSeveralProcessesCheckEachRunOnce) {
    if (!sharedPostgres().ok()) GTEST_SKIP() << "PostgreSQL cannot run here: " << sharedPostgres().error();
    const std::string database = sharedPostgres().createDatabase();
    std::vector<std::string> args = {"--postgres",   database,
                                     "--config",     verifiedConfig().string(),
                                     "--ads-config", adsConfigFile({.interstitialFills = false}).string()};
    for (const std::string& a : idKeyArgs()) args.push_back(a);
    // The first takes posts and checks none; the other two only check.
    std::vector<std::string> front = args, worker = args;
    front.insert(front.end(), {"--verifier", "none"});
    worker.insert(worker.end(), {"--verify-workers", "2"});
    ServerProcess posts({}, front), one({}, worker), two({}, worker);
    ASSERT_TRUE(posts.ok() && one.ok() && two.ok()) << posts.errors() << one.errors() << two.errors();
    const GameRun driven = runGame({"--headless", "--data-dir", freshDir("player").string(), "--device-id",
                                    "alice", "--server", "http://127.0.0.1:9", "--scene", "1", "--frames",
                                    "1500", "--script", writeFile("script.txt", runScript).string()});
    const json run = json::parse(driven.state["settings"]["queuedRuns"]["value"].get<std::string>()).at(0);
    ApiClient api(posts.port());
    const std::string ticket = ticketOf(api.login("alice"));
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        json again = run;
        again["runKey"] = "c" + std::to_string(i);  // the same player's run under keys of its own
        const Reply r = api.post("/v1/runs", again, ticket);
        ASSERT_EQ(r.status, 200) << r.body;
        ids.push_back(r.body["runId"]);
    }
    int verified = 0;
    for (int round = 0; round < 600 && verified < 8; ++round) {
        verified = 0;
        for (const std::string& id : ids)
            verified += api.get("/v1/runs/" + id, ticket).body["status"] == "verified";
        if (verified < 8) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(verified, 8);
    const auto counted = sharedPostgres().query(database, "SELECT COUNT(*) FROM statistic_updates");
    EXPECT_EQ(counted.at(0).at(0), "8") << "each run counted once";
    const auto board = api.board(ticket).body["entries"];
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0]["value"], run["distance"]);
}

}  // namespace
}  // namespace kv::test
