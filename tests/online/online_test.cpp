// The device login, the name panel and the leaderboard panel against a real back-end.
#include <sqlite3.h>

#include <climits>

#include "online/backend_login.h"
#include "online/leaderboard.h"
#include "online/online_ids.h"
#include "online/player_name_change.h"
#include "online_fixture.h"
#include "platform/ui/text_input.h"
#include "run/level_speed.h"
#include "scenes/online_screens.h"

namespace kv::test {
namespace {

// One board row reduced to what a player can see: the three label texts and whether it is
// highlighted as their own. The member-wise equality lets a whole board be compared with a literal
// list, order included.
struct Row {
    std::string rank, name, distance;
    bool own;
    bool operator==(const Row&) const = default;
};
// GoogleTest picks this up when a comparison of rows fails, so the message shows readable rows
// instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Row& r) {
    return o << "{" << r.rank << " " << r.name << " " << r.distance << (r.own ? " own" : "") << "}";
}

// Reads the board back from the row objects the controller holds, in the order it holds them.
// Ownership is not stored on a row as a flag here: it is inferred from the background colour being
// exactly ownRowColor, so a change of that tint on the row shows up as own == false.
std::vector<Row> rowsOf(const LeaderBoardController& board) {
    std::vector<Row> rows;
    for (const Ref<GameObject>& o : board.tempDataToBeDeleted) {
        auto* e = o->getComponent<LeaderBoardEntryUI>();
        rows.push_back({e->_rank->text, e->_name->text, e->_distance->text,
                        o->getComponent<Image>()->color == LeaderBoardController::ownRowColor});
    }
    return rows;
}

// Rows on screen: clones that are not on their way out.
int liveRows(Scene& scene) {
    int n = 0;
    // Counts by searching the scene rather than the controller's list, so a row the controller has
    // lost track of but left on screen is still noticed. Inactive objects are left out of the
    // search.
    for (LeaderBoardEntryUI* e : scene.findComponents<LeaderBoardEntryUI>(false))
        n += !e->gameObject().destroying();
    return n;
}

// Counts the stored updates in the back-end's own database, opened read-only beside the running
// server. The count covers the posts of other players too, so a test must add those it made
// through the API. A query that gives no row returns -1, which cannot be mistaken for "nothing was
// posted".
int postsStored(const std::filesystem::path& dataDir) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dataDir / "korvela-server.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM statistic_updates", -1, &s, nullptr);
    const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

class LeaderboardTest : public OnlineTest {
protected:
    // A login object and an inactive end panel; with `tracker`, its distance reads `covered`.
    void build(bool tracker, float covered = 812.7f) {
        load([&](Scene& s) {
            addBackendLogin(s);
            GameObject& panel = s.createObject("LeaderboardCanvas");
            // Switched off before the controller is added, so that the panel's work on being
            // enabled waits for showBoard(), after the login has had its frames.
            panel.setActive(false);
            board = &panel.addComponent<LeaderBoardController>();
            addBoardRows(s, panel, *board, {0.0f, 0.0f});
            // Without a tracker the controller's distance stays unset, which is the form of the
            // panel that shows the board and posts nothing.
            if (tracker) {
                Distance& d = s.createObject("Distance").addComponent<Distance>();
                d.distanceCovered = covered;
                board->distance = d;
                board->runDistanceText = s.createObject("runDistance").addComponent<TextLabel>();
            }
        });
    }
    // Enabling the panel is what starts the post and the fetch, so a test that wants a second
    // round must deactivate it first. The default of 12 frames leaves room for requests that start
    // only after an earlier answer has been delivered.
    void showBoard(int frameCount = 12) {
        board->gameObject().setActive(true);
        netFrames(frameCount);
    }
    LeaderBoardController* board = nullptr;
};

