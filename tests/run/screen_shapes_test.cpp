// The run on every window shape from a phone held upright to a wide monitor: the camera shows all
// three lanes at the vehicle and the hazards 1.5 s ahead at top speed, the vehicle is in view from the
// first frame, and the heads-up display's controls do not overlap.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "platform/render/render.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_renderer.h"
#include "run/camera_follow.h"
#include "support/run_fixture.h"

namespace kv {
namespace {

class ScreenShapesTest : public test::RunFixture {
protected:
    // Where a world point lands on the screen, in -1..1 both ways, as the renderer draws it (the
    // curved world's bend included).
    glm::vec2 onScreen(glm::vec3 p, glm::ivec2 size) {
        const GameObject& eye = camera->gameObject();
        const glm::vec3 forward = eye.rotation() * glm::vec3(0, 0, 1);
        glm::vec3 bendAxis(forward.x, 0.0f, forward.z);
        bendAxis = glm::normalize(bendAxis);
        const float ahead = glm::dot(p - eye.position(), bendAxis);
        p.y -= bend * ahead * ahead;
        const float aspect = static_cast<float>(size.x) / static_cast<float>(size.y);
        const glm::mat4 view =
            glm::mat4_cast(glm::conjugate(eye.rotation())) * glm::translate(glm::mat4(1.0f), -eye.position());
        const glm::vec4 clip =
            glm::perspectiveLH_NO(glm::radians(camera->verticalFieldOfView(aspect)), aspect, 0.3f, 600.0f) * view *
            glm::vec4(p, 1.0f);
        EXPECT_GT(clip.w, 0.0f) << "behind the camera";
        return glm::vec2(clip) / clip.w;
    }
    void expectInView(glm::vec3 p, glm::ivec2 size, const std::string& what) {
        const glm::vec2 s = onScreen(p, size);
        EXPECT_TRUE(s.x > -1 && s.x < 1 && s.y > -1 && s.y < 1)
            << what << " at (" << s.x << ", " << s.y << ") on " << size.x << "x" << size.y;
    }

