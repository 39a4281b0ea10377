// The run's pause control: on screen and working while the run goes on, gone while the vehicle is down,
// the revive offer or the end panel shows (nothing above them may freeze their countdowns).
#include <gtest/gtest.h>

#include "run/pause_menu.h"
#include "support/run_fixture.h"

namespace kv {
namespace {

using PauseControlTest = test::RunFixture;

TEST_F(PauseControlTest, ShownOnlyWhileTheRunGoesOnAndStillPausesAfterARevive) {
    frames(2);
    Scene& s = engine.scene();
    GameObject* control = s.find("PauseButton");
    GameObject* revive = s.findIncludingInactive("ReviveCanvas");
    GameObject* endPanel = s.findIncludingInactive("LeaderboardCanvas");
    PauseMenu* pause = s.findComponent<PauseMenu>();
    ASSERT_TRUE(control && revive && endPanel && pause);
    Button& button = *control->getComponent<Button>();
    EXPECT_TRUE(button.canClick()) << "the run has begun";

    player->Die();
    frame();
    EXPECT_TRUE(revive->activeInHierarchy());
    EXPECT_FALSE(control->activeInHierarchy()) << "over the revive offer";

    // Revived: the offer closes and the control is back, and it pauses the run.
    player->Revive();
    revive->setActive(false);
    frame();
    ASSERT_TRUE(button.canClick()) << "after a revive";
    EXPECT_TRUE(button.click());
    EXPECT_TRUE(pause->isPaused());
    EXPECT_FALSE(control->activeInHierarchy()) << "the pause menu has its own resume";
    pause->Resume();
    EXPECT_TRUE(control->activeInHierarchy());

    // The vehicle down for good: the end panel shows and the control stays away.
    player->Die();
    frame();
    revive->setActive(false);
    endPanel->setActive(true);
    frames(3);
    EXPECT_FALSE(control->activeInHierarchy()) << "over the end panel";
    // The window losing the focus pauses as the control would: not the end panel.
    PauseMenu::pauseScene(s);
    EXPECT_FALSE(pause->isPaused()) << "no PAUSED over RUN OVER";
    EXPECT_FALSE(pause->pausePanel->activeSelf());
}

// Losing the focus while the run goes on pauses it.
TEST_F(PauseControlTest, LosingTheFocusPausesARunThatGoesOn) {
    frames(2);
    PauseMenu* pause = engine.scene().findComponent<PauseMenu>();
    ASSERT_TRUE(pause);
    PauseMenu::pauseScene(engine.scene());
    EXPECT_TRUE(pause->isPaused());
    ASSERT_TRUE(pause->pausePanel);
    EXPECT_TRUE(pause->pausePanel->activeSelf());
}

}  // namespace
}  // namespace kv
