// The menu's main screen on every window shape from a phone held upright to a wide monitor: its
// controls are on screen, finger-sized and apart, and none of them (nor the turning hint) sits where the
// advertising banner is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/input.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_navigation.h"
#include "platform/ui/ui_renderer.h"
#include "run/main_player.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

struct Rect {
    std::string name;
    glm::vec4 rect;
    const GameObject* object;
};

bool apart(const glm::vec4& a, const glm::vec4& b) {
    return a.x + a.z <= b.x || b.x + b.z <= a.x || a.y + a.w <= b.y || b.y + b.w <= a.y;
}

class MenuLayoutTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        registerGameScenes(engine);
    }
    // The menu on a window of this size, its layouts applied (the load, then the first frame).
    Scene& loadMenu(glm::ivec2 size) {
        Input::current().setScreenSize(glm::vec2(size));
        engine.loadScene(0);
        frames(2);
        return engine.scene();
    }
    static std::string shape(glm::ivec2 size) {
        return std::to_string(size.x) + "x" + std::to_string(size.y);
    }
};

TEST_F(MenuLayoutTest, TheMainScreensControlsAreOnScreenFingerSizedAndApartFromEachOtherAndTheBanner) {
    for (const glm::ivec2 size :
         {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}, glm::ivec2{800, 600}, glm::ivec2{2560, 1080}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        Input::current().setScreenSize(glm::vec2(size));
        engine.loadScene(0);
        frames(2);  // the load, then the first frame, where the layouts take the screen's shape
        const float scale = uiScale(size);

        std::vector<Rect> controls;
        // Every button on show, also one that does not answer now (an arrow at the end of the list):
        // the veils that only block presses under an open screen are not controls.
        for (Button* b : engine.scene().findComponents<Button>())
            if (b->gameObject().activeInHierarchy() && b->enabled() && b->gameObject().name != "veil")
                controls.push_back({b->gameObject().name, uiRectPixels(*b, size), &b->gameObject()});
        // Every control the players reach the other screens and the run through is among them.
        for (const char* name : {"LeaderboardButton", "NameButton", "SettingsButton", "ExitButton",
                                 "WheelButton", "RewardAdButton", "AchievementsButton", "StartButton",
                                 "UpgradePanelButton", "leftButton", "rightButton"}) {
            const bool found =
                std::any_of(controls.begin(), controls.end(), [&](const Rect& c) { return c.name == name; });
            EXPECT_TRUE(found) << name << " is not an active control of the main screen";
        }

        // The banner takes the bottom right corner at its standard 320 by 50.
        const glm::vec4 banner{size.x - 320.0f * scale, 0.0f, 320.0f * scale, 50.0f * scale};
        for (const char* name : {"turnHint", "stopWatch", "RewardAdHint"}) {
            GameObject* o = engine.scene().find(name);
            ASSERT_NE(o, nullptr) << name;
            const TextLabel* label = o->getComponent<TextLabel>();
            ASSERT_NE(label, nullptr) << name;
            const glm::vec4 r = uiRectPixels(*label, size);
            EXPECT_TRUE(apart(r, banner)) << name << " under the banner";
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.z <= size.x && r.y + r.w <= size.y)
                << name << " off screen";
            for (const Rect& c : controls) {
                bool own = false;  // a caption hanging under its own button
                for (const GameObject* p = o; p && !own; p = p->parent()) own = p == c.object;
                EXPECT_TRUE(own || apart(r, c.rect)) << name << " under " << c.name;
            }
        }

        for (std::size_t i = 0; i < controls.size(); ++i) {
            const std::string& name = controls[i].name;
            const glm::vec4 a = controls[i].rect;
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.z <= size.x && a.y + a.w <= size.y)
                << name << " off screen";
            EXPECT_GE(std::min(a.z, a.w), 44.0f * scale) << name << " too small to press";
            EXPECT_TRUE(apart(a, banner)) << name << " under the banner";
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_TRUE(apart(a, controls[j].rect)) << name << " overlaps " << controls[j].name;
        }
    }
}

