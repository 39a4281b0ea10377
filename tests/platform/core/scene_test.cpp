// Scene objects, components, references, cloning and scene loads.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Kept outside the components, so the numbers can still be read after a component is destroyed,
// and several probes can add to one total.
struct Counts {
    int awake = 0, enable = 0, disable = 0, start = 0, update = 0, fixed = 0, destroy = 0;
};

// Counts its engine callbacks through a pointer that is null at first, so the pointer must be set
// before the first callback. Tests do this while a scene is being built, through addComponentWith,
// or while the object is inactive. The references serve the clone and destruction tests.
class Probe : public ComponentOf<Probe> {
public:
    Counts* counts = nullptr;
    Ref<GameObject> target;
    Ref<Probe> buddy;
    std::vector<Ref<GameObject>> list;
    void awake() override { ++counts->awake; }
    void onEnable() override { ++counts->enable; }
    void onDisable() override { ++counts->disable; }
    void start() override { ++counts->start; }
    void update() override { ++counts->update; }
    void fixedUpdate() override { ++counts->fixed; }
    void onDestroy() override { ++counts->destroy; }
};

// Creates another object from its update, once.
class Spawner : public ComponentOf<Spawner> {
public:
    Counts* counts = nullptr;
    Probe* spawned = nullptr;
    void update() override {
        // Without this guard, each update would create another object and the counts would no
        // longer describe a single probe.
        if (spawned) return;
        spawned =
            &scene().createObject("spawned").addComponentWith<Probe>([&](Probe& p) { p.counts = counts; });
    }
};

class SceneTest : public test::EngineFixture {
protected:
    Counts counts;
};

TEST_F(SceneTest, SceneValuesAreWiredBeforeAwake) {
    Probe* probe = nullptr;
    // Starts at -1 to tell an awake that never ran from one that found an empty reference, which
    // writes 0.
    int seenTargets = -1;
    class Checker : public ComponentOf<Checker> {
    public:
        Ref<GameObject> target;
        int* seen = nullptr;
        void awake() override { *seen = target ? 1 : 0; }
    };
    load([&](Scene& s) {
        GameObject& a = s.createObject("a");
        probe = &a.addComponent<Probe>();
        probe->counts = &counts;
        EXPECT_EQ(counts.awake, 0) << "awake ran while the scene was still being built";
        auto& c = a.addComponent<Checker>();
        c.seen = &seenTargets;
        // Set after the component was added and naming an object created later still, so awake
        // sees it only if it waits for the whole build.
        c.target = s.createObject("b");
    });
    EXPECT_EQ(counts.awake, 1);
    EXPECT_EQ(counts.enable, 1);
    EXPECT_EQ(seenTargets, 1);
}

TEST_F(SceneTest, ObjectCreatedDuringAFrameStartsAtTheNextFrame) {
    Spawner* spawner = nullptr;
    load([&](Scene& s) {
        spawner = &s.createObject("spawner").addComponent<Spawner>();
        spawner->counts = &counts;
    });
    frame();
    // The spawner created the probe in its own update during this frame. It is awake already, but
    // neither start nor update may reach it until the next frame.
    ASSERT_NE(spawner->spawned, nullptr);
    EXPECT_EQ(counts.awake, 1) << "a component added at run time wakes at once";
    EXPECT_EQ(counts.start, 0);
    EXPECT_EQ(counts.update, 0);
    frame();
    EXPECT_EQ(counts.start, 1);
    EXPECT_EQ(counts.update, 1);
}

TEST_F(SceneTest, PhysicsStepsFollowGameTime) {
    load([&](Scene& s) { s.createObject("p").addComponent<Probe>().counts = &counts; });
    frames(61);  // the first frame runs start; 60 more are one second
    // Fifty steps in one second means a fixed step of 0.02 s. At half speed the same sixty frames
    // hold half a second of game time, hence 25 steps below.
    EXPECT_EQ(counts.fixed, 50);
    engine.setTimeScale(0.5f);
    counts.fixed = 0;
    frames(60);
    EXPECT_EQ(counts.fixed, 25);
    // A stalled frame is capped, not turned into a burst of steps.
    counts.fixed = 0;
    engine.setTimeScale(1.0f);
    // Uncapped, three seconds would need 150 steps. The cap also applies to the reported frame
    // time, so the surplus is dropped and not made up later.
    frame(3.0f);
    EXPECT_LE(counts.fixed, Engine::maxStepsPerFrame);
    EXPECT_NEAR(engine.time().unscaledDeltaTime, Engine::maxDeltaTime, 1e-6);
}

