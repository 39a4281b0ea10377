// The UI drawn for real in a window (the test command runs this under Xvfb) and read back.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "platform/core/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/pictures.h"
#include "platform/ui/ui_renderer.h"
#include "platform/window/window.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

struct Pixels {
    std::vector<std::uint8_t> rgba;
    glm::ivec2 size{0};
    // (x, y) in pixels from the bottom-left, as the UI places things.
    glm::ivec3 at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(size.y - 1 - y) * size.x + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    glm::ivec3 at(glm::vec2 p) const { return at(static_cast<int>(p.x), static_cast<int>(p.y)); }
};

bool near(glm::ivec3 a, glm::ivec3 b, int tolerance) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
           std::abs(a.z - b.z) <= tolerance;
}

std::string str(glm::ivec3 c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
}

constexpr glm::vec4 backdrop{0.1f, 0.1f, 0.1f, 1.0f};
const glm::ivec3 backdropBytes{26, 26, 26};

class UiRendererTest : public test::EngineFixture {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
        EngineFixture::SetUp();
        std::string error;
        WindowOptions options;
        options.vsync = false;
        window = Window::open(options, error);
        ASSERT_NE(window, nullptr) << error;
        ui = UiRenderer::create(error);
        ASSERT_NE(ui, nullptr) << error;
        load([](Scene& s) { build(s); });
        viewport = window->drawableSize();
    }
    void TearDown() override {
        if (!window) return;
        EngineFixture::TearDown();
        ui.reset();
        window.reset();
    }

    static Image& addImage(Scene& s, const char* name, GameObject* parent, glm::vec2 anchor, glm::vec2 size,
                           glm::vec4 color) {
        Image& im = s.createObject(name, parent).addComponent<Image>();
        im.rect = {anchor, {0.5f, 0.5f}, {0, 0}, size};
        im.color = color;
        return im;
    }

    static void build(Scene& s) {
        Image& back = addImage(s, "backdrop", nullptr, {0, 0}, {1280, 720}, backdrop);
        back.rect.pivot = {0, 0};

        TextLabel& title = s.createObject("title").addComponent<TextLabel>();
        title.rect = {{0.5f, 1}, {0.5f, 1}, {0, -30}, {700, 100}};
        title.text = "KORVELA 152m";
        title.fontSize = 64;
        title.bold = true;
        title.color = {1.0f, 0.9f, 0.2f, 1.0f};

        Image& ring = addImage(s, "ring", nullptr, {0.2f, 0.4f}, {200, 200}, {1.0f, 0.75f, 0.2f, 1.0f});
        ring.radialFill = true;
        ring.setFillAmount(0.5f);

        const char* names[] = {"normal", "pressed", "disabled"};
        for (int i = 0; i < 3; ++i) {
            Button& b = s.createObject(names[i]).addComponent<Button>();
            b.rect = {{0.5f, 0.4f}, {0.5f, 0.5f}, {0, 90.0f - 90.0f * i}, {220, 64}};
            b.label = "GO";
            b.pressed = i == 1;
            b.interactable = i != 2;
        }

        Slider& slider = s.createObject("slider").addComponent<Slider>();
        slider.rect = {{0.8f, 0.6f}, {0.5f, 0.5f}, {0, 0}, {300, 24}};
        slider.setRange(2, 6);
        slider.setValue(3);  // a quarter of the way
        slider.fillColor = {0.2f, 1.0f, 0.3f, 1.0f};

        GameObject& faded = s.createObject("faded");
        faded.addComponent<CanvasGroup>().alpha = 0.5f;
        GameObject& inner = s.createObject("inner", &faded);
        inner.addComponent<CanvasGroup>().alpha = 0.8f;
        addImage(s, "white", &inner, {0.8f, 0.25f}, {100, 100}, {1, 1, 1, 1});
    }

    Pixels drawn() {
        ui->draw(engine.scene(), viewport);
        Pixels p;
        p.rgba = window->readPixels(p.size);
        return p;
    }
    // Draws until no quad waits for its own shader (a fresh renderer brings in one a frame), so what
    // is checked is the fast path itself; `pause` with the pause overlay over it.
    void drawOnOwnShaders(bool pause = false) {
        for (int frame = 0; frame < 16; ++frame) {
            ui->draw(engine.scene(), viewport);
            int waiting = ui->lastStats().shadersWaiting;
            if (pause) {
                ui->drawPauseOverlay(viewport);
                waiting += ui->lastStats().shadersWaiting;
            }
            if (waiting == 0) return;
        }
        ADD_FAILURE() << "shaders still waiting after 16 frames";
    }
    glm::vec4 rectOf(const char* name) {
        return uiRectPixels(*engine.scene().findIncludingInactive(name)->getComponent<UiElement>(), viewport);
    }
    static glm::vec2 centreOf(const glm::vec4& r) { return {r.x + r.z * 0.5f, r.y + r.w * 0.5f}; }

    std::unique_ptr<Window> window;
    std::unique_ptr<UiRenderer> ui;
    glm::ivec2 viewport{0};
};

