// Two players on one machine against a real back-end, played through the real game binary.
#include <gtest/gtest.h>

#include "online/leaderboard.h"
#include "support/ads_fixture.h"
#include "support/run_game.h"
#include "support/server_process.h"

namespace kv::test {
namespace {

using nlohmann::json;

class OnlineScenarioTest : public ::testing::Test {
protected:
    GameRun play(const std::string& device, const std::vector<std::string>& more,
                 const std::string& script = {}) {
        std::vector<std::string> args = {"--headless",  "--data-dir", (home / device).string(),
                                         "--device-id", device,       "--server",
                                         server.url()};
        args.insert(args.end(), more.begin(), more.end());
        if (!script.empty()) {
            args.push_back("--script");
            args.push_back(writeFile("script.txt", script).string());
        }
        return runGame(args);
    }
    // A run that ends by itself (the vehicle leaves the track) and reaches the end panel; the run's
    // tutorial is finished first, so it plays at normal speed. Two players' runs on one seed with
    // one script are the same recording, which the back-end takes for a replay of the first: each
    // player drives a seed of their own.
    GameRun run(const std::string& device, const std::string& seed = "0") {
        return play(device, {"--scene", "1", "--frames", "4000", "--seed", seed},
                    "at 0 click TutorialCompleteButton\n");
    }
    GameRun setName(const std::string& device, const std::string& name) {
        return play(device, {"--frames", "20"},
                    "at 2 click NameButton\nat 4 click NameInput\nat 5 text " + name + "\nat 6 key enter\n");
    }

    std::filesystem::path home = freshDir("players");
    // No interstitial fills, so a run's first crash is not held up by an advertisement.
    ServerProcess server{freshDir("scenario-server"),
                         {"--ads-config", adsConfigFile({.interstitialFills = false}).string()}};
};

TEST_F(OnlineScenarioTest, TwoPlayersShareOneBoardWithTheirNamesAndOwnRows) {
    ASSERT_TRUE(server.ok());
    const GameRun aliceRun = run("alice");
    ASSERT_EQ(aliceRun.exitCode, 0) << aliceRun.err;
    ASSERT_TRUE(aliceRun.state["run"]["leaderboardShown"].get<bool>());
    const std::string alice = aliceRun.state["online"]["playerId"];
    const int aliceDistance = aliceRun.state["settings"]["distance"]["value"];
    EXPECT_EQ(
        aliceRun.state["online"]["rows"],
        (json::array(
            {{{"rank", "1"}, {"name", alice}, {"distance", std::to_string(aliceDistance)}, {"own", true}}})));
    EXPECT_EQ(aliceRun.state["online"]["pendingRequests"], 0);

    EXPECT_EQ(setName("alice", "Zoë Ådne").state["online"]["userID"], "Zoë Ådne");
    const GameRun taken = setName("bob", "ZOË ÅDNE");
    EXPECT_NE(taken.err.find("Error while looging in/creating account"), std::string::npos);
    EXPECT_NE(taken.state["online"]["userID"], "ZOË ÅDNE");
    EXPECT_EQ(setName("bob", "Bob").state["online"]["userID"], "Bob");

    const GameRun bobRun = run("bob", "1");
    const int bobDistance = bobRun.state["settings"]["distance"]["value"];
    const std::string bob = bobRun.state["online"]["playerId"];
    EXPECT_NE(bob, alice);
    // Bob looks at the board from the menu: nothing is posted, the same order for everyone.
    const GameRun look = play("bob", {"--frames", "10"}, "at 2 click LeaderboardButton\n");
    const json& rows = look.state["online"]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    const bool bobFirst = bobDistance > aliceDistance;
    EXPECT_EQ(rows[bobFirst ? 0 : 1]["name"], "Bob");
    EXPECT_TRUE(rows[bobFirst ? 0 : 1]["own"].get<bool>());
    EXPECT_EQ(rows[bobFirst ? 1 : 0]["name"], "Zoë Ådne");
    EXPECT_FALSE(rows[bobFirst ? 1 : 0]["own"].get<bool>());
    EXPECT_EQ(rows[0]["rank"], "1");
    EXPECT_EQ(look.state["settings"]["distance"]["value"], bobDistance);
    EXPECT_EQ(look.state["online"]["boardStatus"], "") << "rows shown, nothing over them";
}

TEST_F(OnlineScenarioTest, WithNoServerTheGameLogsAndPlaysOn) {
    server.stop();
    const GameRun r = run("loner");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.state["run"]["leaderboardShown"].get<bool>());
    EXPECT_TRUE(r.state["online"]["rows"].empty());
    EXPECT_GT(r.state["settings"]["distance"]["value"].get<int>(), 0);
    EXPECT_NE(r.err.find("Error while looging in/creating account"), std::string::npos);
    EXPECT_EQ(r.err.find("Successfull"), std::string::npos);
    // Neither the end panel nor the menu's board is left an empty frame.
    EXPECT_EQ(r.state["online"]["boardStatus"], LeaderBoardController::offlineText);
    const GameRun look = play("loner", {"--frames", "10"}, "at 2 click LeaderboardButton\n");
    EXPECT_TRUE(look.state["online"]["rows"].empty());
    EXPECT_EQ(look.state["online"]["boardStatus"], LeaderBoardController::offlineText);
}

TEST_F(OnlineScenarioTest, TheBoardSaysSoWhileItIsOnItsWayAndWhenNoOneHasRunYet) {
    ASSERT_TRUE(server.ok());
    // Opened on the frame the game ends: the answer has not been taken in yet.
    const GameRun waiting = play("first", {"--frames", "3"}, "at 2 click LeaderboardButton\n");
    EXPECT_EQ(waiting.state["online"]["boardStatus"], LeaderBoardController::loadingText);
    const GameRun empty = play("first", {"--frames", "12"}, "at 2 click LeaderboardButton\n");
    EXPECT_TRUE(empty.state["online"]["rows"].empty());
    EXPECT_EQ(empty.state["online"]["boardStatus"], LeaderBoardController::emptyText);
}

}  // namespace
}  // namespace kv::test
