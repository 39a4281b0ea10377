// Menus between key presses: most frames carry no navigation key, and the focus search then looks at
// nothing, yet what the keys did before stays right: a screen opened over the focused button takes
// its focus (its ring would show under the new screen), a focus kept through quiet frames still
// answers the next key, and a focused button that goes with its scene is forgotten.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/input/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_navigation.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

class UiNavigationIdleTest : public test::EngineFixture {
protected:
    static constexpr glm::ivec2 screen{1280, 720};

    // Two modal screens: "garage" with OPEN and OTHER side by side, and "dialog", opened by OPEN over
    // it, with OK.
    void SetUp() override {
        EngineFixture::SetUp();
        load([this](Scene& s) { build(s); });
        input.reset();
    }
    void build(Scene& s) {
        GameObject& garage = s.createObject("garage");
        garage.addComponent<CanvasGroup>().modal = true;
        add(s, garage, "open", {-200, 0});
        add(s, garage, "other", {200, 0});
        GameObject& dialog = s.createObject("dialog");
        dialog.addComponent<CanvasGroup>().modal = true;
        add(s, dialog, "ok", {0, -200});
        dialog.setActive(false);
        GameObject* shown = &dialog;
        button("open", s).onClick.add(button("open", s),
                                      std::function<void()>([shown] { shown->setActive(true); }));
    }
    Button& add(Scene& s, GameObject& parent, const std::string& name, glm::vec2 offset) {
        Button& b = s.createObject(name, &parent).addComponent<Button>();
        b.rect.offset = offset;
        b.onClick.add(b, std::function<void()>([this, name] { ++clicks[name]; }));
        return b;
    }
    static Button& button(const std::string& name, Scene& s) {
        return *s.findIncludingInactive(name)->getComponent<Button>();
    }
    Button& button(const std::string& name) { return button(name, engine.scene()); }
    // A frame of the navigation with this key pressed, or with none.
    void navigate(std::optional<Key> k = std::nullopt) {
        input.beginFrame(0);
        if (k) input.keyPress(*k);
        navigateUi(engine.scene(), input, screen);
        if (k) input.keyRelease(*k);
    }
    void quietFrames(int n) {
        for (int i = 0; i < n; ++i) navigate();
    }

    Input input;
    std::map<std::string, int> clicks;
};

TEST_F(UiNavigationIdleTest, AScreenOpenedOverTheFocusedButtonTakesItsFocusWithNoKeyPressed) {
    navigate(Key::Down);  // focuses the first button, OPEN
    ASSERT_TRUE(button("open").focused);
    navigate(Key::Enter);  // presses it: the dialog opens over it
    EXPECT_EQ(clicks["open"], 1);
    ASSERT_TRUE(engine.scene().find("dialog"));
    quietFrames(1);
    EXPECT_FALSE(button("open").focused) << "the garage's button would keep its ring under the dialog";
    // And the dialog has the keys.
    navigate(Key::Enter);
    EXPECT_TRUE(button("ok").focused);
    navigate(Key::Enter);
    EXPECT_EQ(clicks["ok"], 1);
}

TEST_F(UiNavigationIdleTest, AFocusKeptThroughQuietFramesAnswersTheNextKey) {
    navigate(Key::Right);  // OPEN
    navigate(Key::Right);  // OTHER
    quietFrames(120);
    EXPECT_TRUE(button("other").focused);
    EXPECT_FALSE(button("open").focused);
    navigate(Key::PadA);
    EXPECT_EQ(clicks["other"], 1);
    navigate(Key::Left);
    quietFrames(3);
    EXPECT_TRUE(button("open").focused);
}

TEST_F(UiNavigationIdleTest, AFocusedButtonGoneWithItsSceneIsForgotten) {
    navigate(Key::Down);
    ASSERT_TRUE(button("open").focused);
    // The scene goes, its buttons with it; the quiet frames of the next one must not reach them.
    engine.registerScene(1, "Next", [this](Scene& s) { build(s); });
    engine.loadScene(1);
    frame();
    quietFrames(5);
    EXPECT_FALSE(button("open").focused);
    navigate(Key::Down);
    EXPECT_TRUE(button("open").focused);
}

}  // namespace
}  // namespace kv
