// The back-end client against a real korvela-server on loopback.
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/backend/backend.h"
#include "platform/backend/device_id.h"
#include "support/hostile_server.h"
#include "support/net_wait.h"
#include "support/run_game.h"
#include "support/server_process.h"

namespace kv::test {
namespace {

// Drives the back-end client through its callbacks, first against a real server process and then
// against a scripted HTTP server whose login and board answers are malformed. A test starts one or
// more calls, and settleRequests() lets them end before the results captured by reference are
// read. The client behind backend() is shared by the tests, so each fixture points it at its own
// server in SetUp and configures it with defaults again in TearDown. The device id test at the end
// needs no server.
constexpr const char* weekly = "TarmishWeeklyLeaderBoard";

// gtest builds a new fixture object for each test, so each test starts its own server process and
// may kill it without harm to the others.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server.ok());
        backend().configure({server.url(), 2.0f});
    }
    void TearDown() override { backend().configure({}); }

    // Logs in as `customId` and returns the player id ("" on failure).
    std::string login(const std::string& customId, std::optional<LoginResult>* result = nullptr) {
        // Only the success callback writes this, and the error callback is null, so a refused
        // login shows up solely as an unchanged id.
        std::string id;
        backend().loginWithCustomId(
            {customId, true, true}, owner,
            [&](const LoginResult& r) {
                id = r.playerId;
                if (result) *result = r;
            },
            nullptr);
        // The callback holds references to id and result, so it has to run before this function
        // returns.
        settleRequests();
        return id;
    }
    // Hands its own error callback to `call`, which starts one request with it. The result has no
    // value when the request ended without an error.
    std::optional<BackendError> errorOf(const std::function<void(ErrorCallback)>& call) {
        std::optional<BackendError> error;
        call([&](const BackendError& e) { error = e; });
        settleRequests();
        return error;
    }

    ServerProcess server{freshDir("backend"), {"--config", trustingConfig().string()}};
    // Passed as the owner of the calls. It lives as long as the fixture; callbacks of an owner
    // that is already gone are dropped, as TheLoginOutlivesTheComponentThatAskedForIt checks.
    Object owner;
};

TEST_F(BackendTest, EveryCallButLoginIsRefusedAtOnceWithoutALogin) {
    // The refusals below mean something only if no login is left over from an earlier test in the
    // same process.
    ASSERT_FALSE(backend().loggedIn());
    std::vector<BackendError> errors;
    auto onError = [&](const BackendError& e) { errors.push_back(e); };
    backend().updateUserTitleDisplayName({"Name"}, owner, nullptr, onError);
    backend().updatePlayerStatistics({{{weekly, 5}}}, owner, nullptr, onError);
    backend().getLeaderboard({weekly, 0, 10}, owner, nullptr, onError);
    backend().getLeaderboardAroundPlayer({weekly, 10}, owner, nullptr, onError);
    EXPECT_TRUE(errors.empty()) << "refusals come from poll(), like every callback";
    webClient().poll();  // no waiting: nothing went to the network
    ASSERT_EQ(errors.size(), 4u);
    for (const BackendError& e : errors) EXPECT_EQ(e.error, "not_logged_in");
}

TEST_F(BackendTest, LoginNameStatisticsAndBoardsRoundTrip) {
    std::optional<LoginResult> first;
    const std::string id = login("device-1", &first);
    // An id also proves that the success callback ran and filled `first`, which is dereferenced
    // from here on.
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(first->newlyCreated);
    ASSERT_TRUE(first->profile);
    EXPECT_FALSE(first->profile->displayName);
    // The same custom id leads back to the same player instead of making a second one.
    EXPECT_EQ(login("device-1"), id);
    EXPECT_TRUE(backend().loggedIn());

    std::string stored;
    backend().updateUserTitleDisplayName(
        {"Jürgen"}, owner, [&](const UpdateDisplayNameResult& r) { stored = r.displayName; }, nullptr);
    bool posted = false;
    backend().updatePlayerStatistics(
        {{{weekly, 812}}}, owner, [&](const UpdatePlayerStatisticsResult&) { posted = true; }, nullptr);
    // One wait covers both the name and the score; the boards are asked for only afterwards, so
    // they must show both.
    settleRequests();
    EXPECT_EQ(stored, "Jürgen");
    EXPECT_TRUE(posted);

    std::optional<LeaderboardResult> top, around;
    backend().getLeaderboard(
        {weekly, 0, 10}, owner, [&](const LeaderboardResult& r) { top = r; }, nullptr);
    backend().getLeaderboardAroundPlayer(
        {weekly, 10}, owner, [&](const LeaderboardResult& r) { around = r; }, nullptr);
    settleRequests();
    // Both must have arrived before either is dereferenced.
    ASSERT_TRUE(top && around);
    ASSERT_EQ(top->leaderboard.size(), 1u);
    // Positions count from 0, so the only player on the board is at 0, not 1.
    EXPECT_EQ(top->leaderboard[0].position, 0);
    EXPECT_EQ(top->leaderboard[0].playerId, id);
    EXPECT_EQ(top->leaderboard[0].displayName, "Jürgen");
    EXPECT_EQ(top->leaderboard[0].statValue, 812);
    EXPECT_FALSE(top->nextReset.empty());
    EXPECT_EQ(around->leaderboard.size(), 1u);
}