TEST_F(UiRendererTest, TextIsAntiAliasedShadowedAndAlignedByThePivot) {
    const Pixels p = drawn();
    ASSERT_EQ(p.size, viewport);
    const glm::vec4 r = rectOf("title");
    std::set<int> colours;
    int ink = 0, halo = 0;
    int inkLeft = p.size.x, inkRight = -1;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.w); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.z); ++x) {
            const glm::ivec3 c = p.at(x, y);
            colours.insert(c.x << 16 | c.y << 8 | c.z);
            if (c.x > 200 && c.y > 180 && c.z < 120) {
                ++ink;
                inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
            }
            if (c.x < 14 && c.y < 14 && c.z < 14) ++halo;
        }
    EXPECT_GT(colours.size(), 40u) << "smooth edges give many shades between ink and backdrop";
    EXPECT_GT(ink, 1500) << "the label's own colour fills its strokes";
    EXPECT_GT(halo, 300) << "a dark halo darker than the backdrop surrounds the strokes";
    // Pivot x 0.5: the ink is centred in the rect.
    const float middle = (static_cast<float>(inkLeft + inkRight)) * 0.5f;
    EXPECT_NEAR(middle, r.x + r.z * 0.5f, r.z * 0.05f);
    EXPECT_GT(inkRight - inkLeft, 250) << "twelve glyphs at 64 pixels are wide";

    // Between the controls, the backdrop alone.
    for (int x = 20; x < 120; x += 7) EXPECT_EQ(p.at(x, p.size.y / 2 + 150), backdropBytes);
}

TEST_F(UiRendererTest, TheRingFillsClockwiseFromTheTop) {
    const Pixels p = drawn();
    const glm::vec4 r = rectOf("ring");
    const glm::vec2 c = centreOf(r);
    const float mid = r.z * 0.5f - r.z * 0.06f;  // halfway through the ring's thickness
    const glm::ivec3 lit{255, 191, 51};
    auto onRing = [&](float turn) {
        const float a = turn * 6.2831853f;
        return p.at(c + mid * glm::vec2(std::sin(a), std::cos(a)));
    };
    for (float turn : {0.02f, 0.25f, 0.45f})
        EXPECT_TRUE(near(onRing(turn), lit, 6)) << turn << " " << str(onRing(turn));
    for (float turn : {0.55f, 0.75f, 0.98f}) {
        const glm::ivec3 empty = onRing(turn);
        EXPECT_LT(empty.x, backdropBytes.x) << turn << ": the empty part is a dark track, " << str(empty);
    }
    EXPECT_EQ(p.at(c), backdropBytes) << "the ring's hole shows what is behind";

    // Fill follows the model: at a quarter, the bottom is empty too.
    engine.scene().find("ring")->getComponent<Image>()->setFillAmount(0.25f);
    const Pixels q = drawn();
    const float a = 0.45f * 6.2831853f;
    EXPECT_LT(q.at(c + mid * glm::vec2(std::sin(a), std::cos(a))).x, backdropBytes.x);
}

TEST_F(UiRendererTest, ATurnedObjectTurnsWhatItDraws) {
    // A wheel's section: an eighth of a disc about straight up, on an object turned a quarter
    // counter-clockwise, with a square child out on its axis: both end up on the left.
    Scene& s = engine.scene();
    GameObject& disc = s.createObject("turnedDisc");
    Image& sector = disc.addComponent<Image>();
    sector.picture = "sector";
    sector.setFillAmount(0.125f);
    sector.rect = {{0.8f, 0.25f}, {0.5f, 0.5f}, {0, 0}, {160, 160}};
    sector.color = {0.2f, 1.0f, 0.3f, 1.0f};
    disc.setLocalEulerAngles({0, 0, 90});
    Image& marker = s.createObject("marker", &disc).addComponent<Image>();
    marker.rect = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {10, 10}};
    marker.color = {1.0f, 0.0f, 1.0f, 1.0f};
    marker.gameObject().setLocalPosition({0, 60, 0});
    s.find("white")->setActive(false);  // it shares the corner
    const Pixels p = drawn();
    const glm::vec2 c = centreOf(uiRectPixels(sector, viewport));
    const float radius = 80.0f * uiScale(viewport);
    // The slice is shaded toward its rim, so its colour is green, not one exact value.
    const glm::ivec3 slice = p.at(c + glm::vec2(-0.4f * radius, 0.1f * radius));
    EXPECT_TRUE(slice.y > 180 && slice.x < 90 && slice.z < 110) << "the slice points left: " << str(slice);
    EXPECT_EQ(p.at(c + glm::vec2(0.0f, 0.4f * radius)), backdropBytes) << "not up, where it was drawn";
    EXPECT_EQ(p.at(c + glm::vec2(0.4f * radius, 0.0f)), backdropBytes);
    const float out = 60.0f * uiScale(viewport);
    EXPECT_EQ(p.at(c + glm::vec2(-out, 0.0f)), glm::ivec3(255, 0, 255)) << "the child is carried round";
}

