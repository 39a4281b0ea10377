// Achievements in the real menu scene: what each row shows from the stored progress, claiming,
// shared claimed flags, the list's scrolling, and the validation of the data asset.
#include "rewards/achievements.h"

#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "platform/ui/scroll_list.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"

namespace kv::test {
namespace {

using T = achievementTask;
using R = rewardType;

// Drives the real menu scene through its buttons. `manager` is the scene's own component; open()
// can swap its definitions before pressing the button, and row() then reads the rows the manager
// built for that opening.
class AchievementsTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        settings().setInt("FirstTime", 1);  // no first-start grant: the wallet starts empty
        registerGameScenes(engine);
        engine.loadScene(0);
        frames(2);
        manager = engine.scene().findComponent<AchievementManager>();
        ASSERT_NE(manager, nullptr);
    }
    // Opens the achievements screen. An empty `defs` keeps the definitions the manager already
    // has, so a plain open() shows the same list again, rebuilt from the store.
    void open(std::vector<AchievementDefinition> defs = {}) {
        if (!defs.empty()) manager->achievementHolder.achievementDefinitions = std::move(defs);
        Button* b = button("AchievementsButton");
        // button() finds only what is shown, so a missing "AchievementsButton" means the screen
        // covers it. The lookup has to be repeated after closing, since the first one gave null.
        if (!b) {  // the screen is open: close it first, as a player would
            button("CloseAchievementsButton")->click();
            b = button("AchievementsButton");
        }
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->click());
        frame();
    }
    // The reference is good until the next opening, which replaces the rows; call row() again
    // after open() instead of keeping it.
    AchievementsUI& row(std::size_t i) {
        return *manager->tempDataToBeDeleted.at(i)->getComponent<AchievementsUI>();
    }
    // Returns null for a button that is not there or not shown. The tests rely on this to tell
    // which rows of the list are in view.
    Button* button(const std::string& name) {
        for (Button* b : engine.scene().findComponents<Button>(false))
            if (b->gameObject().name == name) return b;
        return nullptr;
    }

    AchievementManager* manager = nullptr;
};