    Camera* camera = nullptr;
    float bend = 0;
};

TEST_F(ScreenShapesTest, AllLanesAndTheHazardsAheadAreInViewAndTheDisplayDoesNotOverlap) {
    camera = engine.scene().findComponent<Camera>();
    ASSERT_NE(camera, nullptr);
    const float laneWidth = runner->laneWidth;
    for (const glm::ivec2 size : {glm::ivec2{720, 1280}, glm::ivec2{1280, 720}, glm::ivec2{800, 600},
                                  glm::ivec2{2560, 1080}, glm::ivec2{540, 1260}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        input().setScreenSize(glm::vec2(size));
        engine.loadScene(runSceneIndex);
        frames(2);  // the load, then the first frame, where the camera takes its place
        player = engine.scene().findComponent<MainPlayer>();
        runner = player->runner.get();
        camera = engine.scene().findComponent<Camera>();
        bend = 0.0003f * 0.5f;  // the run scene's bend on the track's shader
        expectInView(position(), size, "the vehicle on the first frame");
        drive(90);
        const glm::vec3 at = position();
        for (float x : {-1.5f * laneWidth, 1.5f * laneWidth})
            expectInView({x, 0.0f, at.z + 2.0f}, size, "the track's edge by the vehicle");
        const float ahead = 1.5f * 60.0f;  // 1.5 s at the first vehicle's top speed
        for (float x : {-laneWidth, 0.0f, laneWidth}) {
            expectInView({x, 0.0f, at.z + ahead}, size, "a lane 1.5 s ahead");
            expectInView({x, 4.0f, at.z + ahead}, size, "the top of a gate 1.5 s ahead");
        }

        std::vector<std::pair<std::string, glm::vec4>> hud;
        for (const char* name : {"boostSlider", "distanceText", "gemText", "gemIcon", "PauseButton"}) {
            GameObject* o = engine.scene().find(name);
            ASSERT_NE(o, nullptr) << name;
            for (const auto& c : o->components())
                if (auto* e = dynamic_cast<UiElement*>(c.get()))
                    hud.emplace_back(name, uiRectPixels(*e, size));
        }
        for (std::size_t i = 0; i < hud.size(); ++i) {
            const glm::vec4 a = hud[i].second;
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.z <= size.x && a.y + a.w <= size.y)
                << hud[i].first << " off screen";
            if (hud[i].first == "PauseButton") {  // a finger's width: about 7 mm of a phone's short side
                EXPECT_GE(std::min(a.z, a.w), 0.08f * std::min(size.x, size.y)) << "too small to touch";
            }
            for (std::size_t j = i + 1; j < hud.size(); ++j) {
                const glm::vec4 b = hud[j].second;
                const bool apart =
                    a.x + a.z <= b.x || b.x + b.z <= a.x || a.y + a.w <= b.y || b.y + b.w <= a.y;
                EXPECT_TRUE(apart) << hud[i].first << " overlaps " << hud[j].first;
            }
        }
    }
}

// The revive price reads as every gem price does: the gem, then the figure, on one line under the
// REVIVE control.
TEST_F(ScreenShapesTest, TheRevivePriceShowsItsGemJustBeforeTheFigure) {
    for (const glm::ivec2 size : {glm::ivec2{720, 1280}, glm::ivec2{1280, 720}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        input().setScreenSize(glm::vec2(size));
        engine.loadScene(runSceneIndex);
        frames(2);
        GameObject* button = engine.scene().findIncludingInactive("gemsButton");
        GameObject* icon = engine.scene().findIncludingInactive("gemsIcon");
        GameObject* count = engine.scene().findIncludingInactive("gemsCount");
        ASSERT_TRUE(button && icon && count);
        ASSERT_NE(icon->getComponent<Image>(), nullptr);
        EXPECT_EQ(icon->getComponent<Image>()->picture, "gem");
        const glm::vec4 b = uiRectPixels(*button->getComponent<Button>(), size);
        const glm::vec4 g = uiRectPixels(*icon->getComponent<Image>(), size);
        const glm::vec4 t = uiRectPixels(*count->getComponent<TextLabel>(), size);
        EXPECT_LE(g.x + g.z, t.x) << "the gem overlaps the figure";
        EXPECT_LT(t.x - (g.x + g.z), g.z) << "the gem stands apart from its figure";
        EXPECT_TRUE(g.y < t.y + t.w && t.y < g.y + g.w) << "the gem and the figure are not on one line";
        EXPECT_TRUE(g.x >= b.x && g.y + g.w <= b.y) << "the price is not under the control";
    }
}

// The first run's explanation and the end panel, on every window shape: text at its full reference size
// (never shrunk to fit a tall screen) and controls a finger can press, the explanation all on screen.
TEST_F(ScreenShapesTest, TheTutorialAndTheEndPanelKeepFullSizedTextAndFingerSizedControls) {
    settings().setInt("Run", 0);  // the explanation shows
    for (const glm::ivec2 size : {glm::ivec2{720, 1280}, glm::ivec2{1280, 720}, glm::ivec2{800, 600},
                                  glm::ivec2{2560, 1080}, glm::ivec2{540, 1260}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        input().setScreenSize(glm::vec2(size));
        engine.loadScene(runSceneIndex);
        frames(2);
        const float scale = uiScale(size);
        for (const char* screenName : {"TutorialCanvas", "LeaderboardCanvas"}) {
            GameObject* screen = engine.scene().findIncludingInactive(screenName);
            ASSERT_NE(screen, nullptr) << screenName;
            auto under = [&](const GameObject& o) {
                for (const GameObject* p = &o; p; p = p->parent())
                    if (p == screen) return true;
                return false;
            };
            auto drawnScale = [&](const UiElement& e) { return uiRectPixels(e, size).w / e.rect.size.y; };
            for (TextLabel* label : engine.scene().findComponents<TextLabel>(true))
                if (under(label->gameObject())) {
                    EXPECT_GE(label->fontSize * drawnScale(*label), 20.0f * scale - 0.01f)
                        << label->gameObject().name << " in " << screenName;
                }
            for (Button* b : engine.scene().findComponents<Button>(true)) {
                if (!under(b->gameObject()) || b->gameObject().name == "veil") continue;
                const glm::vec4 r = uiRectPixels(*b, size);
                EXPECT_GE(std::min(r.z, r.w), 44.0f * scale) << b->gameObject().name;
                if (screen->activeInHierarchy()) {
                    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.z <= size.x && r.y + r.w <= size.y)
                        << b->gameObject().name << " off screen";
                }
            }
        }
        ASSERT_TRUE(engine.scene().findIncludingInactive("TutorialCanvas")->activeInHierarchy());
    }
}

}  // namespace
}  // namespace kv