TEST_F(LeaderboardTest, TheEndPanelPostsTheDistanceAsTheRunShowedItAndShowsTheBoardWithTheOwnRowOrange) {
    // The rivals' 900 and 10 lie on either side of the run's 813, so the own row has to land in
    // the middle and a wrong sort order shows.
    const std::string rival = otherPlayer("rival", 900, "Rival");
    const std::string quiet = otherPlayer("quiet", 10);
    build(true);
    netFrames(3);
    const std::string me = storedPlayerId.get();
    ASSERT_FALSE(me.empty());
    EXPECT_TRUE(log.contains("Successfull Login/Create account! " + me));
    showBoard();
    EXPECT_EQ(lifetimeDistance.get(), 813);
    EXPECT_EQ(board->runDistanceText->text, "813m");  // rounded, as the heads-up display shows it
    EXPECT_TRUE(log.contains("Successfull Leaderboard sent"));
    // Ranks from 1, names or ids, values without a unit; built twice, shown once.
    const std::vector<Row> expected = {
        {"1", "Rival", "900", false}, {"2", me, "813", true}, {"3", quiet, "10", false}};
    EXPECT_EQ(rowsOf(*board), expected);
    EXPECT_EQ(liveRows(engine.scene()), 3);
    EXPECT_NE(rival, me);
}

// A run the back-end is still checking takes its place among the rows, marked, and moves the rows
// below it down; a board that already holds as much for the player shows the board as it is.
TEST_F(LeaderboardTest, ARunStillBeingCheckedIsShownInItsPlaceMarked) {
    otherPlayer("top", 900, "Top");
    otherPlayer("low", 10, "Low");
    build(false);
    netFrames(3);
    const std::string me = storedPlayerId.get();
    ASSERT_FALSE(me.empty());
    // Logs in with the same id the fixture gives the device, so this value goes to the player's
    // own account and not to a third one.
    otherPlayer("test-device", 50);  // the player's own best so far, on the board
    struct Case {
        int checking;
        std::vector<Row> rows;
        std::string mark;  // the marked row's distance label; empty: none is marked
    } cases[] = {
        {400,
         {{"1", "Top", "900", false}, {"2", me, "400 (CHECKING)", true}, {"3", "Low", "10", false}},
         "400 (CHECKING)"},
        {950,
         {{"1", me, "950 (CHECKING)", true}, {"2", "Top", "900", false}, {"3", "Low", "10", false}},
         "950 (CHECKING)"},
        {5, {{"1", "Top", "900", false}, {"2", me, "50", true}, {"3", "Low", "10", false}}, ""},
        {50, {{"1", "Top", "900", false}, {"2", me, "50", true}, {"3", "Low", "10", false}}, ""},
    };
    // With 50 already on the board, 400 moves the own row between 900 and 10, and 950 moves it to
    // the top. 5 and 50 leave it alone: only a value strictly above the stored one is shown as
    // being checked.
    for (const Case& c : cases) {
        // Set before the panel is enabled again, since the rows are built from that enabling on.
        board->checkingDistance = c.checking;
        board->gameObject().setActive(false);
        showBoard();
        EXPECT_EQ(rowsOf(*board), c.rows) << c.checking;
        int marked = 0;
        // Rows of the previous case may still be in the scene waiting for destruction, and their
        // marks must not be counted for this one.
        for (LeaderBoardEntryUI* e : engine.scene().findComponents<LeaderBoardEntryUI>(false))
            if (!e->gameObject().destroying() && e->checking) {
                ++marked;
                EXPECT_EQ(e->_distance->text, c.mark);
            }
        EXPECT_EQ(marked, c.mark.empty() ? 0 : 1) << c.checking;
    }
}

TEST_F(LeaderboardTest, EnablingTwicePostsTwiceAndAddsTwice) {
    // Each enabling rounds 50.9 to 51 before adding it, so two give 102; cutting off the fraction
    // would give 100. Both posts are stored, yet the board keeps one row for the player.
    build(true, 50.9f);
    netFrames(3);
    showBoard();
    board->gameObject().setActive(false);
    showBoard();
    EXPECT_EQ(lifetimeDistance.get(), 102);
    EXPECT_EQ(postsStored(server.dataDir()), 2);
    EXPECT_EQ(liveRows(engine.scene()), 1);
}