TEST_F(UiRendererTest, ButtonStatesSliderFillAndCanvasGroupsShow) {
    const Pixels p = drawn();
    // Inside each panel, left of its caption.
    auto panel = [&](const char* name) {
        const glm::vec4 r = rectOf(name);
        return p.at(glm::vec2(r.x + r.z * 0.12f, r.y + r.w * 0.5f));
    };
    const glm::ivec3 normal = panel("normal"), pressed = panel("pressed"), disabled = panel("disabled");
    EXPECT_FALSE(near(normal, pressed, 12)) << str(normal) << " " << str(pressed);
    EXPECT_FALSE(near(normal, disabled, 12)) << str(normal) << " " << str(disabled);
    EXPECT_FALSE(near(pressed, disabled, 12)) << str(pressed) << " " << str(disabled);
    EXPECT_GT(normal.z, normal.x + 60) << "the normal panel is blue";
    EXPECT_LT(std::abs(disabled.x - disabled.z), 20) << "the disabled panel is grey, " << str(disabled);
    // The caption is drawn over the panel, centred.
    const glm::vec4 nr = rectOf("normal");
    int captionInk = 0;
    for (int x = static_cast<int>(nr.x + nr.z * 0.4f); x < static_cast<int>(nr.x + nr.z * 0.6f); ++x)
        for (int y = static_cast<int>(nr.y + nr.w * 0.3f); y < static_cast<int>(nr.y + nr.w * 0.7f); ++y)
            captionInk += p.at(x, y).x > 230 && p.at(x, y).y > 230;
    EXPECT_GT(captionInk, 40);

    const glm::vec4 s = rectOf("slider");
    const glm::ivec3 filled = p.at(glm::vec2(s.x + s.z * 0.12f, s.y + s.w * 0.5f));
    const glm::ivec3 track = p.at(glm::vec2(s.x + s.z * 0.7f, s.y + s.w * 0.5f));
    EXPECT_GT(filled.y, 200) << str(filled);
    EXPECT_LT(track.y, backdropBytes.y) << "past the value, the dark track: " << str(track);

    // White at 0.5 x 0.8 over the backdrop.
    const int expected = static_cast<int>(255 * 0.4f + 26 * 0.6f + 0.5f);
    const glm::ivec3 faded = p.at(centreOf(rectOf("white")));
    EXPECT_TRUE(near(faded, {expected, expected, expected}, 3)) << str(faded);
}

// The focus on an unseen button over a picture (an advertisement's link) frames the picture and
// leaves it to be seen; on a button with a face it is a ring behind the face.
TEST_F(UiRendererTest, TheFocusFramesAnUnseenButtonsPictureWithoutHidingIt) {
    Scene& s = engine.scene();
    Image& picture = addImage(s, "picture", nullptr, {0.3f, 0.8f}, {200, 80}, {0.1f, 0.8f, 0.2f, 1.0f});
    Button& link = s.createObject("link", &picture.gameObject()).addComponent<Button>();
    link.rect.size = picture.rect.size;
    link.normalColor = link.hoveredColor = link.pressedColor = link.disabledColor = glm::vec4(0.0f);
    link.focused = true;
    engine.scene().find("normal")->getComponent<Button>()->focused = true;
    const Pixels p = drawn();
    const glm::vec4 r = rectOf("picture");
    const glm::ivec3 inside = p.at(centreOf(r));
    EXPECT_TRUE(near(inside, {26, 204, 51}, 6)) << "the picture shows: " << str(inside);
    const glm::ivec3 frame = p.at(glm::vec2(r.x - 2.0f, r.y + r.w * 0.5f));
    EXPECT_GT(frame.x, 200) << "a gold frame just outside it: " << str(frame);
    EXPECT_GT(frame.y, 170) << str(frame);
    const glm::vec4 n = rectOf("normal");
    const glm::ivec3 face = p.at(glm::vec2(n.x + n.z * 0.12f, n.y + n.w * 0.5f));
    EXPECT_GT(face.z, face.x + 60) << "the focused button's face is still its own blue: " << str(face);
}