// The screens with lists and fields, on every window shape: their controls are on screen, finger-sized
// and apart, and their text (the rows to come too, in their templates) is never drawn smaller than the
// reference size the other screens use, however tall the window.
TEST_F(MenuLayoutTest, TheBoardNameAndAchievementScreensKeepFingerSizedControlsAndFullSizedText) {
    constexpr float smallestText = 20.0f;  // reference pixels
    const struct {
        const char* opener;
        const char* screen;
    } screens[] = {{"LeaderboardButton", "LeaderboardScreen"},
                   {"NameButton", "NamePanel"},
                   {"AchievementsButton", "AchievementsScreen"}};
    for (const glm::ivec2 size : {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}, glm::ivec2{800, 600},
                                  glm::ivec2{2560, 1080}, glm::ivec2{540, 1260}}) {
        for (const auto& [opener, screenName] : screens) {
            SCOPED_TRACE(std::string(screenName) + " at " + shape(size));
            Scene& s = loadMenu(size);
            ASSERT_TRUE(s.find(opener)->getComponent<Button>()->click());
            frames(2);
            GameObject* screen = s.find(screenName);
            ASSERT_NE(screen, nullptr);
            const float scale = uiScale(size);
            auto under = [&](const GameObject& o) {
                for (const GameObject* p = &o; p; p = p->parent())
                    if (p == screen) return true;
                return false;
            };
            // Pixels per reference pixel where an element is drawn.
            auto drawnScale = [&](const UiElement& e) { return uiRectPixels(e, size).w / e.rect.size.y; };

            std::vector<Rect> controls;
            for (Button* b : s.findComponents<Button>(true)) {
                if (!under(b->gameObject())) continue;
                if (b->gameObject().activeInHierarchy() && b->gameObject().name != "veil")
                    controls.push_back({b->gameObject().name, uiRectPixels(*b, size), &b->gameObject()});
                if (!b->label.empty()) {
                    EXPECT_GE(b->labelSize * drawnScale(*b), smallestText * scale - 0.01f)
                        << b->gameObject().name << "'s caption";
                }
            }
            EXPECT_FALSE(controls.empty());
            for (std::size_t i = 0; i < controls.size(); ++i) {
                const glm::vec4 a = controls[i].rect;
                EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.z <= size.x && a.y + a.w <= size.y)
                    << controls[i].name << " off screen";
                EXPECT_GE(std::min(a.z, a.w), 44.0f * scale) << controls[i].name << " too small to press";
                for (std::size_t j = i + 1; j < controls.size(); ++j)
                    EXPECT_TRUE(apart(a, controls[j].rect))
                        << controls[i].name << " overlaps " << controls[j].name;
            }
            for (TextLabel* label : s.findComponents<TextLabel>(true))
                if (under(label->gameObject())) {
                    EXPECT_GE(label->fontSize * drawnScale(*label), smallestText * scale - 0.01f)
                        << label->gameObject().name;
                }
        }
    }
}

// The wheel's controls sit on their card at every window shape: the prize's text, the countdown and
// both buttons (the card keeps the menu behind it from showing through them).
TEST_F(MenuLayoutTest, TheWheelsControlsStayOnTheirCard) {
    for (const glm::ivec2 size : {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}, glm::ivec2{800, 600},
                                  glm::ivec2{2560, 1080}, glm::ivec2{540, 1260}}) {
        SCOPED_TRACE(shape(size));
        Scene& s = loadMenu(size);
        ASSERT_TRUE(s.find("WheelButton")->getComponent<Button>()->click());
        frames(2);
        GameObject* column = s.find("WheelControls");
        ASSERT_NE(column, nullptr);
        const Image* card = column->getComponent<Image>();
        ASSERT_NE(card, nullptr);
        EXPECT_GT(card->color.a, 0.9f) << "the card hides what is behind it";
        const glm::vec4 c = uiRectPixels(*card, size);
        int checked = 0;
        for (GameObject* child : column->children()) {
            const UiElement* e = child->getComponent<UiElement>();
            if (!e) continue;
            const glm::vec4 r = uiRectPixels(*e, size);
            EXPECT_TRUE(r.x >= c.x - 0.5f && r.y >= c.y - 0.5f && r.x + r.z <= c.x + c.z + 0.5f &&
                        r.y + r.w <= c.y + c.w + 0.5f)
                << child->name << " reaches off the card";
            ++checked;
        }
        EXPECT_EQ(checked, 4);  // prize text, countdown, SPIN, COLLECT
    }
}

// Each screen the menu opens covers every control of the main screen: a press where one of them shows
// reaches the screen (its veil or its own controls), never the control drawn under it.
// The settings screen's title and controls stand on a card, so the garage does not show through
// between them, at every shape.
TEST_F(MenuLayoutTest, TheSettingsScreenStandsOnACard) {
    for (const glm::ivec2 size : {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}, glm::ivec2{800, 600},
                                  glm::ivec2{2560, 1080}, glm::ivec2{540, 1260}}) {
        SCOPED_TRACE(shape(size));
        Scene& s = loadMenu(size);
        ASSERT_TRUE(s.find("SettingsButton")->getComponent<Button>()->click());
        frames(2);
        GameObject* screen = s.find("SettingsCanvas");
        ASSERT_NE(screen, nullptr);
        GameObject* card = screen->findChild("SettingsCanvasWindow");
        ASSERT_NE(card, nullptr) << "no card behind the settings";
        const glm::vec4 c = uiRectPixels(*card->getComponent<Image>(), size);
        for (GameObject* child : screen->children()) {
            UiElement* e = child->getComponent<Button>();
            if (!e) e = child->getComponent<TextLabel>();
            if (!e) continue;
            const glm::vec4 r = uiRectPixels(*e, size);
            EXPECT_TRUE(r.x >= c.x && r.y >= c.y && r.x + r.z <= c.x + c.z && r.y + r.w <= c.y + c.w)
                << child->name << " stands off the card";
        }
    }
}