TEST_F(SceneTest, ReferenceToDestroyedObjectReadsEmptyAfterTheFrame) {
    Scene& scene = loadEmpty();
    GameObject& a = scene.createObject("a");
    GameObject& child = scene.createObject("child", &a);
    Probe& p = child.addComponentWith<Probe>([&](Probe& p) { p.counts = &counts; });
    // Both references are taken before the destruction, one to the parent and one to a component
    // on its child, to show that the whole subtree goes.
    Ref<GameObject> refA = a;
    Ref<Probe> refP = p;
    scene.destroy(a);
    EXPECT_TRUE(refA) << "destruction waits for the end of the frame";
    frame();
    EXPECT_FALSE(refA);
    EXPECT_FALSE(refP) << "children and their components go with their parent";
    // The reference itself stays usable after its target is gone and gives null instead of a
    // dangling pointer.
    EXPECT_EQ(refP.get(), nullptr);
    EXPECT_EQ(counts.destroy, 1);
    EXPECT_EQ(counts.disable, 1);
    EXPECT_EQ(scene.findIncludingInactive("child"), nullptr);
}

TEST_F(SceneTest, SceneLoadDestroysTheOldSceneAtTheEndOfTheFrame) {
    engine.registerScene(
        0, "Menu", [&](Scene& s) { s.createObject("menuThing").addComponent<Probe>().counts = &counts; });
    engine.registerScene(1, "Run", [&](Scene& s) { s.createObject("runThing"); });
    engine.loadScene(0);
    frame();
    // Held across the load so that the end of the old object can be checked after its scene has
    // been replaced.
    Ref<GameObject> menuThing = engine.scene().find("menuThing");
    engine.setTimeScale(0.6f);
    class Loader : public ComponentOf<Loader> {
    public:
        bool* sawOldScene = nullptr;
        void update() override {
            // The call only requests the load. Looking up an old object straight afterwards, in
            // the same update, shows that nothing has been torn down yet.
            Engine::current().loadScene(1);
            *sawOldScene = scene().find("menuThing") != nullptr;
        }
    };
    bool sawOld = false;
    engine.scene().createObject("loader").addComponentWith<Loader>(
        [&](Loader& l) { l.sawOldScene = &sawOld; });
    frame();  // the loader starts
    frame();  // it asks for the load; the old scene is still whole in this frame
    EXPECT_TRUE(sawOld);
    EXPECT_EQ(engine.scene().name(), "Run");
    EXPECT_EQ(engine.scene().buildIndex(), 1);
    EXPECT_FALSE(menuThing);
    EXPECT_EQ(counts.destroy, 1);
    EXPECT_NE(engine.scene().find("runThing"), nullptr);
    EXPECT_FLOAT_EQ(engine.time().timeScale, 0.6f) << "the time scale survives a scene load";
}

TEST_F(SceneTest, ActivationDeliversEnableAndDisableThroughTheHierarchy) {
    Scene& scene = loadEmpty();
    GameObject& parent = scene.createObject("parent");
    GameObject& child = scene.createObject("child", &parent);
    // Switched off before the probe is added, which holds back awake and leaves time to set the
    // counts pointer after addComponent.
    child.setActive(false);
    Probe& p = child.addComponent<Probe>();
    p.counts = &counts;
    EXPECT_EQ(counts.awake, 0) << "an inactive object's components wait to wake";
    child.setActive(true);
    EXPECT_EQ(counts.awake, 1);
    EXPECT_EQ(counts.enable, 1);
    parent.setActive(false);
    // Switching off the parent changes the child's effective state but not its own flag, so the
    // child comes back together with the parent.
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_TRUE(child.activeSelf());
    EXPECT_EQ(counts.disable, 1);
    // The probe got its onDisable when the parent went off, so a second one here would count the
    // same change twice.
    p.setEnabled(false);  // no call while the object is inactive
    parent.setActive(true);
    // The object is active again but the component is disabled, so onEnable stays at one until
    // both conditions hold.
    EXPECT_EQ(counts.enable, 1);
    p.setEnabled(true);
    EXPECT_EQ(counts.enable, 2);
    // Awake runs once in a component's life, however often it is switched off and on.
    EXPECT_EQ(counts.awake, 1);
}

