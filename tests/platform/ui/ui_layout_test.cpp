// Layout, hit testing and pointer handling of the UI: no GL needed.
#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/ui_renderer.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

void expectRect(const glm::vec4& actual, const glm::vec4& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-3f) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-3f) << what;
}

class UiLayoutTest : public test::EngineFixture {};

struct RectCase {
    const char* name;
    glm::ivec2 viewport;
    UiRect rect;
    glm::vec4 expected;  // worked out by hand
};

// Sized from the short side (the same finger-sized controls on a phone held either way), unless the
// long side is too short for a wide layout to fit across (800x600).
TEST_F(UiLayoutTest, TopLevelControlsAnchorToTheScreenAndScaleFromTheShortSide) {
    const UiRect topRight{{1, 1}, {1, 1}, {-24, -22}, {36, 36}};
    const UiRect centre{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {170, 170}};
    const UiRect bottomLeft{{0, 0}, {0, 0}, {10, 20}, {100, 50}};
    const UiRect topCentre{{0.5f, 1}, {0.5f, 1}, {0, -18}, {160, 48}};
    // Anchored at the bottom-right corner but hanging from its own top-left: pivot is not anchor.
    const UiRect crossed{{1, 0}, {0, 1}, {0, 0}, {100, 40}};
    const RectCase cases[] = {
        {"top right 1280x720", {1280, 720}, topRight, {1220, 662, 36, 36}},
        {"top right 1920x1080", {1920, 1080}, topRight, {1830, 993, 54, 54}},
        {"top right 800x600", {800, 600}, topRight, {762.5f, 563.75f, 22.5f, 22.5f}},
        {"top right tall 720x1280", {720, 1280}, topRight, {660, 1222, 36, 36}},
        {"centre 1280x720", {1280, 720}, centre, {555, 315, 170, 170}},
        {"centre 1920x1080", {1920, 1080}, centre, {832.5f, 472.5f, 255, 255}},
        {"centre 800x600", {800, 600}, centre, {346.875f, 271.875f, 106.25f, 106.25f}},
        {"centre tall 720x1280", {720, 1280}, centre, {275, 595, 170, 170}},
        {"bottom left 1280x720", {1280, 720}, bottomLeft, {10, 20, 100, 50}},
        {"bottom left 800x600", {800, 600}, bottomLeft, {6.25f, 12.5f, 62.5f, 31.25f}},
        {"top centre tall 720x1280", {720, 1280}, topCentre, {280, 1214, 160, 48}},
        {"top centre wide 2560x720", {2560, 720}, topCentre, {1200, 654, 160, 48}},
        {"crossed 1280x720", {1280, 720}, crossed, {1280, -40, 100, 40}},
    };
    Scene& s = load([](Scene& scene) { scene.createObject("control").addComponent<Image>(); });
    Image& image = *s.findComponent<Image>();
    for (const RectCase& c : cases) {
        image.rect = c.rect;
        expectRect(uiRectPixels(image, c.viewport), c.expected, c.name);
    }
}

TEST_F(UiLayoutTest, AChildAnchorsInItsNearestAncestorWithAControl) {
    // The layout of the revive offer: a plain canvas object, a button in it, and the price label
    // hanging under the button through an object that has no control of its own.
    Scene& s = load([](Scene& scene) {
        GameObject& canvas = scene.createObject("canvas");
        canvas.addComponent<CanvasGroup>();
        GameObject& buttonObject = scene.createObject("button", &canvas);
        Button& button = buttonObject.addComponent<Button>();
        button.rect = {{0.5f, 0.5f}, {0.5f, 0.5f}, {-130, -110}, {220, 64}};
        GameObject& holder = scene.createObject("holder", &buttonObject);
        TextLabel& price = scene.createObject("price", &holder).addComponent<TextLabel>();
        price.rect = {{0.5f, 0}, {0.5f, 0}, {0, -26}, {160, 48}};
    });
    const Button& button = *s.findComponent<Button>();
    const TextLabel& price = *s.findComponent<TextLabel>();
    struct Case {
        glm::ivec2 viewport;
        glm::vec4 button, price;
    };
    const Case cases[] = {
        {{1280, 720}, {400, 218, 220, 64}, {430, 192, 160, 48}},
        {{1920, 1080}, {600, 327, 330, 96}, {645, 288, 240, 72}},
        {{720, 1280}, {120, 498, 220, 64}, {150, 472, 160, 48}},
    };
    for (const Case& c : cases) {
        const std::string at = std::to_string(c.viewport.x) + "x" + std::to_string(c.viewport.y);
        expectRect(uiRectPixels(button, c.viewport), c.button, "button at " + at);
        expectRect(uiRectPixels(price, c.viewport), c.price, "price at " + at);
    }
}