TEST_F(MenuLayoutTest, EveryScreenTheMenuOpensCoversTheMainScreensControls) {
    const char* mainControls[] = {"LeaderboardButton",  "NameButton",     "SettingsButton",     "ExitButton",
                                  "WheelButton",        "RewardAdButton", "AchievementsButton", "StartButton",
                                  "UpgradePanelButton", "rightButton"};
    for (const glm::ivec2 size : {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}}) {
        for (const char* opener : {"UpgradePanelButton", "WheelButton", "LeaderboardButton", "NameButton",
                                   "SettingsButton", "AchievementsButton", "ExitButton"}) {
            SCOPED_TRACE(std::string(opener) + " at " + shape(size));
            Scene& s = loadMenu(size);
            std::vector<std::pair<std::string, glm::vec2>> centres;
            for (const char* name : mainControls) {
                GameObject* o = s.find(name);
                ASSERT_NE(o, nullptr) << name;
                const glm::vec4 r = uiRectPixels(*o->getComponent<Button>(), size);
                centres.emplace_back(name, glm::vec2(r.x + r.z * 0.5f, r.y + r.w * 0.5f));
            }
            ASSERT_TRUE(s.find(opener)->getComponent<Button>()->click());
            frames(2);
            for (const auto& [name, centre] : centres) {
                const Button* hit = UiRenderer::buttonAt(s, centre, size);
                EXPECT_TRUE(hit == nullptr ||
                            std::none_of(std::begin(mainControls), std::end(mainControls),
                                         [&](const char* n) { return hit->gameObject().name == n; }))
                    << name << " still answers over the screen (" << hit->gameObject().name << ")";
            }
        }
    }
}

// Where a label's text is drawn, near enough for telling text that crowds other text or a control:
// the block its lines take (DejaVu Sans averages a little over half an em a letter, a line takes about
// an em), placed in the label's rectangle as its pivot aligns it; a label that shrinks to fit keeps to
// its rectangle's width.
glm::vec4 textBox(const TextLabel& t, glm::ivec2 viewport) {
    const glm::vec4 r = uiRectPixels(t, viewport);
    const float px = std::max(6.0f, std::round(t.fontSize * r.w / std::max(t.rect.size.y, 1.0f)));
    std::size_t longest = 0, lines = 1, letters = 0;
    for (unsigned char c : t.text) {
        if (c == '\n') {
            ++lines;
            letters = 0;
        } else if ((c & 0xC0) != 0x80) {
            longest = std::max(longest, ++letters);
        }
    }
    float w = 0.55f * px * static_cast<float>(longest);
    if (t.shrinkToFit) w = std::min(w, r.z);
    const float h = px * static_cast<float>(lines);
    return {r.x + t.rect.pivot.x * (r.z - w), r.y + t.rect.pivot.y * (r.w - h), w, h};
}

