// The world's colour cycle and its curved bend.
#include <gtest/gtest.h>

#include "menus/ambient_colour.h"
#include "menus/curved_world.h"
#include "platform/core/log.h"
#include "platform/render/meshes.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

using AmbientColourTest = test::EngineFixture;

// The colour tests run a component that blends a current colour towards a list of targets, handing
// the result to a sky material, a light and painted objects. The bend tests run a controller that
// writes a curve value, multiplied by a factor per shader slot, into the materials of active
// renderers. Both depend on frames: a change to a field shows in the materials after the next
// frame, except where a test calls the controller's setter directly. At speed one each 1/60 s
// frame leaves 59/60 of the gap, and sqrt(3) x (59/60)^307 is just under 0.01, hence the 307
// frames expected here.
TEST_F(AmbientColourTest, BlackToWhiteAtSpeedOneReachesTheTargetAfterAbout307Frames) {
    BackgroundColorLerp* lerp = nullptr;
    Light* light = nullptr;
    auto sky = std::make_shared<Material>("Sky", nullptr);
    load([&](Scene& s) {
        GameObject& o = s.createObject("ambient");
        light = &s.createObject("sun").addComponent<Light>();
        lerp = &o.addComponent<BackgroundColorLerp>();
        lerp->skyboxMaterial = sky;
        lerp->light = *light;
        lerp->newColor = {0, 0, 0, 1};
        lerp->targetColors = {{1, 1, 1, 1}, {0, 0, 0, 1}};
    });
    int frames = 0;
    // The index moves on once the target counts as reached; the cap of 1000 makes a blend that
    // never arrives fail instead of hanging.
    while (lerp->currentTargetIndex() == 0 && frames < 1000) {
        frame();
        ++frames;
    }
    // The first frame only starts the component.
    EXPECT_NEAR(frames - 1, 307, 2);
    // The sky is compared with a tolerance because the blend only approaches white and the target
    // changes while a small gap remains.
    EXPECT_NEAR(glm::distance(sky->getColor("_ColorB"), Color(1.0f)), 0.0f, 0.01f);
    EXPECT_EQ(light->color, lerp->newColor);
    EXPECT_EQ(lerp->currentTarget(), Color(0, 0, 0, 1)) << "two colours alternate";
}