TEST_F(LeaderboardTest, APanelWithoutATrackerOnlyShowsTheBoard) {
    otherPlayer("rival", 300);
    build(false);
    netFrames(3);
    showBoard();
    EXPECT_EQ(lifetimeDistance.get(), 0);
    EXPECT_EQ(postsStored(server.dataDir()), 1);  // the rival's only
    ASSERT_EQ(rowsOf(*board).size(), 1u);
    EXPECT_FALSE(rowsOf(*board)[0].own);
}

TEST_F(LeaderboardTest, WithoutALoginThereAreNoRowsButTheTotalStillGrows) {
    otherPlayer("rival", 300);
    // Stopped before the scene is built, so even the first login attempt fails. The lifetime total
    // is kept on the device and must grow without any answer.
    server.stop();  // the login fails: the probe and the login both find nobody
    build(true);
    netFrames(3);
    EXPECT_EQ(log.count("Error while looging in/creating account"), 1);
    EXPECT_FALSE(log.contains("Successfull Login"));
    showBoard();
    EXPECT_EQ(lifetimeDistance.get(), 813);
    EXPECT_TRUE(board->tempDataToBeDeleted.empty());
    EXPECT_EQ(log.count("Error while looging in/creating account"), 3);  // + around the player, + post
}

TEST_F(LeaderboardTest, AnEndlessRunPostsAtMostInt32AndTheTotalHoldsAtTheLimit) {
    // Five below the limit, so adding the run would overflow a 32-bit integer; the total has to
    // stop at 2147483647 instead of wrapping to a negative number.
    lifetimeDistance.set(INT32_MAX - 5);
    build(true, 3.0e9f);
    netFrames(3);
    showBoard();
    EXPECT_EQ(lifetimeDistance.get(), INT32_MAX);
    ASSERT_FALSE(board->tempDataToBeDeleted.empty());
    // The largest float below 2^31 is 2^31 - 128 = 2147483520. The distance is a float, so 3.0e9
    // is clamped to that value and not to INT32_MAX, which a float cannot hold exactly.
    EXPECT_EQ(rowsOf(*board)[0].distance, "2147483520");
}

TEST_F(LeaderboardTest, AnswersForADestroyedPanelAreDropped) {
    otherPlayer("rival", 300);
    build(true);
    netFrames(3);
    board->gameObject().setActive(true);
    // A plain frame() instead of netFrames(), which would wait for the answers. The check on
    // pendingCount() then proves that the scene is unloaded while requests are still open.
    frame();  // the requests are in flight
    EXPECT_GT(webClient().pendingCount(), 0u);
    engine.unloadScene();
    // The answers arrive first and are handed out by poll(), by which time the panel is gone. The
    // missing log line shows that its handler did not run.
    webClient().waitForAll();
    webClient().poll();
    EXPECT_EQ(webClient().pendingCount(), 0u);
    EXPECT_FALSE(log.contains("Successfull Leaderboard sent"));
}

// Offline when the menu started: the board's opening logs in again, and shows the board once the
// back-end answers, or says it could not be reached.
TEST_F(OnlineTest, TheMenuBoardOpenedAfterAFailedLoginLogsInAgain) {
    otherPlayer("rival", 300);
    for (const bool backOnline : {true, false}) {
        SCOPED_TRACE(backOnline ? "back online" : "still offline");
        engine.unloadScene();  // a fresh menu: a load over a scene waits for the next frame
        backend().configure({"http://127.0.0.1:1", 2.0f});
        Scene& s = load([](Scene& scene) {
            addBackendLogin(scene);
            addMenuOnlineScreens(scene);
        });
        netFrames(3);  // the probe and the login find nobody
        ASSERT_FALSE(backend().loggedIn());
        // The address changes only after the login has failed, so nothing but the click on the
        // board's button can bring the new login about.
        if (backOnline) backend().configure({server.url(), 2.0f});
        auto* board = s.findComponent<LeaderBoardController>();
        ASSERT_TRUE(board && board->statusText);
        ASSERT_TRUE(s.find("LeaderboardButton")->getComponent<Button>()->click());
        // One step sends requests and waits for their answers, but delivers them only at the next
        // poll(), so the board is caught while it is still loading.
        netFrames(1);
        if (backOnline) {
            EXPECT_EQ(board->statusText->text, LeaderBoardController::loadingText)
                << "the fetch refused before the new login is no reason to give up";
        }
        netFrames(6);
        EXPECT_EQ(backend().loggedIn(), backOnline);
        // The one row is the rival's: this player has logged in but has posted no distance.
        EXPECT_EQ(rowsOf(*board).size(), backOnline ? 1u : 0u);
        EXPECT_EQ(board->statusText->text, backOnline ? "" : LeaderBoardController::offlineText);
    }
}