TEST_F(SceneTest, LookUpFindsComponentsInChildrenAndInactiveObjects) {
    Scene& scene = loadEmpty();
    GameObject& root = scene.createObject("root");
    GameObject& hidden = scene.createObject("hidden", &root);
    hidden.setActive(false);
    Probe& p = hidden.addComponentWith<Probe>([&](Probe& p) { p.counts = &counts; });
    // The defaults differ between the look-ups: the search through children skips inactive objects
    // unless asked, while findComponent includes them unless told not to.
    EXPECT_EQ(root.getComponentInChildren<Probe>(), nullptr);
    EXPECT_EQ(root.getComponentInChildren<Probe>(true), &p);
    EXPECT_EQ(scene.findComponent<Probe>(), &p) << "scene-wide look-up includes inactive objects";
    EXPECT_EQ(scene.findComponent<Probe>(false), nullptr);
    EXPECT_EQ(scene.find("hidden"), nullptr);
    EXPECT_EQ(scene.findIncludingInactive("hidden"), &hidden);
}

TEST_F(SceneTest, CloneCopiesComponentsAndChildrenAndRepointsInnerReferences) {
    Scene& scene = loadEmpty();
    GameObject& outside = scene.createObject("outside");
    GameObject& original = scene.createObject("car");
    original.tag = "MainPlayer";
    original.layer = 3;
    original.setLocalPosition({1, 2, 3});
    GameObject& wheel = scene.createObject("wheel", &original);
    Probe& p = original.addComponentWith<Probe>([&](Probe& p) { p.counts = &counts; });
    p.target = wheel;
    // One entry points inside the original and one outside it, so a single list shows both that
    // references are repointed and that foreign ones are kept.
    p.list = {wheel, outside};
    Probe& wp = wheel.addComponentWith<Probe>([&](Probe& p) { p.counts = &counts; });
    // Names a component, not an object, so cloning has to map components to their copies as well.
    p.buddy = wp;

    GameObject& copy = scene.instantiate(original);
    EXPECT_EQ(copy.name, "car");
    EXPECT_EQ(copy.tag, "MainPlayer");
    EXPECT_EQ(copy.layer, 3);
    EXPECT_EQ(copy.localPosition(), glm::vec3(1, 2, 3));
    ASSERT_EQ(copy.childCount(), 1u);
    Probe* cp = copy.getComponent<Probe>();
    ASSERT_NE(cp, nullptr);
    ASSERT_NE(cp, &p);
    EXPECT_EQ(cp->target.get(), copy.child(0)) << "a reference into the original must name the copy";
    EXPECT_EQ(cp->buddy.get(), copy.child(0)->getComponent<Probe>());
    EXPECT_EQ(cp->list[0].get(), copy.child(0));
    EXPECT_EQ(cp->list[1].get(), &outside) << "a reference outside the original stays";
    EXPECT_EQ(p.target.get(), &wheel) << "the original is untouched";
    // Two probes on the originals and two on the copies. The copies count into the same place
    // because the plain counts pointer is copied as it is.
    EXPECT_EQ(counts.awake, 4);
}