// No text on any screen, at any window shape, runs into other text or into a control it does not
// belong to: a caption of a control or of a row stays apart from its neighbours.
TEST_F(MenuLayoutTest, NoTextCrowdsOtherTextOrAControlOnAnyScreen) {
    const char* crash = "crash";  // the run's vehicle crashes, as a hazard makes it
    const struct {
        int scene;
        std::vector<const char*> openers;
        const char* name;
    } screens[] = {
        {0, {}, "the garage"},
        {0, {"rightButton"}, "a vehicle for sale"},
        {0, {"rightButton", "rightButton"}, "the vehicle offered through advertisements"},
        {0, {"UpgradePanelButton"}, "the upgrade panel"},
        {0, {"WheelButton"}, "the wheel"},
        {0, {"LeaderboardButton"}, "the board"},
        {0, {"NameButton"}, "the name panel"},
        {0, {"AchievementsButton"}, "the achievements"},
        {0, {"AchievementsButton", "Claim0"}, "the offer to double a reward"},
        {0, {"SettingsButton"}, "the settings"},
        {0, {"SettingsButton", "ControlsButton"}, "the controls"},
        {0, {"SettingsButton", "ComfortButton"}, "the comfort choices"},
        {0,
         {"SettingsButton", "ControlsButton", "ControlsKey_laneRight_0"},
         "the controls waiting for a key"},
        {0, {"ExitButton"}, "the quit question"},
        {1, {}, "the run's tutorial"},
        {1, {"TutorialCompleteButton"}, "the run"},
        {0, {"rightButton", "BuyButton"}, "the message popup"},
        {1, {"TutorialCompleteButton", "PauseButton"}, "the pause menu"},
        {1, {"TutorialCompleteButton", crash}, "the revive offer"},
        {1, {"TutorialCompleteButton", crash, "SkipReviveButton"}, "the run's board"},
    };
    for (const glm::ivec2 size : {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}, glm::ivec2{800, 600},
                                  glm::ivec2{2560, 1080}, glm::ivec2{540, 1260}}) {
        for (const auto& screen : screens) {
            SCOPED_TRACE(std::string(screen.name) + " at " + shape(size));
            installSettings(SettingsStore::inMemory());  // a first start each time
            Input::current().setScreenSize(glm::vec2(size));
            engine.loadScene(screen.scene);
            frames(2);
            Scene& s = engine.scene();
            for (const char* opener : screen.openers) {
                if (opener == crash) {
                    ASSERT_NE(s.findComponent<MainPlayer>(), nullptr);
                    s.findComponent<MainPlayer>()->Die();
                    frames(120);  // the crash's slow motion, then the offer
                    continue;
                }
                ASSERT_NE(s.find(opener), nullptr) << opener;
                ASSERT_TRUE(s.find(opener)->getComponent<Button>()->click()) << opener;
                frames(30);  // a vehicle browsed to settles, a screen opens
            }
            // What is on top takes the screen: what a modal screen covers is not seen.
            const std::string modal = uiFocus(s).modal;
            const GameObject* top = modal.empty() ? nullptr : s.find(modal);
            auto shown = [&](const Component& c) {
                if (!c.isActiveAndEnabled()) return false;
                for (const GameObject* p = &c.gameObject(); p; p = p->parent())
                    if (p == top) return true;
                return top == nullptr;
            };
            auto related = [](const GameObject& a, const GameObject& b) {
                for (const GameObject* p = &a; p; p = p->parent())
                    if (p == &b) return true;
                for (const GameObject* p = &b; p; p = p->parent())
                    if (p == &a) return true;
                // Parts of one control: its face and its caption.
                return a.parent() && a.parent() == b.parent() && a.parent()->getComponent<Button>();
            };
            // The wheel's prizes turn with its disc, each on its own spoke: laid out turned, not here.
            auto turned = [](const GameObject& o) {
                for (const GameObject* p = &o; p; p = p->parent())
                    if (p->localRotation().w != 1.0f) return true;
                return false;
            };
            std::vector<Rect> texts, controls;
            for (TextLabel* t : s.findComponents<TextLabel>(false))
                if (shown(*t) && !t->text.empty() && t->color.a > 0.05f && !turned(t->gameObject()))
                    texts.push_back({t->gameObject().name, textBox(*t, size), &t->gameObject()});
            for (Button* b : s.findComponents<Button>(false))
                if (shown(*b) && b->gameObject().name != "veil")
                    controls.push_back({b->gameObject().name, uiRectPixels(*b, size), &b->gameObject()});
            // The chips and pictures beside text too: not a screen's backdrop or window, which hold
            // whole groups of it.
            const float screenArea = static_cast<float>(size.x) * static_cast<float>(size.y);
            for (Image* im : s.findComponents<Image>(false)) {
                const glm::vec4 r = uiRectPixels(*im, size);
                if (shown(*im) && im->color.a > 0.05f && !turned(im->gameObject()) &&
                    r.z * r.w < 0.08f * screenArea)
                    controls.push_back({im->gameObject().name, r, &im->gameObject()});
            }
            for (std::size_t i = 0; i < texts.size(); ++i) {
                for (std::size_t j = i + 1; j < texts.size(); ++j)
                    EXPECT_TRUE(apart(texts[i].rect, texts[j].rect))
                        << "\"" << texts[i].object->getComponent<TextLabel>()->text << "\" (" << texts[i].name
                        << ") crowds \"" << texts[j].object->getComponent<TextLabel>()->text << "\" ("
                        << texts[j].name << ")";
                for (const Rect& c : controls)
                    EXPECT_TRUE(related(*texts[i].object, *c.object) || apart(texts[i].rect, c.rect))
                        << "\"" << texts[i].object->getComponent<TextLabel>()->text << "\" (" << texts[i].name
                        << ") runs into " << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace kv