class NamePanelTest : public OnlineTest {
protected:
    // No separate login object is added: the name panel logs the device in by itself. The label
    // starts as "Player" so a test can tell an untouched label from one filled with an id or a
    // name.
    void build() {
        load([&](Scene& s) {
            GameObject& panel = s.createObject("NamePanel");
            names = &panel.addComponent<PlayerNameChange>();
            names->userID = s.createObject("userID").addComponent<TextLabel>();
            names->userID->text = "Player";
            GameObject& field = s.createObject("NameInput");
            field.addComponent<Button>();
            input = &field.addComponent<TextInput>();
        });
    }
    // Calls the handler directly, without key presses. The first of the two frames waits for the
    // answer and the second delivers it.
    void submit(const std::string& text) {
        input->text = text;
        names->SubmitName(*input);
        netFrames(2);
    }
    PlayerNameChange* names = nullptr;
    TextInput* input = nullptr;
};

TEST_F(NamePanelTest, ShowsTheIdUntilANameIsSetThenTheNameAsTheBackEndHoldsIt) {
    build();
    netFrames(3);
    const std::string me = storedPlayerId.get();
    ASSERT_FALSE(me.empty());
    EXPECT_EQ(names->userID->text, me);
    EXPECT_TRUE(log.contains("Successfull Login/Create account!"));
    EXPECT_FALSE(log.contains("Successfull Login/Create account! "));  // no id on this line
    submit("Łukasz Öztürk");
    EXPECT_TRUE(log.contains("Updated Name Successfull"));
    EXPECT_EQ(names->userID->text, "Łukasz Öztürk");
}

TEST_F(NamePanelTest, ARefusedNameKeepsTheLabelAndLogsTheErrorLine) {
    otherPlayer("holder", 5, "Taken");
    build();
    netFrames(3);
    // An accepted name comes first, so the refusals below have something other than the id to
    // leave in place.
    submit("Ramona");
    // A name another player holds in different letter case, one with spaces around it, and an
    // empty one.
    for (const std::string& refused : {std::string("TAKEN"), std::string(" padded "), std::string("")}) {
        // Cleared for each name, or the error line of the first refusal would satisfy the check
        // for the later ones.
        log.clear();
        submit(refused);  // sent as typed; the back-end decides
        EXPECT_TRUE(log.contains("Error while looging in/creating account")) << "'" << refused << "'";
        EXPECT_EQ(names->userID->text, "Ramona");
    }
}

TEST_F(NamePanelTest, ASubmitBeforeAnyLoginIsRefusedAndChangesNothing) {
    server.stop();
    build();
    netFrames(3);
    EXPECT_EQ(names->userID->text, "Player");  // the editor's text
    submit("Somebody");
    // One line from the failed login and one from the refused submit.
    EXPECT_EQ(log.count("Error while looging in/creating account"), 2);
    EXPECT_EQ(names->userID->text, "Player");
}

TEST_F(OnlineTest, LaterLoginsOfTheDeviceFindTheSameAccount) {
    load([](Scene& s) { addBackendLogin(s); });
    netFrames(3);
    const std::string first = storedPlayerId.get();
    ASSERT_FALSE(first.empty());
    load([](Scene& s) { addBackendLogin(s); });  // the next launch
    netFrames(3);
    EXPECT_EQ(storedPlayerId.get(), first);
    // Two login lines with the same id prove that the second scene really logged in, and that the
    // id was not merely left in the settings by the first.
    EXPECT_EQ(log.count("Successfull Login/Create account! " + first), 2);
}

}  // namespace
}  // namespace kv::test