TEST_F(BackendTest, RefusalsArriveAsTheBackEndsErrors) {
    login("holder");
    backend().updateUserTitleDisplayName({"Shared"}, owner, nullptr, nullptr);
    settleRequests();
    // Replaces the login of "holder", so the next name request comes from a different player.
    login("other");
    // "SHARED" differs from the held "Shared" only in case and is still refused as taken: names
    // are compared without regard to case.
    auto taken = errorOf(
        [&](ErrorCallback e) { backend().updateUserTitleDisplayName({"SHARED"}, owner, nullptr, e); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->httpStatus, 409);
    EXPECT_EQ(taken->error, "name_taken");
    auto padded = errorOf(
        [&](ErrorCallback e) { backend().updateUserTitleDisplayName({" padded "}, owner, nullptr, e); });
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->error, "invalid_display_name");
    // An unknown account without createAccount is an error, and the old login stays.
    auto unknown = errorOf([&](ErrorCallback e) {
        backend().loginWithCustomId({"stranger", false, false}, owner, nullptr, e);
    });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->httpStatus, 404);
    EXPECT_TRUE(backend().loggedIn());
}

TEST_F(BackendTest, TheLoginOutlivesTheComponentThatAskedForIt) {
    int calls = 0;
    {
        // Destroyed at the closing brace, before settleRequests() delivers the answer.
        Object shortLived;
        backend().loginWithCustomId(
            {"quick", true, false}, shortLived, [&](const LoginResult&) { ++calls; },
            [&](const BackendError&) { ++calls; });
    }
    settleRequests();
    // Neither callback may run, since both belong to the destroyed owner, yet the client itself
    // still takes in the ticket.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(backend().loggedIn());
}

TEST_F(BackendTest, AServerKilledWithRequestsInFlightEndsEachOnceAndLaterOnesFail) {
    login("survivor");
    // Whether the answers already sat in the socket when the server died is a race; either way
    // each request ends exactly once.
    int ended = 0;
    // Started without settling, so that the kill comes before any callback has been delivered.
    for (int i = 0; i < 4; ++i)
        backend().getLeaderboard(
            {weekly, 0, 10}, owner, [&](const LeaderboardResult&) { ++ended; },
            [&](const BackendError&) { ++ended; });
    server.kill();
    settleRequests();
    // Success and error add to the same counter: a lost request would leave it below 4, one that
    // ended twice would push it above.
    EXPECT_EQ(ended, 4);
    auto after = errorOf([&](ErrorCallback e) {
        backend().getLeaderboard({weekly, 0, 10}, owner, nullptr, e);
    });
    ASSERT_TRUE(after);
    // Status 0 means that no HTTP answer came at all, unlike the 409 and 404 of a server that
    // refuses.
    EXPECT_EQ(after->httpStatus, 0);
    EXPECT_EQ(after->error, "network_error");
}

// A back-end that answers the login with whatever ticket the case gives, and a board whose figures
// are not whole numbers.
class HostileBackendTest : public ::testing::Test {
protected:
    void SetUp() override { backend().configure({server.url(), 2.0f}); }
    void TearDown() override { backend().configure({}); }

    void answerLoginWith(const nlohmann::json& ticket) {
        // The test's thread writes the answer while the server's handler reads it on another
        // thread.
        std::lock_guard<std::mutex> lock(mutex);
        loginAnswer =
            nlohmann::json{{"playerId", "P1"}, {"sessionTicket", ticket}, {"newlyCreated", false}}.dump();
    }