TEST_F(AmbientColourTest, ALongFrameJumpsStraightToTheTargetAndAlphaCounts) {
    BackgroundColorLerp* lerp = nullptr;
    auto sky = std::make_shared<Material>("Sky", nullptr);
    load([&](Scene& s) {
        lerp = &s.createObject("ambient").addComponent<BackgroundColorLerp>();
        lerp->skyboxMaterial = sky;
        lerp->newColor = {1, 0, 0, 1};
        // The first target equals the starting colour in red, green and blue and differs only in
        // alpha, so a comparison that ignored alpha would count it as reached.
        lerp->targetColors = {{1, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    });
    frame();
    ASSERT_EQ(lerp->currentTargetIndex(), 0) << "an alpha difference alone is still a difference";
    // Speed x frame time of 1 or more: the target in one step (frames are capped at 0.1 s, so the
    // speed makes the product large here).
    lerp->lerpSpeed = 100;
    // At 1/60 s a speed of 100 gives about 1.67, past the 1 that means the whole way.
    const int before = lerp->currentTargetIndex();
    frame();
    EXPECT_EQ(lerp->currentTargetIndex(), (before + 1) % 3);
}

TEST_F(AmbientColourTest, SetupErrorsAreLoggedAndSwitchTheComponentOff) {
    struct Case {
        bool sky;
        int colours;
        const char* error;
    };
    // Each case breaks one condition only: the first has enough colours but no sky, the second a
    // sky but a single colour.
    for (const Case& c : {Case{false, 3, "Skybox Material not assigned!"},
                          Case{true, 1, "At least two colors are required!"}}) {
        SCOPED_TRACE(c.error);
        LogCapture log;
        // Every case gets its own engine, created after the log capture so that start-up messages
        // are caught too.
        Engine e;
        BackgroundColorLerp* lerp = nullptr;
        e.registerScene(0, "T", [&](Scene& s) {
            lerp = &s.createObject("ambient").addComponent<BackgroundColorLerp>();
            if (c.sky) lerp->skyboxMaterial = std::make_shared<Material>("Sky", nullptr);
            lerp->newColor = {0.2f, 0.3f, 0.4f, 1};
            lerp->targetColors.assign(static_cast<std::size_t>(c.colours), Color(1.0f));
        });
        e.loadScene(0);
        // Ten frames would visibly move the colour towards white if the component were still
        // running.
        for (int i = 0; i < 10; ++i) e.frame(1.0f / 60);
        EXPECT_TRUE(log.contains(c.error));
        EXPECT_FALSE(lerp->enabled());
        EXPECT_EQ(lerp->newColor, Color(0.2f, 0.3f, 0.4f, 1)) << "the authored colour stays";
    }
}

// Two renderers share one material and only one has the painting component. Its own copy must
// follow the blended colour, while the shared original and the other renderer keep their grey.
TEST_F(AmbientColourTest, ColorChangeObjectsPaintsOnlyItsOwnMaterialCopies) {
    BackgroundColorLerp* lerp = nullptr;
    auto shared = std::make_shared<Material>("Shared", nullptr, Color(0.5f));
    Renderer* painted = nullptr;
    Renderer* other = nullptr;
    load([&](Scene& s) {
        lerp = &s.createObject("ambient").addComponent<BackgroundColorLerp>();
        lerp->skyboxMaterial = std::make_shared<Material>("Sky", nullptr);
        lerp->newColor = {0, 0, 1, 1};
        lerp->targetColors = {{0, 0, 1, 1}, {1, 0, 0, 1}};
        GameObject& a = s.createObject("a");
        painted = &a.addComponent<Renderer>();
        painted->sharedMaterials = {shared};
        a.addComponent<ColorChangeObjects>();
        other = &s.createObject("b").addComponent<Renderer>();
        other->sharedMaterials = {shared};
    });
    frames(3);
    EXPECT_EQ(painted->materials()[0]->color(), lerp->newColor);
    EXPECT_EQ(shared->color(), Color(0.5f)) << "the shared material is not touched";
    EXPECT_EQ(other->sharedMaterials[0]->color(), Color(0.5f));
}

using CurvedWorldTest = test::EngineFixture;

// The expected values are the curve value times the slot factors 0.5, 1, 1, -2 and 0.5; for 0.002,
// slot 3 gives -0.004. Renderers 0 to 4 match the slots, 5 has a shader in no slot and 6 is
// inactive.
TEST_F(CurvedWorldTest, CurveValuePerSlotAndAShaderInTwoSlotsKeepsTheLaterOne) {
    std::array<ShaderRef, 5> shaders;
    for (int i = 0; i < 5; ++i)
        shaders[static_cast<std::size_t>(i)] =
            std::make_shared<Shader>(Shader{"s" + std::to_string(i), true});
    const ShaderRef plain = std::make_shared<Shader>(Shader{"plain"});
    GlobalCurvedShaderController* bend = nullptr;
    std::vector<Renderer*> renderers;
    GameObject* hidden = nullptr;
    load([&](Scene& s) {
        bend = &s.createObject("bend").addComponent<GlobalCurvedShaderController>();
        bend->curvedShader = shaders;
        for (int i = 0; i < 5; ++i) {
            Renderer& r = s.createObject("r" + std::to_string(i)).addComponent<Renderer>();
            r.sharedMaterials = {std::make_shared<Material>("m", shaders[static_cast<std::size_t>(i)])};
            renderers.push_back(&r);
        }
        Renderer& p = s.createObject("plain").addComponent<Renderer>();
        p.sharedMaterials = {std::make_shared<Material>("m", plain)};
        renderers.push_back(&p);
        hidden = &s.createObject("hidden");
        Renderer& h = hidden->addComponent<Renderer>();
        h.sharedMaterials = {std::make_shared<Material>("m", shaders[1])};
        hidden->setActive(false);
        renderers.push_back(&h);
    });
    struct Case {
        float value;
        std::array<float, 5> expected;
    };
    for (const Case& c : {Case{1.0f, {0.5f, 1.0f, 1.0f, -2.0f, 0.5f}}, Case{0.0f, {0, 0, 0, 0, 0}},
                          Case{0.002f, {0.001f, 0.002f, 0.002f, -0.004f, 0.001f}}}) {
        SCOPED_TRACE(c.value);
        // Called directly, so the values can be read without running a frame.
        bend->SetCurveValueForMaterials(c.value);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(renderers[i]->materials()[0]->getFloat("_CurveValue"), c.expected[i]);
        EXPECT_FALSE(renderers[5]->materials()[0]->hasFloat("_CurveValue"))
            << "a shader in no slot is untouched";
        // Read through the shared list, as the material was assigned, since this renderer has not
        // been bent yet.
        EXPECT_FALSE(renderers[6]->sharedMaterials[0]->hasFloat("_CurveValue")) << "inactive objects wait";
    }
    // One shader in slots 1 and 3: slot 3's factor is the one that stays.
    auto two = shaders;
    // Slots are applied in order, so this shader first gets 1 x 1 from slot 1 and then 1 x -2 from
    // slot 3, which overwrites it.
    two[3] = shaders[1];
    bend->curvedShader = two;
    bend->SetCurveValueForMaterials(1.0f);
    EXPECT_FLOAT_EQ(renderers[1]->materials()[0]->getFloat("_CurveValue"), -2.0f);
    hidden->setActive(true);
    // During a frame the value comes from this field, not from the last direct call, so it is set
    // to the same 1. The hidden renderer uses the doubled shader and therefore also ends at -2.
    bend->rotationValue = 1.0f;
    frame();
    EXPECT_FLOAT_EQ(renderers[6]->materials()[0]->getFloat("_CurveValue"), -2.0f)
        << "bent from its first frame";
}

// The bend is written where something changed, yet every frame shows it on every curved material:
// a new value reaches all active renderers, and renderers that become active later (shown again,
// cloned, enabled again after missing a change) bend from their first frame with the current value.
TEST_F(CurvedWorldTest, ChangesReachEveryMaterialAndRenderersBendFromTheirFirstActiveFrame) {
    std::array<ShaderRef, 5> shaders;
    for (std::size_t i = 0; i < 5; ++i)
        shaders[i] = std::make_shared<Shader>(Shader{"s" + std::to_string(i), true});
    const ShaderRef late = std::make_shared<Shader>(Shader{"late", true});
    GlobalCurvedShaderController* bend = nullptr;
    std::vector<Renderer*> shown;
    Renderer* hidden = nullptr;
    Renderer* lateShader = nullptr;
    load([&](Scene& s) {
        bend = &s.createObject("bend").addComponent<GlobalCurvedShaderController>();
        bend->curvedShader = shaders;
        for (int i = 0; i < 40; ++i) {
            Renderer& r = s.createObject("r" + std::to_string(i)).addComponent<Renderer>();
            // Renderer i uses slot i % 5, so 40 renderers give eight per slot, and expectAll finds
            // the factor by the same rule.
            r.sharedMaterials = {std::make_shared<Material>("m", shaders[static_cast<std::size_t>(i % 5)])};
            shown.push_back(&r);
        }
        GameObject& h = s.createObject("hidden");
        hidden = &h.addComponent<Renderer>();
        hidden->sharedMaterials = {std::make_shared<Material>("m", shaders[3])};
        h.setActive(false);
        lateShader = &s.createObject("late").addComponent<Renderer>();
        lateShader->sharedMaterials = {std::make_shared<Material>("m", late)};
    });
    const auto curve = [](Renderer& r) { return r.materials()[0]->getFloat("_CurveValue"); };
    const auto expectAll = [&](float value, const char* when) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_FLOAT_EQ(curve(*shown[i]), value * GlobalCurvedShaderController::slotFactors[i % 5])
                << when << ", renderer " << i;
    };
    bend->rotationValue = 0.004f;
    frame();
    expectAll(0.004f, "first frame");
    frames(3);
    bend->rotationValue = 0.01f;
    frame();
    expectAll(0.01f, "after a change");
    EXPECT_FALSE(hidden->sharedMaterials[0]->hasFloat("_CurveValue")) << "an inactive object waits";

    // Shown again, and disabled through a change then enabled again: the value now, at once.
    hidden->gameObject().setActive(true);
    // A frame passes with the renderer disabled before the value changes, so it really misses the
    // write of 0.02 and still holds 0.01 when enabled again.
    shown[7]->setEnabled(false);
    frame();
    bend->rotationValue = 0.02f;
    frame();
    shown[7]->setEnabled(true);
    frame();
    // The hidden renderer uses slot 3, factor -2; renderer 7 uses slot 7 % 5 = 2, factor 1.
    EXPECT_FLOAT_EQ(curve(*hidden), 0.02f * -2.0f);
    EXPECT_FLOAT_EQ(curve(*shown[7]), 0.02f * 1.0f) << "enabled again after missing a change";
    // A clone made during the run bends from the frame after it appears, with no change of value.
    GameObject& clone = engine.scene().instantiate(shown[4]->gameObject());
    frame();
    // The source is renderer 4, in slot 4, so the clone's factor is 0.5.
    EXPECT_FLOAT_EQ(curve(*clone.getComponent<Renderer>()), 0.02f * 0.5f);
    // A shader put into a slot bends its materials from then on.
    EXPECT_FALSE(lateShader->materials()[0]->hasFloat("_CurveValue"));
    // Only the slot's shader changes here, not the bend value, so the controller has to notice a
    // slot edit by itself.
    bend->curvedShader[2] = late;
    frame();
    EXPECT_FLOAT_EQ(curve(*lateShader), 0.02f);
    // Renderers with the shader that was just replaced in slot 2 keep the last value written to
    // them, so the whole set still matches.
    expectAll(0.02f, "after the slot change");
}

}  // namespace
}  // namespace kv