// A button's caption, and a label that may shrink, step down in size to stay inside their places.
TEST_F(UiRendererTest, TextTooWideForItsPlaceStepsDownToStayInsideIt) {
    Button& b = engine.scene().createObject("narrow").addComponent<Button>();
    b.rect = {{0.3f, 0.12f}, {0.5f, 0.5f}, {0, 0}, {160, 56}};
    b.label = "ACHIEVEMENTS";  // over 200 pixels wide in the bold face at 26
    TextLabel& t = engine.scene().createObject("adTitle").addComponent<TextLabel>();
    t.rect = {{0.7f, 0.12f}, {0.5f, 0.5f}, {0, 0}, {240, 48}};
    t.text = "Vedo roz Uvevi - yours for three ads";  // about 690 pixels at 34
    t.fontSize = 34;
    t.bold = true;
    t.shrinkToFit = true;
    const Pixels p = drawn();
    for (const char* name : {"narrow", "adTitle"}) {
        SCOPED_TRACE(name);
        const glm::vec4 r = rectOf(name);
        int ink = 0, left = p.size.x, right = -1;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.w); ++y)
            for (int x = static_cast<int>(r.x) - 60; x < static_cast<int>(r.x + r.z) + 60; ++x) {
                const glm::ivec3 c = p.at(x, y);
                if (c.x < 230 || c.y < 230 || c.z < 230) continue;
                ++ink;
                left = std::min(left, x), right = std::max(right, x);
            }
        // The button's rounded ends take a few pixels more than the label's plain edges.
        const int margin = name == std::string("narrow") ? 6 : 0;
        EXPECT_GT(ink, 100) << "the text is drawn";
        EXPECT_GE(left, static_cast<int>(r.x) + margin) << "inside at the left";
        EXPECT_LE(right, static_cast<int>(r.x + r.z) - margin) << "inside at the right";
        EXPECT_GT(right - left, static_cast<int>(r.z * 0.6f)) << "a size down, not a speck";
    }
}

TEST_F(UiRendererTest, ControlsSideBySideShareDrawCalls) {
    drawOnOwnShaders();
    const int calls = ui->lastStats().drawCalls;
    const int quads = ui->lastStats().quads;
    // A row of captioned buttons beside the others: panels and captions alternate in the laid-out
    // order, yet none overlaps another control.
    for (int i = 0; i < 4; ++i) {
        Button& b = engine.scene().createObject("row" + std::to_string(i)).addComponent<Button>();
        b.rect = {{0.5f, 0.1f}, {0.5f, 0.5f}, {-390.0f + 260.0f * i, 0}, {220, 64}};
        b.label = "ROW";
    }
    drawOnOwnShaders();
    EXPECT_GE(ui->lastStats().quads, quads + 4 * 4) << "each button of the row is drawn with its caption";
    EXPECT_EQ(ui->lastStats().drawCalls, calls) << "more controls, no more draw calls";
}