TEST_F(AchievementsTest, RowsShowTheStoredProgressAgainstTheGoal) {
    // The progress text is the stored number against the goal, uncapped, as in "1500/1000". It is
    // read only when the key fits the kind: a gem goal with the key "distance" shows 0 although
    // both stored values are 500. Kinds without progress stay at 0, which still meets a goal of 0
    // and can be claimed.
    struct Case {
        const char* name;
        AchievementDefinition def;
        int gems, distance;
        const char* progress;
        statusType status;
    } cases[] = {
        {"gems past the goal",
         {T::gem, "gem", "g", 1000, 50, R::key},
         1500,
         0,
         "1500/1000",
         statusType::Claim},
        {"one short of the distance",
         {T::distance, "distance", "d", 5000, 50, R::gem},
         0,
         4999,
         "4999/5000",
         statusType::Progress},
        {"the distance reached",
         {T::distance, "distance", "d", 5000, 50, R::gem},
         0,
         5000,
         "5000/5000",
         statusType::Claim},
        {"a key that does not match the kind",
         {T::gem, "distance", "m", 10, 5, R::gem},
         500,
         500,
         "0/10",
         statusType::Progress},
        {"a kind without progress and no goal",
         {T::duration, "", "z", 0, 5, R::gem},
         9,
         9,
         "0/0",
         statusType::Claim},
        {"a kind without progress", {T::dash, "", "b", 3, 5, R::gem}, 9, 9, "0/3", statusType::Progress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are written for every case, so nothing carries over from the case before.
        settings().setInt("gem", c.gems);
        settings().setInt("distance", c.distance);
        open({c.def});
        AchievementsUI& r = row(0);
        EXPECT_EQ(r._progress->text, c.progress);
        EXPECT_EQ(r.shownStatus, c.status);
        EXPECT_EQ(r.claimButtonText->text, std::string("x").append(std::to_string(c.def.reward)));
        EXPECT_EQ(r.claimControl->interactable, c.status == statusType::Claim);
        // The bar is capped at the goal while the text is not: 1500 of 1000 fills it to 1000, and
        // 4999 of 5000 stays at 4999.
        EXPECT_EQ(r.slider->value(), std::min<float>(c.def.currentProgress(), c.def.totalProgress))
            << "a full bar at most";
        // White on a reward that can be claimed, black on one that cannot yet.
        EXPECT_EQ(r.claimButtonText->color,
                  c.status == statusType::Claim ? glm::vec4(1) : glm::vec4(0, 0, 0, 1));
    }
}

TEST_F(AchievementsTest, AClaimPaysOnceAndBothRowsOfASharedTextAreDoneFromThenOn) {
    // Enough gems for all three goals, 1000, 1200 and 1000, so each row starts out claimable.
    settings().setInt("gem", 1500);
    open({{T::gem, "gem", "Shared goal", 1000, 50, R::key},
          {T::gem, "gem", "Shared goal", 1200, 70, R::gem},
          {T::gem, "gem", "Other goal", 1000, 50, R::gem}});
    ASSERT_NE(button("Claim0"), nullptr);
    EXPECT_TRUE(button("Claim0")->click());
    // A key reward is paid into "gear". The gems that met the goal are progress, not a price, and
    // stay at 1500.
    EXPECT_EQ(settings().getInt("gear"), 50);
    EXPECT_EQ(settings().getInt("gem"), 1500);
    // The claimed flag is stored under the task's text, so two definitions with the same text
    // share one claim, even with different goals and rewards.
    EXPECT_EQ(settings().getInt("Shared goal"), 1);
    EXPECT_EQ(row(0).shownStatus, statusType::Done);
    EXPECT_FALSE(button("Claim0")->click()) << "claimed once only";
    EXPECT_EQ(settings().getInt("gear"), 50);
    // The double-reward offer opened with the amount just paid.
    GameObject* offer = engine.scene().find("DoubleRewardPanel");
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(engine.scene().find("_oldReward")->getComponent<TextLabel>()->text, "50");
    EXPECT_EQ(engine.scene().find("_newReward")->getComponent<TextLabel>()->text, "100");

    // Opening again builds the rows from the stored flags. Row 1 was never pressed, yet it is done
    // too, because it shares its text with row 0.
    open();
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row(i).shownStatus, statusType::Done);
        EXPECT_EQ(row(i).claimButtonText->text, "DONE");
        EXPECT_FALSE(row(i).claimControl->interactable);
        EXPECT_FALSE(row(i).claimButton->enabled());
        EXPECT_EQ(row(i).getComponent<CanvasGroup>()->alpha, 0.5f);
    }
    EXPECT_EQ(row(2).shownStatus, statusType::Claim);
    // Three rows and not six: an opening must clear the old rows before it adds new ones.
    EXPECT_EQ(manager->tempDataToBeDeleted.size(), 3u) << "the rows of the last opening went";
    // A gem reward pays gems.
    EXPECT_TRUE(button("Claim2")->click());
    // The 1500 gems from the start plus this row's reward of 50.
    EXPECT_EQ(settings().getInt("gem"), 1550);
}

TEST_F(AchievementsTest, ALongListScrollsByWheelAndByDrag) {
    open();  // the shipped list: longer than its window
    ScrollList* list = engine.scene().findComponent<ScrollList>();
    // A list that fits its window has nothing to scroll, and the checks below would prove nothing.
    ASSERT_GT(list->maxScroll(), 0.0f);
    ASSERT_NE(button("Claim0"), nullptr);
    EXPECT_EQ(button("Claim9"), nullptr) << "rows below the window are not shown";

    // Input goes in between beginFrame and engine.frame, so that the frame being run is the one
    // that sees it. The drag below keeps the same order for every touch.
    Input::current().beginFrame(engine.time().unscaledTime);
    Input::current().addScroll(-20.0f);
    engine.frame(frameTime);
    // The wheel step is meant to overshoot: the list has to stop exactly at its end, with the last
    // rows shown and the first ones hidden.
    EXPECT_EQ(list->scroll(), list->maxScroll());
    EXPECT_NE(button("Claim9"), nullptr);
    EXPECT_EQ(button("Claim0"), nullptr);

    // A drag down inside the list brings the first rows back.
    const glm::vec2 centre = Input::current().screenSize() * 0.5f;
    Input& in = Input::current();
    in.beginFrame(engine.time().unscaledTime);
    in.touchDown(0, centre);
    engine.frame(frameTime);
    for (int i = 1; i <= 10; ++i) {
        in.beginFrame(engine.time().unscaledTime);
        // Each offset is measured from the centre, not from the last position, so the finger moves
        // 100 further per frame and 1000 in all.
        in.touchMove(0, centre - glm::vec2(0.0f, 100.0f * i));
        engine.frame(frameTime);
    }
    in.beginFrame(engine.time().unscaledTime);
    in.touchUp(0);
    engine.frame(frameTime);
    // The drag may pull further than the list can go, and the scroll still ends at exactly 0.
    EXPECT_EQ(list->scroll(), 0.0f);
    EXPECT_NE(button("Claim0"), nullptr);
}