    // The mutex and the answer are declared before the server because its handler uses them:
    // members are destroyed in reverse order, so the server goes first.
    std::mutex mutex;
    std::string loginAnswer;
    HostileServer server{[this](httplib::Server& s) {
        s.Post("/v1/login/custom-id", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            res.set_content(loginAnswer, "application/json");
        });
        s.Get("/v1/leaderboard", [](const httplib::Request&, httplib::Response& res) {
            // Valid JSON that parses without trouble; 1e300 fits a double but no int, and 0.5 is
            // not whole, so the refusal has to come from the client's own check of the figures.
            res.set_content(
                R"({"entries": [{"position": 1e300, "playerId": "P1", "value": -1e300}], "version": 0.5})",
                "application/json");
        });
    }};
    Object owner;
};

TEST_F(HostileBackendTest, OnlyATicketOfTheBackEndsFormIsKeptAndSent) {
    // 64 lowercase hex digits, the accepted form, so that the cases built from it are each wrong
    // in one respect only.
    const std::string good(64, 'a');
    struct Case {
        const char* name;
        nlohmann::json ticket;
        bool kept;
    } cases[] = {
        {"a header written after it", good + "\r\nX-Injected: yes", false},
        {"a line feed alone", good.substr(0, 63) + "\n", false},
        {"one digit short", good.substr(0, 63), false},
        {"one digit long", good + "0", false},
        {"capital hex", std::string(64, 'A'), false},
        {"not hex", std::string(64, 'g'), false},
        {"empty", "", false},
        {"a number", 5, false},
        {"the back-end's form", "0123456789abcdef" + std::string(48, 'f'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Configures the client anew for each case, so that the login state checked below comes
        // from this case's ticket.
        backend().configure({server.url(), 2.0f});
        answerLoginWith(c.ticket);
        std::optional<BackendError> loginError;
        backend().loginWithCustomId({"device", true, false}, owner, nullptr,
                                    [&](const BackendError& e) { loginError = e; });
        settleRequests();
        EXPECT_EQ(backend().loggedIn(), c.kept);
        // Exactly one outcome per case: a kept ticket without an error, or an error without a
        // login.
        EXPECT_EQ(loginError.has_value(), !c.kept);
        if (loginError) {
            EXPECT_EQ(loginError->error, "bad_response");
        }
        // Counted after the login has settled, so that whatever is added from here on is the board
        // request.
        const std::size_t before = server.requests().size();
        std::optional<BackendError> boardError;
        backend().getLeaderboard({weekly, 0, 10}, owner, nullptr,
                                 [&](const BackendError& e) { boardError = e; });
        settleRequests();
        const std::vector<httplib::Headers> seen = server.requests();
        if (!c.kept) {
            // The count has not moved, so the client refused the board call by itself.
            EXPECT_EQ(seen.size(), before) << "a board request went out without a login";
            continue;
        }
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().count("X-Injected"), 0u);
        auto auth = seen.back().find("Authorization");
        ASSERT_NE(auth, seen.back().end());
        // Only the kept case gets this far. Its ticket is a string, while get<std::string>() would
        // throw on the numeric case.
        EXPECT_EQ(auth->second, "Bearer " + c.ticket.get<std::string>());
        // The board's figures are beyond int and fractions: an error, not a cast.
        ASSERT_TRUE(boardError);
        EXPECT_EQ(boardError->error, "bad_response");
    }
}

TEST(DeviceId, IsStableHexAndNotTheRawMachineId) {
    const std::string id = deviceUniqueIdentifier();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(deviceUniqueIdentifier(), id);
    std::ifstream machine("/etc/machine-id");
    std::string raw;
    // Where the file is missing or unreadable the extraction fails, and the comparison is skipped
    // rather than failed.
    if (machine >> raw) {
        EXPECT_NE(raw, id);
    }
    setDeviceIdOverride("player-two");
    // An override comes back exactly as set, without being turned into 32 hex digits.
    EXPECT_EQ(deviceUniqueIdentifier(), "player-two");
    setDeviceIdOverride("");
    EXPECT_EQ(deviceUniqueIdentifier(), id);
}

}  // namespace
}  // namespace kv::test