// Every shape kind, overlapping one another and the screen's edges, under and over a veil, turned,
// faded, with a picture: the fast path (regrouped quads, a shader per kind, flat veils) must give
// the very bytes the plain path gives.
TEST_F(UiRendererTest, TheFastPathDrawsExactlyWhatThePlainPathDraws) {
    Scene& s = engine.scene();
    std::vector<std::uint8_t> checker(16 * 8 * 4);
    for (std::size_t i = 0; i < checker.size(); ++i) checker[i] = static_cast<std::uint8_t>((i * 37) % 256);
    setPicture("checker", 16, 8, checker);
    struct Shape {
        const char* picture;
        glm::vec2 anchor, size;
        float turn;
    };
    const Shape shapes[] = {
        {"panel", {0.1f, 0.9f}, {500, 300}, 0},  // a card whose corner leaves the screen
        {"gem", {0.22f, 0.42f}, {60, 80}, 0},    // over the ring
        {"lock", {0.8f, 0.62f}, {60, 80}, 0},    // over the slider
        {"gear", {0.55f, 0.55f}, {90, 90}, 30},  // over a button, turned
        {"disc", {0.9f, 0.85f}, {150, 150}, 0},  {"sector", {0.9f, 0.85f}, {150, 150}, 45},  // on the disc
        {"pointer", {0.9f, 0.96f}, {40, 40}, 0}, {"vehicle", {0.35f, 0.2f}, {200, 100}, 0},
        {"burst", {0.65f, 0.2f}, {160, 160}, 0}, {"checker", {0.45f, 0.85f}, {128, 64}, 0},
        {"", {0.05f, 0.3f}, {300, 40}, -10},  // a plain rectangle
    };
    for (const Shape& shape : shapes) {
        Image& im = addImage(s, "shape", nullptr, shape.anchor, shape.size, {0.9f, 0.5f, 0.3f, 0.85f});
        im.picture = shape.picture;
        if (std::string(shape.picture) == "sector") im.setFillAmount(0.2f);
        im.gameObject().setLocalEulerAngles({0, 0, shape.turn});
    }
    // A wide button leaving the screen on the left, with its rounded end on screen.
    Button& wide = s.createObject("wide").addComponent<Button>();
    wide.rect = {{0.0f, 0.7f}, {0.5f, 0.5f}, {100, 0}, {900, 120}};
    wide.label = "WIDE";
    wide.focused = true;
    // A screen over all of that: a veil over the whole screen, a card and its controls.
    GameObject& overlay = s.createObject("overlay");
    overlay.addComponent<CanvasGroup>().alpha = 0.9f;
    Button& veil = s.createObject("veil", &overlay).addComponent<Button>();
    veil.rect = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {6000, 6000}};
    veil.interactable = false;
    veil.disabledColor = {0.3f, 0.35f, 0.5f, 0.55f};
    // And a frame a little larger than the screen: its rounded corners just cut the screen's.
    Button& frame = s.createObject("frame", &overlay).addComponent<Button>();
    frame.rect = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1286, 726}};
    frame.interactable = false;
    frame.disabledColor = {0.6f, 0.1f, 0.1f, 0.5f};
    Image& card = addImage(s, "card", &overlay, {0.5f, 0.5f}, {700, 400}, {0.05f, 0.08f, 0.18f, 0.96f});
    card.picture = "panel";
    Button& ok = s.createObject("ok", &card.gameObject()).addComponent<Button>();
    ok.rect = {{0.5f, 0.2f}, {0.5f, 0.5f}, {0, 0}, {240, 70}};
    ok.label = "OK";
    TextLabel& note = s.createObject("note", &card.gameObject()).addComponent<TextLabel>();
    note.rect = {{0.5f, 0.7f}, {0.5f, 0.5f}, {0, 0}, {600, 80}};
    note.text = "Everything under the veil";
    note.fontSize = 40;

    auto drawn = [&](bool reference, bool pause) {
        ui->setReferenceDrawing(reference);
        drawOnOwnShaders(pause);
        Pixels p;
        p.rgba = window->readPixels(p.size);
        return p;
    };
    for (const bool overlayShown : {false, true})
        for (const bool pause : {false, true}) {
            overlay.setActive(overlayShown);
            const Pixels plain = drawn(true, pause);
            const Pixels fast = drawn(false, pause);
            ASSERT_EQ(plain.size, fast.size);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < plain.rgba.size(); i += 4)
                differing += !std::equal(&plain.rgba[i], &plain.rgba[i] + 3, &fast.rgba[i]);
            EXPECT_EQ(differing, 0u) << "overlay " << overlayShown << ", pause " << pause;
        }
    removePicture("checker");
}

// A fresh renderer draws its first frame with the general shader alone (the driver builds a shader
// at its first draw, and the window shows sooner) and brings in one shape's own shader a frame, the
// pixels the same on every frame.
TEST_F(UiRendererTest, AFreshRendererBringsInOneShaderAFrameWithTheSamePixels) {
    std::string error;
    auto plain = UiRenderer::create(error);
    ASSERT_NE(plain, nullptr) << error;
    plain->setReferenceDrawing(true);
    plain->draw(engine.scene(), viewport);
    Pixels reference;
    reference.rgba = window->readPixels(reference.size);

    Pixels p = drawn();
    int waiting = ui->lastStats().shadersWaiting;
    EXPECT_GE(waiting, 3) << "the scene has text, rings, buttons and panels, each with a shader of its own";
    EXPECT_EQ(p.rgba, reference.rgba) << "first frame";
    for (int frame = 2; waiting > 0 && frame < 16; ++frame) {
        p = drawn();
        EXPECT_EQ(ui->lastStats().shadersWaiting, waiting - 1) << "frame " << frame;
        waiting = ui->lastStats().shadersWaiting;
        EXPECT_EQ(p.rgba, reference.rgba) << "frame " << frame;
    }
    EXPECT_EQ(waiting, 0);
}

TEST_F(UiRendererTest, ChangingTextRedrawsAndHiddenObjectsAreNotDrawn) {
    TextLabel& title = *engine.scene().find("title")->getComponent<TextLabel>();
    const Pixels before = drawn();
    const int quadsBefore = ui->lastStats().quads;
    title.text = "KORVELA 153m";
    const Pixels after = drawn();
    EXPECT_NE(before.rgba, after.rgba);
    EXPECT_EQ(ui->lastStats().quads, quadsBefore);

    engine.scene().find("title")->setActive(false);
    const Pixels hidden = drawn();
    const glm::vec4 r = rectOf("title");
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.z); x += 3)
        ASSERT_EQ(hidden.at(x, static_cast<int>(r.y + r.w * 0.5f)), backdropBytes) << x;
}

