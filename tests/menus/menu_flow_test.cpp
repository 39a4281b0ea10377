// The tutorial overlay and the message popup.
#include <gtest/gtest.h>

#include "menus/info_popup.h"
#include "menus/menu_controller.h"
#include "menus/portrait_layout.h"
#include "menus/tutorial.h"
#include "platform/ui/ui_renderer.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// These tests build small scenes by hand and check menu components after frames have passed. The
// tutorial tests share a helper that registers, loads and starts a scene, so time scale, stored
// progress and the canvas can be read straight afterwards. The popup tests call the menu
// controller directly, while the layout test changes the screen size and needs a frame before the
// new shape takes effect. Scene objects are held as raw pointers filled in by the scene builders,
// so each is used only once its load has run.
class TutorialTest : public test::EngineFixture {
protected:
    // Loads a scene of this name with a tutorial and runs its start-up.
    Tutorial& open(const std::string& sceneName, int index) {
        Tutorial* tutorial = nullptr;
        // The builder writes through a reference to a local variable, so it has to run before this
        // helper returns.
        engine.registerScene(index, sceneName, [&tutorial](Scene& s) {
            GameObject& canvas = s.createObject("TutorialCanvas");
            tutorial = &s.createObject("Tutorial").addComponent<Tutorial>();
            tutorial->tutorialCanvas = canvas;
        });
        engine.loadScene(index);
        // A load may still be waiting at this point; one frame carries it out, and the next runs
        // the tutorial's start-up.
        if (engine.pendingSceneLoad()) frame();
        frame();
        return *tutorial;
    }
};

TEST_F(TutorialTest, ShownAtAFifthOfTheSpeedUntilFinishedOncePerSceneName) {
    Tutorial& first = open("Run", 1);
    EXPECT_TRUE(first.shown());
    EXPECT_FLOAT_EQ(engine.time().timeScale, 0.2f);
    const double gameStart = engine.time().time;
    // 300 frames at 1/60 s are 5 s, and 5 x 0.2 leaves 1 s on the game clock.
    frames(300);  // five seconds of real time
    EXPECT_NEAR(engine.time().time - gameStart, 1.0, 1e-3) << "one second of game time";

    first.TotorialComplete();
    EXPECT_FALSE(first.shown());
    EXPECT_FLOAT_EQ(engine.time().timeScale, 1.0f);
    // The scene's name is the settings key, which is why reopening "Run" stays quiet while
    // "Harbour" still shows its tutorial.
    EXPECT_EQ(settings().getInt("Run"), 1);

    Tutorial& again = open("Run", 1);
    EXPECT_FALSE(again.shown()) << "finished once, never again for that scene";
    EXPECT_FLOAT_EQ(engine.time().timeScale, 1.0f);
    Tutorial& other = open("Harbour", 2);
    EXPECT_TRUE(other.shown()) << "another scene's tutorial is its own";
    EXPECT_FLOAT_EQ(engine.time().timeScale, 0.2f);
}

using InfoPopupTest = test::EngineFixture;

TEST_F(InfoPopupTest, AMessageOpensThePopupAndANewOneReplacesItsText) {
    MenuController* menu = nullptr;
    TextLabel* text = nullptr;
    GameObject* popup = nullptr;
    load([&](Scene& s) {
        menu = &s.createObject("MenuController").addComponent<MenuController>();
        popup = &s.createObject("InfoPopup");
        text = &s.createObject("infoMessage", popup).addComponent<TextLabel>();
        popup->addComponent<InfoPopup>().infoMessage = *text;
        // The popup starts hidden, so the message has to reach an inactive object.
        popup->setActive(false);
    });
    menu->InfoPopUpMessage("Welcome back");
    EXPECT_TRUE(popup->activeSelf());
    EXPECT_EQ(text->text, "Welcome back");
    // The set-up never assigns this field; the controller found the popup itself.
    EXPECT_EQ(menu->infoPopupObject.get(), popup);
    menu->InfoPopUpMessage("Second");
    EXPECT_EQ(text->text, "Second");
}

TEST_F(InfoPopupTest, ASceneWithoutAPopupShowsNothing) {
    MenuController* menu = nullptr;
    load([&](Scene& s) { menu = &s.createObject("MenuController").addComponent<MenuController>(); });
    menu->InfoPopUpMessage("nobody hears");
    EXPECT_FALSE(menu->infoPopupObject);
}

using PortraitLayoutTest = test::EngineFixture;

TEST_F(PortraitLayoutTest, ATallScreenGrowsTheScreenAndMovesItsControlsAndAWideOneRestoresThem) {
    TextLabel* label = nullptr;
    CanvasGroup* group = nullptr;
    Button* button = nullptr;
    load([&](Scene& s) {
        GameObject& canvas = s.createObject("canvas");
        button = &s.createObject("button", &canvas).addComponent<Button>();
        // With anchor and pivot in the bottom left corner, scaling extends the button only to the
        // right and upwards.
        button->rect.anchor = button->rect.pivot = {0.0f, 0.0f};
        button->rect.size = {100.0f, 50.0f};
        label = &s.createObject("label", &canvas).addComponent<TextLabel>();
        label->rect.anchor = label->rect.pivot = {0.0f, 0.0f};
        PortraitLayout& layout = canvas.addComponent<PortraitLayout>();
        group = &canvas.addComponent<CanvasGroup>();
        layout.group = *group;
        layout.portraitScale = 2.0f;
        // Copied from the wide place, so only anchor and pivot differ and the size checks below
        // hold for both.
        UiRect tall = label->rect;
        tall.anchor = tall.pivot = {0.5f, 1.0f};
        layout.addPlace(*label, tall);
    });
    const glm::ivec2 phone{720, 1280};
    Input::current().setScreenSize(glm::vec2(phone));
    frame();
    EXPECT_FLOAT_EQ(group->scale, 2.0f);
    const glm::vec4 r = uiRectPixels(*label, phone);
    EXPECT_NEAR(r.z, label->rect.size.x * 2.0f * uiScale(phone), 1e-3)
        << "the group's scale reaches its controls";
    // y counts from the bottom, so y plus height is the label's top edge.
    EXPECT_NEAR(r.y + r.w, 1280.0f, 1e-3) << "the tall place: at the top";
    // A press lands where the grown button is drawn, beyond its size on a wide screen.
    const float unscaled = 100.0f * uiScale(phone);
    // At scale 2 the 100 wide button reaches 200: a press at 150 hits it, one at 250 misses.
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {unscaled * 1.5f, 10.0f}, phone), button);
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {unscaled * 2.5f, 10.0f}, phone), nullptr);

    Input::current().setScreenSize({1280.0f, 720.0f});
    frame();
    EXPECT_FLOAT_EQ(group->scale, 1.0f);
    EXPECT_EQ(label->rect.anchor, glm::vec2(0.0f, 0.0f));
}

}  // namespace
}  // namespace kv
