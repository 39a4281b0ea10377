// Menus with the keyboard and a gamepad: focus moves between the buttons of the modal screen on top,
// Enter/A presses, Esc/B presses the back button, and what a menu answers never reaches the game.
#include "platform/ui/ui_navigation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/input/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_renderer.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

class UiNavigationTest : public test::EngineFixture {
protected:
    static constexpr glm::ivec2 screen{1280, 720};

    // The game's screen with a pause control, and over it a modal menu: RESUME (back), RESTART,
    // HOME stacked in the middle, and QUIT to the right of RESTART.
    void SetUp() override {
        EngineFixture::SetUp();
        load([this](Scene& s) {
            GameObject& hud = s.createObject("hud");
            add(s, hud, "pause", {-500, 300}).back = true;
            GameObject& menu = s.createObject("menu");
            menu_ = &menu;
            menu.addComponent<CanvasGroup>().modal = true;
            add(s, menu, "resume", {0, 100}).back = true;
            add(s, menu, "restart", {0, 0});
            add(s, menu, "home", {0, -100});
            add(s, menu, "quit", {300, 0});
            menu.setActive(false);
            // A non-modal overlay (a tutorial) whose one button Enter and A press.
            GameObject& overlay = s.createObject("overlay");
            overlay_ = &overlay;
            add(s, overlay, "gotIt", {0, -250}).confirm = true;
            overlay.setActive(false);
        });
        input.reset();
    }
    Button& add(Scene& s, GameObject& parent, const std::string& name, glm::vec2 offset) {
        Button& b = s.createObject(name, &parent).addComponent<Button>();
        b.rect.offset = offset;
        b.onClick.add(b, std::function<void()>([this, name] { ++clicks[name]; }));
        return b;
    }
    Button& button(const std::string& name) { return *engine.scene().find(name)->getComponent<Button>(); }
    void showMenu(bool shown) { menu_->setActive(shown); }
    // One frame's key press through the navigation; whether the game would still see it.
    bool key(Key k) {
        input.beginFrame(0);
        input.keyPress(k);
        navigateUi(engine.scene(), input, screen);
        const bool left = input.keyDown(k);
        input.keyRelease(k);
        return left;
    }

    GameObject* menu_ = nullptr;
    GameObject* overlay_ = nullptr;
    Input input;
    std::map<std::string, int> clicks;
};

TEST_F(UiNavigationTest, WithoutAMenuOnlyBackAnswersAndTheArrowsStayTheGames) {
    EXPECT_TRUE(key(Key::Left));
    EXPECT_TRUE(key(Key::PadA));
    EXPECT_FALSE(button("pause").focused);
    EXPECT_FALSE(key(Key::Escape));
    EXPECT_EQ(clicks["pause"], 1);
    EXPECT_FALSE(key(Key::PadStart));
    EXPECT_EQ(clicks["pause"], 2);
}

TEST_F(UiNavigationTest, EnterAndAPressTheOverlaysConfirmButtonOnlyWhileNoMenuIsUp) {
    overlay_->setActive(true);
    EXPECT_FALSE(key(Key::Enter)) << "the overlay took the press";
    EXPECT_FALSE(key(Key::PadA)) << "A pressed the overlay's button and must not boost too";
    EXPECT_EQ(clicks["gotIt"], 2);
    EXPECT_TRUE(key(Key::Up)) << "the arrows stay the game's";
    EXPECT_FALSE(button("gotIt").focused);
    // Under a modal menu the menu has the keys: Enter only focuses the menu's first button.
    showMenu(true);
    key(Key::Enter);
    EXPECT_EQ(clicks["gotIt"], 2);
    EXPECT_TRUE(button("resume").focused);
    // Gone, it takes nothing.
    showMenu(false);
    overlay_->setActive(false);
    EXPECT_TRUE(key(Key::PadA));
    EXPECT_EQ(clicks["gotIt"], 2);
}

TEST_F(UiNavigationTest, FocusMovesInTheModalMenuAndEnterPresses) {
    showMenu(true);
    EXPECT_FALSE(key(Key::Down)) << "the menu took the press";
    EXPECT_TRUE(button("resume").focused) << "the first press focuses the first button";
    struct Step {
        Key key;
        const char* focused;
    };
    for (const Step step :
         {Step{Key::Down, "restart"}, Step{Key::PadRight, "quit"}, Step{Key::Down, "home"},
          Step{Key::Down, "home"}, Step{Key::PadUp, "restart"}, Step{Key::Left, "restart"}}) {
        key(step.key);
        for (const char* name : {"resume", "restart", "home", "quit"})
            EXPECT_EQ(button(name).focused, std::string(name) == step.focused)
                << name << " after a move to " << step.focused;
    }
    EXPECT_FALSE(key(Key::Enter));
    EXPECT_EQ(clicks["restart"], 1);
    EXPECT_FALSE(key(Key::PadA));
    EXPECT_EQ(clicks["restart"], 2);
    EXPECT_FALSE(button("pause").focused);
}

TEST_F(UiNavigationTest, BackPressesTheMenusOwnBackButtonAndTheScreenBelowTakesNoPresses) {
    showMenu(true);
    EXPECT_FALSE(key(Key::PadB));
    EXPECT_EQ(clicks["resume"], 1);
    EXPECT_EQ(clicks["pause"], 0) << "the screen below the menu does not answer";
    // Nor does its pointer: the pause control sits outside the menu's buttons, under its screen.
    const glm::vec4 pause = uiRectPixels(button("pause"), screen);
    const glm::vec2 at{pause.x + 2, pause.y + 2};
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), at, screen), nullptr);
    showMenu(false);
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), at, screen), &button("pause"));
}

TEST_F(UiNavigationTest, ADisabledButtonIsPassedOver) {
    showMenu(true);
    button("restart").interactable = false;
    key(Key::Down);  // focus on resume
    key(Key::Down);
    EXPECT_TRUE(button("home").focused);
    key(Key::Enter);
    EXPECT_EQ(clicks["home"], 1);
    EXPECT_EQ(clicks["restart"], 0);
}

}  // namespace
}  // namespace kv