class UiPointerTest : public test::EngineFixture {
protected:
    static constexpr glm::ivec2 screen{1280, 720};

    // Two overlapping buttons: `back` covers x 100..300, `front` x 200..400, both y 100..200.
    // `front` is made first but drawn last: it sits under a root created after `back`'s root, while
    // `back` is a child added to the first root later. Drawing order, not creation order, decides.
    void SetUp() override {
        EngineFixture::SetUp();
        load([](Scene& scene) {
            GameObject& first = scene.createObject("firstRoot");
            GameObject& second = scene.createObject("secondRoot");
            Button& front = scene.createObject("front", &second).addComponent<Button>();
            front.rect = {{0, 0}, {0, 0}, {200, 100}, {200, 100}};
            Button& back = scene.createObject("back", &first).addComponent<Button>();
            back.rect = {{0, 0}, {0, 0}, {100, 100}, {200, 100}};
        });
        Scene& s = engine.scene();
        front = s.find("front")->getComponent<Button>();
        back = s.find("back")->getComponent<Button>();
        front->onClick.add(*front, std::function<void()>([this] { ++frontClicks; }));
        back->onClick.add(*back, std::function<void()>([this] { ++backClicks; }));
    }

    bool press(glm::vec2 p) { return UiRenderer::pointer(engine.scene(), true, p, screen); }
    bool release(glm::vec2 p) { return UiRenderer::pointer(engine.scene(), false, p, screen); }

    Button* front = nullptr;
    Button* back = nullptr;
    int frontClicks = 0, backClicks = 0;
    const glm::vec2 overlap{250, 150}, backOnly{150, 150}, frontOnly{350, 150}, nowhere{800, 500};
};

TEST_F(UiPointerTest, ButtonAtPicksTheTopmostActiveButton) {
    Scene& s = engine.scene();
    EXPECT_EQ(UiRenderer::buttonAt(s, overlap, screen), front);
    EXPECT_EQ(UiRenderer::buttonAt(s, backOnly, screen), back);
    EXPECT_EQ(UiRenderer::buttonAt(s, nowhere, screen), nullptr);
    // The right and top edges belong to the next pixel over.
    EXPECT_EQ(UiRenderer::buttonAt(s, {399.9f, 150}, screen), front);
    EXPECT_EQ(UiRenderer::buttonAt(s, {400, 150}, screen), nullptr);

    // A non-interactable button still covers what is under it.
    front->interactable = false;
    EXPECT_EQ(UiRenderer::buttonAt(s, overlap, screen), front);
    front->interactable = true;

    // Inactive objects, inactive parents and disabled components are not there to be hit.
    front->gameObject().setActive(false);
    EXPECT_EQ(UiRenderer::buttonAt(s, overlap, screen), back);
    front->gameObject().setActive(true);
    s.find("secondRoot")->setActive(false);
    EXPECT_EQ(UiRenderer::buttonAt(s, overlap, screen), back);
    s.findIncludingInactive("secondRoot")->setActive(true);
    front->setEnabled(false);
    EXPECT_EQ(UiRenderer::buttonAt(s, overlap, screen), back);
}

// An underlay root (an advertisement's banner) is drawn before the others however late it was made:
// what the others show covers it, and a modal screen shuts it out.
TEST_F(UiPointerTest, AnUnderlayIsDrawnUnderEveryOtherRoot) {
    Scene& s = engine.scene();
    GameObject& banner = s.createObject("banner");
    banner.addComponent<CanvasGroup>().underlay = true;
    Button& under = s.createObject("underButton", &banner).addComponent<Button>();
    under.rect = {{0, 0}, {0, 0}, {0, 100}, {600, 100}};
    EXPECT_EQ(UiRenderer::buttonAt(s, overlap, screen), front) << "made last, drawn first";
    EXPECT_EQ(UiRenderer::buttonAt(s, {50, 150}, screen), &under) << "where nothing covers it";
    s.find("secondRoot")->addComponent<CanvasGroup>().modal = true;
    EXPECT_EQ(UiRenderer::buttonAt(s, {50, 150}, screen), nullptr) << "shut out by a modal screen";
    s.find("secondRoot")->getComponent<CanvasGroup>()->modal = false;
    banner.getComponent<CanvasGroup>()->underlay = false;
    EXPECT_EQ(UiRenderer::buttonAt(s, overlap, screen), &under) << "a plain root made last is on top";
}

TEST_F(UiPointerTest, ButtonAtScalesWithTheScreen) {
    // At 1920x1080 `back` covers x 150..450 and y 150..300 in pixels.
    Scene& s = engine.scene();
    EXPECT_EQ(UiRenderer::buttonAt(s, {160, 290}, {1920, 1080}), back);
    EXPECT_EQ(UiRenderer::buttonAt(s, {160, 290}, screen), nullptr);
    EXPECT_EQ(UiRenderer::buttonAt(s, {120, 120}, {1920, 1080}), nullptr);
}