TEST_F(SceneTest, EulerAnglesComposeRollPitchYawAndReadBackIn0To360) {
    struct Case {
        glm::vec3 euler;
        glm::vec3 forward;  // where the local forward axis points
    };
    // The last case shows the order: roll about the forward axis leaves it alone, a pitch of 30
    // degrees tips it to (0, -0.5, 0.866), and a yaw of 90 degrees then turns that to (0.866,
    // -0.5, 0).
    const Case cases[] = {
        {{0, 90, 0}, {1, 0, 0}},   // yaw right
        {{-90, 0, 0}, {0, 1, 0}},  // pitch up (negative about the side axis)
        {{0, 0, 45}, {0, 0, 1}},   // roll leaves forward alone
        {{30, 90, 10}, {std::cos(glm::radians(30.f)), -std::sin(glm::radians(30.f)), 0}},
    };
    Scene& scene = loadEmpty();
    GameObject& o = scene.createObject("o");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.euler.x << "," << c.euler.y << "," << c.euler.z);
        o.setLocalEulerAngles(c.euler);
        const glm::vec3 f = o.forward();
        EXPECT_NEAR(f.x, c.forward.x, 1e-4);
        EXPECT_NEAR(f.y, c.forward.y, 1e-4);
        EXPECT_NEAR(f.z, c.forward.z, 1e-4);
        // The angles read back need not be the ones set, as -90 has to return as 270. The test
        // therefore checks their range and that they turn the forward axis the same way.
        const glm::vec3 back = o.localEulerAngles();
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
        EXPECT_LT(glm::length(quatFromEuler(back) * glm::vec3(0, 0, 1) - f), 1e-4);
    }
    // Rewriting one angle keeps the other two (how a wheel's yaw spin and roll tilt coexist).
    o.setLocalEulerAngles({0, 0, 0});
    // Each change reads all three angles, replaces one and writes them back, so any drift in the
    // read-back would show up in the other two.
    glm::vec3 e = o.localEulerAngles();
    e.y = 120;
    o.setLocalEulerAngles(e);
    e = o.localEulerAngles();
    e.z = 350;  // -10 degrees of roll
    o.setLocalEulerAngles(e);
    const glm::vec3 r = o.localEulerAngles();
    EXPECT_NEAR(r.y, 120, 1e-3);
    EXPECT_NEAR(r.z, 350, 1e-3);
    EXPECT_NEAR(r.x, 0, 1e-3);
}

TEST_F(SceneTest, WorldTransformFollowsParents) {
    Scene& scene = loadEmpty();
    GameObject& parent = scene.createObject("parent");
    parent.setLocalPosition({10, 0, 0});
    parent.setLocalEulerAngles({0, 90, 0});
    parent.setLocalScale(glm::vec3(2));
    GameObject& child = scene.createObject("child", &parent);
    child.setLocalPosition({0, 0, 1});
    // The child's offset (0, 0, 1) is doubled by the parent's scale, turned by the yaw to (2, 0,
    // 0) and added to the parent's position, which gives x = 12.
    const glm::vec3 p = child.position();
    EXPECT_NEAR(p.x, 12, 1e-4);
    EXPECT_NEAR(p.z, 0, 1e-4);
    child.setPosition({0, 5, 0});
    EXPECT_NEAR(child.position().y, 5, 1e-4);
    child.setParent(nullptr);
    EXPECT_NEAR(child.position().y, 5, 1e-4) << "re-parenting keeps the world position";
    // The scale that came from the parent moves into the child's own local scale, so its size in
    // the world stays the same too.
    EXPECT_NEAR(child.localScale().x, 2, 1e-4);
}