TEST_F(UiRendererTest, TheGlyphAtlasGrowsAndStartsOverWithoutLosingText) {
    TextLabel& title = *engine.scene().find("title")->getComponent<TextLabel>();
    // A renderer that never saw the text before draws the reference frame.
    auto reference = [&] {
        std::string error;
        auto fresh = UiRenderer::create(error);
        EXPECT_NE(fresh, nullptr) << error;
        fresh->draw(engine.scene(), viewport);
        Pixels p;
        p.rgba = window->readPixels(p.size);
        return p;
    };
    LogCapture log;
    // Thirty-six glyphs this large do not fit the first atlas.
    title.fontSize = 200;
    title.text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    ui->draw(engine.scene(), viewport);
    ASSERT_TRUE(log.contains("glyph atlas grown")) << "the case needs a grown atlas";
    // Glyphs made before the atlas grew must still be where their quads say.
    title.text = "AB";
    EXPECT_EQ(drawn().rgba, reference().rgba);

    // More text sizes than the atlas keeps faces for: it starts over in the middle of a frame, after
    // the title's glyphs were laid out and before the last button's caption is.
    title.fontSize = 64;
    title.text = "KORVELA 152m";
    Button& last = *engine.scene().find("disabled")->getComponent<Button>();
    bool startedOver = false;
    for (int size = 8; size <= 90 && !startedOver; size += 2) {
        last.labelSize = static_cast<float>(size);
        log.clear();
        const Pixels frame = drawn();
        startedOver = log.contains("glyph atlas started over");
        if (startedOver) {
            EXPECT_EQ(frame.rgba, reference().rgba) << "at caption size " << size;
        }
    }
    EXPECT_TRUE(startedOver) << "the case needs an atlas that starts over";
}

TEST_F(UiRendererTest, PauseOverlayDimsAndWrites) {
    ui->draw(engine.scene(), viewport);
    ui->drawPauseOverlay(viewport);
    Pixels p;
    p.rgba = window->readPixels(p.size);
    EXPECT_LT(p.at(40, 40).x, backdropBytes.x) << "dimmed";
    int ink = 0;
    for (int y = p.size.y / 2; y < p.size.y / 2 + 60; ++y)
        for (int x = p.size.x / 2 - 150; x < p.size.x / 2 + 150; ++x) ink += p.at(x, y).x > 220;
    EXPECT_GT(ink, 800) << "PAUSED in the middle of the screen";
}