TEST_F(UiPointerTest, PressAndReleaseOnTheSameButtonClicksOnce) {
    EXPECT_TRUE(press(overlap));
    EXPECT_TRUE(front->pressed);
    EXPECT_FALSE(back->pressed);
    EXPECT_EQ(frontClicks, 0) << "a press alone does not click";
    EXPECT_TRUE(release({260, 160}));
    EXPECT_EQ(frontClicks, 1);
    EXPECT_EQ(backClicks, 0);
    EXPECT_FALSE(front->pressed);
    // The release was used up: another release does not click again.
    EXPECT_TRUE(release(overlap));
    EXPECT_EQ(frontClicks, 1);
}

TEST_F(UiPointerTest, AReleaseAwayFromThePressedButtonDoesNotClick) {
    struct Case {
        const char* name;
        glm::vec2 down, up;
        bool downHits, upHits;
    };
    const Case cases[] = {
        {"pressed on front, released on back", frontOnly, backOnly, true, true},
        {"pressed on front, released on nothing", frontOnly, nowhere, true, false},
        {"pressed on nothing, released on front", nowhere, frontOnly, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.down), c.downHits) << c.name;
        EXPECT_EQ(release(c.up), c.upHits) << c.name;
        EXPECT_EQ(frontClicks + backClicks, 0) << c.name;
        EXPECT_FALSE(front->pressed || back->pressed) << c.name << ": every release clears the press";
    }
}

TEST_F(UiPointerTest, ANonInteractableButtonNeverClicks) {
    front->interactable = false;
    EXPECT_TRUE(press(overlap)) << "it still takes the press from the game";
    EXPECT_FALSE(front->pressed);
    EXPECT_TRUE(release(overlap));
    EXPECT_EQ(frontClicks, 0);
    EXPECT_EQ(backClicks, 0) << "the button under it is covered";

    // Turned off between press and release.
    front->interactable = true;
    press(overlap);
    front->interactable = false;
    release(overlap);
    EXPECT_EQ(frontClicks, 0);

    // Its object deactivated between press and release: the release reaches the button under it,
    // which was never pressed.
    front->interactable = true;
    press(overlap);
    front->gameObject().setActive(false);
    EXPECT_TRUE(release(overlap));
    EXPECT_EQ(frontClicks + backClicks, 0);
}

TEST_F(UiPointerTest, HoverMarksOnlyTheButtonUnderThePointer) {
    Scene& s = engine.scene();
    UiRenderer::hover(s, overlap, screen);
    EXPECT_TRUE(front->hovered);
    EXPECT_FALSE(back->hovered);
    UiRenderer::hover(s, backOnly, screen);
    EXPECT_FALSE(front->hovered);
    EXPECT_TRUE(back->hovered);
    UiRenderer::hover(s, nowhere, screen);
    EXPECT_FALSE(front->hovered || back->hovered);
}

TEST_F(UiLayoutTest, AnObjectsTransformMovesItsControlsAndTheirHits) {
    // A disc turned a quarter counter-clockwise about its centre: the button that sat to its right
    // now sits above it. A second one, moved up and doubled by its own transform, is hit there.
    Button* turned = nullptr;
    Button* moved = nullptr;
    load([&](Scene& scene) {
        GameObject& disc = scene.createObject("disc");
        disc.addComponent<Image>().rect.size = {400, 400};
        disc.setLocalEulerAngles({0, 0, 90});
        GameObject& b = scene.createObject("turned", &disc);
        turned = &b.addComponent<Button>();
        turned->rect.offset = {150, 0};
        turned->rect.size = {40, 40};
        GameObject& m = scene.createObject("moved");
        moved = &m.addComponent<Button>();
        moved->rect.anchor = moved->rect.pivot = {0, 0};
        moved->rect.size = {20, 20};
        m.setLocalPosition({0, 100, 0});
        m.setLocalScale({2, 2, 1});
    });
    const glm::ivec2 view{1280, 720};
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {640 + 150, 360}, view), nullptr)
        << "not where it was laid out";
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {640, 360 + 150}, view), turned);
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {640 + 15, 360 + 165}, view), turned)
        << "its whole turned square";
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {5, 5}, view), nullptr);
    // Its centre (10, 10) moves up by 100; doubled about it, it spans -10..30 across and 90..130 up.
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {-5, 92}, view), moved);
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {28, 128}, view), moved);
    EXPECT_EQ(UiRenderer::buttonAt(engine.scene(), {10, 135}, view), nullptr);
}

}  // namespace
}  // namespace kv