// Three levels with rotations about different axes and uneven scales: the world position is the one the
// full matrices give, and setting a world position comes back unchanged.
TEST_F(SceneTest, WorldPositionMatchesTheMatricesThroughSkewedChains) {
    Scene& scene = loadEmpty();
    GameObject& top = scene.createObject("top");
    GameObject& middle = scene.createObject("middle", &top);
    GameObject& leaf = scene.createObject("leaf", &middle);
    struct Level {
        glm::vec3 position, degrees, scale;
    };
    // Each row sets the top and middle levels. The first is simple enough to check by hand, the
    // second combines rotations with uneven scales, and the third adds a mirrored axis and a large
    // distance.
    const Level chains[][2] = {
        {{{10, 0, 0}, {0, 90, 0}, {2, 2, 2}}, {{0, 0, 1}, {0, 0, 0}, {1, 1, 1}}},
        {{{1, -2, 3}, {30, 45, 10}, {1, 3, 0.5f}}, {{-4, 1, 2}, {0, 0, 75}, {2, 0.25f, 1}}},
        {{{0, 0, 500}, {180, 0, 0}, {1, 1, -1}}, {{3, 3, 3}, {10, 200, 300}, {0.5f, 0.5f, 4}}},
    };
    for (const auto& chain : chains) {
        // The same three objects are reused for every row, so the leaf's world position must
        // follow changes made to its ancestors after it was last read.
        top.setLocalPosition(chain[0].position);
        top.setLocalEulerAngles(chain[0].degrees);
        top.setLocalScale(chain[0].scale);
        middle.setLocalPosition(chain[1].position);
        middle.setLocalEulerAngles(chain[1].degrees);
        middle.setLocalScale(chain[1].scale);
        // Kept off the middle object's origin; at zero, the leaf's position would not show the
        // middle level's rotation and scale.
        leaf.setLocalPosition({1.5f, -0.5f, 2});
        // Transforming the origin with w = 1 gives the translation part of the full matrix, which
        // serves as the independent reference for position().
        const glm::vec3 byMatrix = glm::vec3(leaf.localToWorld() * glm::vec4(0, 0, 0, 1));
        const glm::vec3 p = leaf.position();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], byMatrix[k], 1e-3f) << "axis " << k;
        const glm::vec3 target{7, -3, 11};
        // Setting a world position has to undo the rotation and scale of both ancestors to find
        // the local one, and reading it back applies them again.
        leaf.setPosition(target);
        const glm::vec3 back = leaf.position();
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], target[k], 1e-3f) << "axis " << k;
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A paused engine stands still: no updates, no physics steps, no game or real time (so waits do not
// run out), but it still draws and still carries out a scene load, which lifts the pause.
TEST_F(SceneTest, APausedEngineStandsStillButDrawsAndLoads) {
    int updates = 0, fixed = 0, draws = 0, waited = 0;
    // Reports through pointers to the test's own locals, so the numbers can be read without going
    // through the component.
    class Counter : public ComponentOf<Counter> {
    public:
        int* updates = nullptr;
        int* fixed = nullptr;
        void update() override { ++*updates; }
        void fixedUpdate() override { ++*fixed; }
    };
    Counter* counter = nullptr;
    load([&](Scene& s) {
        counter = &s.createObject("counter").addComponent<Counter>();
        counter->updates = &updates;
        counter->fixed = &fixed;
    });
    engine.drawHook = [&] { ++draws; };
    // The wait spans the pause: ten frames use up about 0.17 s of it, the 120 paused frames must
    // use none, and the thirty frames afterwards bring the total to about 0.67 s, past the half
    // second.
    counter->invoke([&] { ++waited; }, 0.5f);
    frames(10);
    engine.setPaused(true);
    // A copy, so it keeps the values from the moment of the pause while the engine's own time
    // could move on.
    const Time before = engine.time();
    const int u = updates, f = fixed;
    frames(120);
    EXPECT_EQ(updates, u);
    EXPECT_EQ(fixed, f);
    EXPECT_EQ(waited, 0) << "a wait of game time ran out while paused";
    EXPECT_EQ(engine.time().time, before.time);
    EXPECT_EQ(engine.time().unscaledTime, before.unscaledTime);
    EXPECT_EQ(engine.time().frameCount, before.frameCount);
    // The ten running frames and the 120 paused ones each draw once, although frameCount stands
    // still during the pause.
    EXPECT_EQ(draws, 130);
    engine.setPaused(false);
    frames(30);
    EXPECT_EQ(waited, 1) << "the wait went on from where it was";

    engine.setPaused(true);
    engine.loadScene(0);
    // One frame is enough, because a paused engine still carries out the requested load within it.
    frames(1);
    EXPECT_FALSE(engine.paused()) << "a new scene starts unpaused";
    // The hook refers to a local of this test, while the engine belongs to the fixture and
    // outlives the test body, so the hook is cleared here.
    engine.drawHook = nullptr;
}

}  // namespace
}  // namespace kv