// Under a screen's veil the scene and the controls under it are drawn once into an image and shown
// again from it: every frame must look as if all were drawn anew, and the image must be drawn anew
// whenever what it shows may have changed.
class BackdropTest : public UiRendererTest {
protected:
    void SetUp() override {
        UiRendererTest::SetUp();
        if (!window) return;
        // The opaque backdrop would hide the scene: the veil and a card over it stand for a screen.
        engine.scene().find("backdrop")->setActive(false);
        Image& veil =
            addImage(engine.scene(), "veil", nullptr, {0.5f, 0.5f}, {6000, 6000}, {0.0f, 0.0f, 0.05f, 0.55f});
        veilObject = &veil.gameObject();
        addImage(engine.scene(), "card", nullptr, {0.5f, 0.5f}, {300, 200}, {0.05f, 0.08f, 0.18f, 0.96f});
        under.draw = [this] {
            ++sceneDraws;
            GLint box[4] = {};
            glGetIntegerv(GL_SCISSOR_BOX, box);
            if (glIsEnabled(GL_SCISSOR_TEST) && box[3] < viewport.y)
                bandRows += box[3];
            else
                ++wholeDraws;
            glClearColor(sceneColor.r, sceneColor.g, sceneColor.b, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        };
        under.pose = [this] { return pose; };
    }
    // The frame as the window loop draws it, and as it would be drawn without the image.
    Pixels shown() {
        ui->draw(engine.scene(), viewport, under);
        Pixels p;
        p.rgba = window->readPixels(p.size);
        return p;
    }
    Pixels drawnAnew() {
        const int draws = sceneDraws;
        under.draw();
        sceneDraws = draws;
        return drawn();
    }

    UiRenderer::Underlay under;
    glm::vec3 sceneColor{0.2f, 0.6f, 0.3f};
    std::uint64_t pose = 1;
    int sceneDraws = 0;
    int wholeDraws = 0;  // of them, over the whole screen
    int bandRows = 0;    // rows drawn by the others, in bands
    GameObject* veilObject = nullptr;
};

TEST_F(BackdropTest, AScreenOverAStillSceneIsShownFromItsImageAndLooksAsIfDrawnAnew) {
    drawOnOwnShaders();
    // The first frame cannot know whether the controls over the veil hold still: its image holds
    // what is under the veil, the next frame's all of it.
    for (int frame = 0; frame < 2; ++frame) {
        shown();
        EXPECT_TRUE(ui->backdropStats().used);
        EXPECT_TRUE(ui->backdropStats().redrawn);
    }
    wholeDraws = 0;
    const Pixels first = shown();
    EXPECT_FALSE(ui->backdropStats().redrawn);
    EXPECT_EQ(wholeDraws, 0);
    bandRows = 0;
    // Two whole images drawn a band a frame, and shown in turn: still the same frame, and no frame
    // that draws the whole scene.
    for (int frame = 0; frame < 2 * UiRenderer::backdropBands; ++frame) {
        const Pixels again = shown();
        ASSERT_EQ(wholeDraws, 0) << "frame " << frame << " drew the whole still scene again";
        ASSERT_TRUE(ui->backdropStats().used);
        ASSERT_FALSE(ui->backdropStats().redrawn);
        ASSERT_EQ(again.rgba, first.rgba) << "frame " << frame;
    }
    EXPECT_EQ(bandRows, 2 * viewport.y) << "each row once an image";
    EXPECT_EQ(first.rgba, drawnAnew().rgba);
}

TEST_F(BackdropTest, TheImageIsDrawnAnewWhenWhatItShowsMayHaveChanged) {
    struct Case {
        const char* what;
        std::function<void()> change;
        int framesUntilShown;  // frames after the change until it must show
    };
    const Case cases[] = {
        {"the view moved", [this] { pose = 2; }, 1},
        {"a control under the veil changed",
         [this] { engine.scene().find("title")->getComponent<TextLabel>()->text = "KORVELA 153m"; }, 1},
        {"the veil darkened", [this] { veilObject->getComponent<Image>()->color.a = 0.7f; }, 1},
        // A colour that drifts under a still view changes no key: it shows once an image drawn a
        // band a frame after it is whole.
        {"the scene's colour drifted",
         [this] {
             sceneColor = {0.8f, 0.2f, 0.2f};
         },
         2 * UiRenderer::backdropBands},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drawOnOwnShaders();
        shown();
        shown();
        c.change();
        Pixels last;
        for (int frame = 0; frame < c.framesUntilShown; ++frame) last = shown();
        EXPECT_TRUE(ui->backdropStats().used);
        EXPECT_EQ(last.rgba, drawnAnew().rgba);
    }
}

TEST_F(BackdropTest, AControlTurningOverTheVeilIsDrawnOverTheImageWithWhatLiesOverItAlone) {
    // A screen with a turning wheel: a disc and a slice on it turning over the card, a cap over its
    // middle laid out after them, a caption beside it and a countdown that ticks now and then, both
    // away from it.
    Scene& s = engine.scene();
    Image& wheel = addImage(s, "wheel", nullptr, {0.5f, 0.5f}, {180, 180}, {0.9f, 0.9f, 0.8f, 1.0f});
    wheel.picture = "disc";
    Image& slice =
        addImage(s, "slice", &wheel.gameObject(), {0.5f, 0.5f}, {160, 160}, {0.2f, 1.0f, 0.3f, 1.0f});
    slice.picture = "sector";
    slice.setFillAmount(0.125f);
    wheel.gameObject().setLocalEulerAngles({0, 0, 3.0f});
    addImage(s, "cap", nullptr, {0.5f, 0.5f}, {30, 30}, {1.0f, 0.0f, 1.0f, 1.0f});
    TextLabel& caption = s.createObject("caption").addComponent<TextLabel>();
    caption.rect = {{0.15f, 0.85f}, {0.5f, 0.5f}, {0, 0}, {200, 50}};
    caption.text = "SPIN";
    TextLabel& countdown = s.createObject("countdown").addComponent<TextLabel>();
    countdown.rect = {{0.85f, 0.15f}, {0.5f, 0.5f}, {0, 0}, {200, 50}};
    countdown.text = "7";
    drawOnOwnShaders();
    shown();
    shown();
    ASSERT_EQ(ui->backdropStats().quadsOver, 0) << "a still screen is held whole";
    const glm::vec2 middle = centreOf(rectOf("cap"));
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        wheel.gameObject().setLocalEulerAngles({0, 0, 3.0f + 7.0f * static_cast<float>(frame + 1)});
        if (frame == 6) countdown.text = "6";
        const Pixels p = shown();
        ASSERT_TRUE(ui->backdropStats().used);
        // The frame the slice starts turning and the one the countdown ticks take the changed control
        // out of the image; every other frame shows the image again.
        EXPECT_EQ(ui->backdropStats().redrawn, frame == 0 || frame == 6);
        // Over the image: the slice, and the cap that lies over it (and the tick once it has ticked);
        // the card under them, the disc (a disc turned is the same disc) and the caption stay in
        // the image.
        EXPECT_EQ(ui->backdropStats().quadsOver, frame < 6 ? 2 : 3);
        EXPECT_EQ(p.at(middle), glm::ivec3(255, 0, 255)) << "the cap stays over the slice";
        ASSERT_EQ(p.rgba, drawnAnew().rgba);
    }
    // Once everything holds still the image takes it all in again.
    shown();
    EXPECT_TRUE(ui->backdropStats().redrawn);
    const Pixels still = shown();
    EXPECT_FALSE(ui->backdropStats().redrawn);
    EXPECT_EQ(ui->backdropStats().quadsOver, 0);
    // Held in the image, the turned slice's smoothed edge may come out a step of 255 apart from
    // the same slice drawn on the screen (the two are rasterized apart); nothing else may differ.
    const Pixels anew = drawnAnew();
    int apart = 0;
    for (int y = 0; y < still.size.y; ++y)
        for (int x = 0; x < still.size.x; ++x)
            if (still.at(x, y) != anew.at(x, y)) {
                ++apart;
                EXPECT_TRUE(near(still.at(x, y), anew.at(x, y), 1)) << x << ", " << y;
            }
    EXPECT_LT(apart, 20);
}

