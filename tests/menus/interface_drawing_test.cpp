// The game's own screens drawn in a real window (the test command runs this under Xvfb): the UI
// renderer's fast path must put the very bytes on screen that its plain path puts there, for the
// garage, every screen that opens over it and the run's screens, wide and tall; and text from the
// back-end keeps to its place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/session.h"
#include "platform/core/engine.h"
#include "platform/render/gl_renderer.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_renderer.h"
#include "platform/window/window.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

struct Screen {
    const char* name;
    int scene;
    const char* opens;  // the button that opens it, or null for the scene as it starts
};

const Screen screens[] = {
    {"garage", menuSceneIndex, nullptr},
    {"settings", menuSceneIndex, "SettingsButton"},
    {"leaderboard", menuSceneIndex, "LeaderboardButton"},
    {"name", menuSceneIndex, "NameButton"},
    {"achievements", menuSceneIndex, "AchievementsButton"},
    {"wheel", menuSceneIndex, "WheelButton"},
    {"upgrades", menuSceneIndex, "UpgradePanelButton"},
    {"quit", menuSceneIndex, "ExitButton"},
    {"tutorial", runSceneIndex, nullptr},
    {"pause", runSceneIndex, "PauseButton"},
};

class InterfaceDrawingTest : public test::EngineFixture, public ::testing::WithParamInterface<glm::ivec2> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
        EngineFixture::SetUp();
        WindowOptions options;
        options.vsync = false;
        options.width = GetParam().x;
        options.height = GetParam().y;
        std::string error;
        window = Window::open(options, error);
        ASSERT_NE(window, nullptr) << error;
        scene = GlRenderer::create(error);
        ASSERT_NE(scene, nullptr) << error;
        ui = UiRenderer::create(error);
        ASSERT_NE(ui, nullptr) << error;
        registerGameScenes(engine);
    }
    void TearDown() override {
        if (!window) return;
        EngineFixture::TearDown();
        ui.reset();
        scene.reset();
        window.reset();
    }

    std::vector<std::uint8_t> drawn(bool reference) {
        ui->setReferenceDrawing(reference);
        // The same scene under both, so only the interface can differ; drawn again while quads wait
        // for their own shaders (one comes in a frame), so the fast path is what is compared.
        for (int frame = 0; frame < 16; ++frame) {
            scene->draw(engine.scene(), window->drawableSize());
            ui->draw(engine.scene(), window->drawableSize());
            if (ui->lastStats().shadersWaiting == 0) break;
        }
        EXPECT_EQ(ui->lastStats().shadersWaiting, 0);
        glm::ivec2 size{0};
        return window->readPixels(size);
    }

    std::unique_ptr<Window> window;
    std::unique_ptr<GlRenderer> scene;
    std::unique_ptr<UiRenderer> ui;
};

TEST_P(InterfaceDrawingTest, EveryScreenLooksTheSameOnTheFastPath) {
    for (const Screen& screen : screens) {
        engine.loadScene(screen.scene);
        frames(20);
        if (screen.opens) {
            ASSERT_TRUE(clickButtonNamed(engine, screen.opens)) << screen.name;
            frames(30);  // halfway into its opening, then open
        }
        for (int step = 0; step < 2; ++step) {
            const auto plain = drawn(true);
            const auto fast = drawn(false);
            ASSERT_EQ(plain.size(), fast.size());
            std::size_t differing = 0;
            for (std::size_t i = 0; i < plain.size(); i += 4)
                differing +=
                    plain[i] != fast[i] || plain[i + 1] != fast[i + 1] || plain[i + 2] != fast[i + 2];
            EXPECT_EQ(differing, 0u) << screen.name << ", step " << step;
            frames(30);
        }
    }
}

// A display name is up to 25 characters, wider than the name panel at its size: it shrinks to stay
// on the panel.
TEST_P(InterfaceDrawingTest, TheLongestNameStaysOnTheNamePanel) {
    engine.loadScene(menuSceneIndex);
    frames(20);
    ASSERT_TRUE(clickButtonNamed(engine, "NameButton"));
    frames(40);
    GameObject* name = engine.scene().find("userID");
    ASSERT_NE(name, nullptr);
    name->getComponent<TextLabel>()->text = std::string(25, 'W');
    frames(1);
    const glm::ivec2 size = window->drawableSize();
    const std::vector<std::uint8_t> pixels = drawn(false);
    const glm::vec4 frame = uiRectPixels(*engine.scene().find("nameFrame")->getComponent<UiElement>(), size);
    const glm::vec4 label = uiRectPixels(*name->getComponent<UiElement>(), size);
    int ink = 0, outside = 0;
    for (int y = static_cast<int>(label.y); y < static_cast<int>(label.y + label.w); ++y)
        for (int x = 0; x < size.x; ++x) {
            const std::size_t i = (static_cast<std::size_t>(size.y - 1 - y) * size.x + x) * 4;
            // The name's gold: bright red and green, little blue.
            if (pixels[i] < 200 || pixels[i + 1] < 150 || pixels[i + 2] > 140) continue;
            ++ink;
            outside += x < frame.x || x >= frame.x + frame.z;
        }
    EXPECT_GT(ink, 200) << "the name is drawn";
    EXPECT_EQ(outside, 0) << "gold pixels beside the panel";
}

INSTANTIATE_TEST_SUITE_P(WideAndTall, InterfaceDrawingTest,
                         ::testing::Values(glm::ivec2(1280, 720), glm::ivec2(720, 1280)));

}  // namespace
}  // namespace kv