TEST(AchievementsAsset, TheShippedListLoadsAndBadFilesNameTheFieldAndFallBack) {
    // The capture has to exist before the load, or a warning about the shipped file would be
    // missed.
    LogCapture log;
    const AchievementDefinitionHolder shipped = loadAchievements();
    EXPECT_FALSE(log.contains("achievements.json")) << "the shipped file is valid";
    int gems = 0, distances = 0, others = 0;
    for (const AchievementDefinition& d : shipped.achievementDefinitions) {
        // A comparison adds 1 when true and 0 when false, so these lines count definitions by
        // kind.
        gems += d.taskType == T::gem;
        distances += d.taskType == T::distance;
        others += d.taskType == T::duration || d.taskType == T::dash;
    }
    // Lower bounds rather than exact counts, so the shipped list can grow without a change here.
    EXPECT_GE(gems + distances, 8);
    EXPECT_GE(gems, 1);
    EXPECT_GE(distances, 1);
    EXPECT_GE(others, 2);

    // A complete entry. Put in front of a broken one, it shows that a single bad entry gives up
    // the whole list and that the index in the warning counts from 0: the second entry is [1].
    const std::string good =
        R"({"taskType": "gem", "playerPreffString": "gem", "task": "t", "totalProgress": 5, "reward": 1, "rewardType": "key"})";
    struct Case {
        std::string text;
        std::string says;
    } cases[] = {
        {"{", "malformed JSON"},
        {R"({"achievementDefinitions": 3})", "field \"achievementDefinitions\""},
        {R"({"achievementDefinitions": [)" + good + R"(, {"taskType": "gem"}]})",
         "achievementDefinitions[1].playerPreffString"},
        {R"({"achievementDefinitions": [{"taskType": "jump", "playerPreffString": "", "task": "t", "totalProgress": 1, "reward": 1, "rewardType": "gem"}]})",
         "achievementDefinitions[0].taskType"},
        {R"({"achievementDefinitions": [{"taskType": "gem", "playerPreffString": "gem", "task": "t", "totalProgress": 1, "reward": -5, "rewardType": "gem"}]})",
         "achievementDefinitions[0].reward"},
        {R"({"achievementDefinitions": [{"taskType": "gem", "playerPreffString": "gem", "task": "t", "totalProgress": 1, "reward": 5, "rewardType": "coins"}]})",
         "achievementDefinitions[0].rewardType"},
    };
    for (const Case& c : cases) {
        // Each case must produce its own warnings, so those of the last one are dropped.
        log.clear();
        const std::filesystem::path file = writeFile("achievements.json", c.text);
        const AchievementDefinitionHolder h = loadAchievements(file);
        EXPECT_EQ(h.achievementDefinitions.size(), builtInAchievements().achievementDefinitions.size())
            << c.text;
        EXPECT_TRUE(log.contains(file.string() + ": ")) << c.text;
        EXPECT_TRUE(log.contains(c.says)) << c.text;
        EXPECT_TRUE(log.contains("the built-in achievements are used")) << c.text;
    }
    // The good entry loads when it stands alone, so the mixed list above failed because of its
    // second entry.
    EXPECT_TRUE(loadAchievements(writeFile("a.json", R"({"achievementDefinitions": [)" + good + "]}"))
                    .achievementDefinitions.size() == 1);
}

TEST(AchievementsText, ProgressFiguresInTheirShortestForm) {
    EXPECT_EQ(shortNumber(1500.0f), "1500");
    EXPECT_EQ(shortNumber(2.5f), "2.5");
    EXPECT_EQ(shortNumber(0.0f), "0");
    // Plain figures at every size a goal or a stored count takes, never an exponent.
    EXPECT_EQ(shortNumber(100000.0f), "100000");
    EXPECT_EQ(shortNumber(1000000000.0f), "1000000000");
    EXPECT_EQ(shortNumber(2147483648.0f), "2147483648");
}

}  // namespace
}  // namespace kv::test