TEST_F(BackdropTest, ALargeControlThatComesToHoldStillWhileAnotherTurnsIsTakenIntoTheImageSoon) {
    // A banner over most of the screen fades in while a slice over it turns, then holds still.
    Scene& s = engine.scene();
    Image& banner = addImage(s, "banner", nullptr, {0.5f, 0.5f}, {1000, 560}, {0.3f, 0.1f, 0.4f, 0.5f});
    Image& slice = addImage(s, "slice", nullptr, {0.5f, 0.5f}, {160, 160}, {0.2f, 1.0f, 0.3f, 1.0f});
    slice.picture = "sector";
    slice.setFillAmount(0.125f);
    drawOnOwnShaders();
    shown();
    shown();
    int takenIn = -1;  // the frame the banner went into the image
    for (int frame = 0; frame < 16; ++frame) {
        SCOPED_TRACE(frame);
        slice.gameObject().setLocalEulerAngles({0, 0, 7.0f * static_cast<float>(frame + 1)});
        if (frame < 3) banner.color.a = 0.5f + 0.1f * static_cast<float>(frame + 1);
        const Pixels p = shown();
        const int over = ui->backdropStats().quadsOver;
        if (frame < 3) {
            EXPECT_EQ(over, 2) << "the changing banner and the slice over it";
        } else if (takenIn < 0 && over == 1) {
            takenIn = frame;
            EXPECT_TRUE(ui->backdropStats().redrawn);
        } else {
            EXPECT_EQ(over, takenIn < 0 ? 2 : 1);
            EXPECT_FALSE(ui->backdropStats().redrawn);
        }
        ASSERT_EQ(p.rgba, drawnAnew().rgba);
    }
    // Not at once, as a control that changes every so often would then draw the image anew twice
    // each time; but within a few frames.
    EXPECT_GE(takenIn, 5);
    EXPECT_LE(takenIn, 12);
}

TEST_F(BackdropTest, AViewMovingFrameAfterFrameIsDrawnStraightAndAScreenWithoutAVeilNeedsNoImage) {
    drawOnOwnShaders();
    for (int frame = 0; frame < 4; ++frame) {
        ++pose;
        const int draws = sceneDraws;
        const Pixels p = shown();
        EXPECT_EQ(sceneDraws, draws + 1) << frame;
        if (frame >= 1) {
            EXPECT_FALSE(ui->backdropStats().used) << frame;
        }
        EXPECT_EQ(p.rgba, drawnAnew().rgba) << frame;
    }
    veilObject->setActive(false);
    for (int frame = 0; frame < 3; ++frame) {
        const int draws = sceneDraws;
        const Pixels p = shown();
        EXPECT_EQ(sceneDraws, draws + 1) << frame;
        EXPECT_FALSE(ui->backdropStats().used);
        EXPECT_EQ(p.rgba, drawnAnew().rgba) << frame;
    }
}

}  // namespace
}  // namespace kv
