// The keyboard and the pad reach every control of every screen: from the first focus, the four
// directions lead to each button that answers on the screen shown, at every window shape, so a
// player without a mouse can press all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_navigation.h"
#include "run/main_player.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

class MenuFocusTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        registerGameScenes(engine);
    }
    // A first start each time: the run's tutorial shows, the menu's grant is given.
    Scene& loadScene(int index, glm::ivec2 size) {
        engine.unloadScene();
        installSettings(SettingsStore::inMemory());
        Input::current().setScreenSize(glm::vec2(size));
        engine.loadScene(index);
        frames(2);  // the load, then the first frame, where the layouts take the screen's shape
        return engine.scene();
    }
    // The buttons the keyboard may focus now: those that answer, on the modal screen on top if one is
    // shown, else anywhere.
    std::vector<Button*> focusable(Scene& s) {
        const std::string modal = uiFocus(s).modal;
        const GameObject* screen = modal.empty() ? nullptr : s.find(modal);
        std::vector<Button*> out;
        for (Button* b : s.findComponents<Button>(false)) {
            if (!b->canClick()) continue;
            bool under = !screen;
            for (const GameObject* p = &b->gameObject(); p && !under; p = p->parent()) under = p == screen;
            if (under) out.push_back(b);
        }
        return out;
    }
    // One key press through the menus' navigation, as a frame of the game takes it.
    void press(Scene& s, Key key, glm::ivec2 size) {
        Input& input = Input::current();
        input.beginFrame(engine.time().unscaledTime);
        input.keyPress(key);
        navigateUi(s, input, size);
        input.keyRelease(key);
    }
    static std::string focusedOf(const std::vector<Button*>& buttons) {
        for (Button* b : buttons)
            if (b->focused) return b->gameObject().name;
        return "";
    }
    // Every button the arrows (or the pad's d-pad) lead to from the first focus, by name. Each button
    // is tried as the focused one with each direction: what the focus does from it depends on that
    // alone.
    std::set<std::string> reachable(Scene& s, glm::ivec2 size, bool pad) {
        const Key up = pad ? Key::PadUp : Key::Up, down = pad ? Key::PadDown : Key::Down;
        const Key left = pad ? Key::PadLeft : Key::Left, right = pad ? Key::PadRight : Key::Right;
        const std::vector<Button*> all = focusable(s);
        std::set<std::string> seen;
        press(s, down, size);  // with nothing focused, the first press focuses the first button
        std::vector<std::string> todo{focusedOf(all)};
        if (todo.front().empty()) return seen;
        seen.insert(todo.front());
        while (!todo.empty()) {
            const std::string from = todo.back();
            todo.pop_back();
            for (const Key key : {up, down, left, right}) {
                for (Button* b : all) b->focused = b->gameObject().name == from;
                press(s, key, size);
                const std::string to = focusedOf(all);
                if (!to.empty() && seen.insert(to).second) todo.push_back(to);
            }
        }
        return seen;
    }
    static std::set<std::string> names(const std::vector<Button*>& buttons) {
        std::set<std::string> out;
        for (Button* b : buttons) out.insert(b->gameObject().name);
        return out;
    }
};

TEST_F(MenuFocusTest, TheArrowsReachEveryControlOfEveryScreenAtEveryWindowShape) {
    // How each screen is brought up: the controls pressed, in order, from the scene's start.
    // A crash, as the track's hazards bring it, in the run just started.
    const char* crash = "crash";
    const struct {
        int scene;
        std::vector<const char*> openers;
        const char* shown;  // the modal screen then on top; empty for the main screen itself
    } screens[] = {
        {0, {}, ""},
        {0, {"UpgradePanelButton"}, "UpgradePanel"},
        {0, {"WheelButton"}, "WheelScreen"},
        {0, {"LeaderboardButton"}, "LeaderboardScreen"},
        {0, {"NameButton"}, "NamePanel"},
        {0, {"AchievementsButton"}, "AchievementsScreen"},
        {0, {"AchievementsButton", "Claim0"}, "DoubleRewardPanel"},
        {0, {"SettingsButton"}, "SettingsCanvas"},
        {0, {"ExitButton"}, "QuitCanvas"},
        {0, {"rightButton", "BuyButton"}, "InfoPopup"},
        {1, {"TutorialCompleteButton", "PauseButton"}, "PauseCanvas"},
        {1, {"TutorialCompleteButton", crash}, "ReviveCanvas"},
        {1, {"TutorialCompleteButton", crash, "SkipReviveButton"}, "LeaderboardCanvas"},
    };
    for (const glm::ivec2 size : {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}, glm::ivec2{800, 600},
                                  glm::ivec2{2560, 1080}, glm::ivec2{540, 1260}}) {
        for (const auto& screen : screens) {
            const std::string shape = std::to_string(size.x) + "x" + std::to_string(size.y);
            SCOPED_TRACE((*screen.shown ? std::string(screen.shown) : "the main screen") + " at " + shape);
            Scene& s = loadScene(screen.scene, size);
            for (const char* opener : screen.openers) {
                if (opener == crash) {
                    MainPlayer* player = s.findComponent<MainPlayer>();
                    ASSERT_NE(player, nullptr);
                    player->Die();
                    frames(120);  // the crash's slow motion, then the offer
                    continue;
                }
                GameObject* o = s.find(opener);
                ASSERT_NE(o, nullptr) << opener;
                ASSERT_TRUE(o->getComponent<Button>()->click()) << opener;
                frames(2);
            }
            ASSERT_EQ(uiFocus(s).modal, screen.shown);
            const std::vector<Button*> all = focusable(s);
            ASSERT_FALSE(all.empty());
            // The keyboard at wide windows, the pad at tall ones.
            const std::set<std::string> reached = reachable(s, size, size.y > size.x);
            EXPECT_EQ(reached, names(all));
            if (!*screen.shown) {
                // The main screen's controls on canvases beside the garage's are among them.
                for (const char* name :
                     {"WheelButton", "AchievementsButton", "LeaderboardButton", "NameButton",
                      "RewardAdButton", "SettingsButton", "ExitButton", "StartButton"})
                    EXPECT_EQ(reached.count(name), 1u) << name;
            }
        }
    }
}

}  // namespace
}  // namespace kv
