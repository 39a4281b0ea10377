// Routines and delayed calls: when they run, how waits measure time, and when they die.
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Holds the routines under test. Their results go into members or through pointers, and whatever a
// pointer names must outlive the routine.
class Host : public ComponentOf<Host> {
public:
    std::vector<std::string>* trace = nullptr;
    int steps = 0;

    // Never finishes by itself, so it ends only when something stops it. The counter rises once in
    // the first step and once for each resume.
    Routine countFrames() {
        for (;;) {
            ++steps;
            co_await nextFrame();
        }
    }
    Routine waitThen(float seconds, bool real, double* doneAt) {
        // Only the wait differs between the two modes. The end is taken in unscaled time for both,
        // so their lengths compare in real seconds.
        co_await (real ? waitRealSeconds(seconds) : waitSeconds(seconds));
        *doneAt = Engine::current().time().unscaledTime;
    }
    Routine endOfFrameTrace() {
        trace->push_back("begin");
        co_await endOfFrame();
        trace->push_back("end");
    }
};

// Writes to the same list as the host's routine, which makes the order between the two components
// visible.
class TraceComponent : public ComponentOf<TraceComponent> {
public:
    std::vector<std::string>* trace = nullptr;
    std::string label;
    void start() override { trace->push_back(label + ".start"); }
    void update() override { trace->push_back(label + ".update"); }
};

using RoutineTest = test::EngineFixture;

TEST_F(RoutineTest, FirstStepRunsAtOnceThenOncePerFrame) {
    Scene& scene = loadEmpty();
    Host& host = scene.createObject("host").addComponent<Host>();
    RoutineHandle h = host.startRoutine(host.countFrames());
    EXPECT_EQ(host.steps, 1) << "the first step must run inside startRoutine";
    frames(3);
    // One step inside startRoutine and one for each of the three frames.
    EXPECT_EQ(host.steps, 4);
    EXPECT_TRUE(h.running());
    h.stop();
    frames(2);
    EXPECT_EQ(host.steps, 4) << "a stopped routine never resumes";
    EXPECT_FALSE(h.running());
}

// A wait of game time stretches with the time scale; a real-time wait does not.
TEST_F(RoutineTest, GameTimeWaitsFollowTheTimeScaleRealTimeWaitsDoNot) {
    struct Case {
        float timeScale;
        bool realTime;
        double expectedRealSeconds;
    };
    // A game-time wait of one second lasts 1 / scale real seconds, so 0.2 gives 5.
    const Case cases[] = {
        {1.0f, false, 1.0}, {0.6f, false, 1.0 / 0.6}, {0.2f, false, 5.0},
        {0.6f, true, 1.0},  {0.2f, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.timeScale << (c.realTime ? " real" : " game"));
        // A separate engine for each case keeps time and scale from carrying over. The routine
        // reads Engine::current(), which has to be this engine while its frame runs.
        Engine e;
        e.registerScene(0, "T", nullptr);
        e.loadScene(0);
        e.setTimeScale(c.timeScale);
        Host& host = e.scene().createObject("host").addComponent<Host>();
        double doneAt = -1;
        const double startedAt = e.time().unscaledTime;
        host.startRoutine(host.waitThen(1.0f, c.realTime, &doneAt));
        // Six hundred frames are ten seconds, twice the longest wait expected; a wait that never
        // ends leaves doneAt at -1 and fails the assertion instead of hanging.
        for (int i = 0; i < 600 && doneAt < 0; ++i) e.frame(1.0f / 60);
        ASSERT_GE(doneAt, 0);
        // A wait can end only on a frame, hence a tolerance of one and a half frames.
        EXPECT_NEAR(doneAt - startedAt, c.expectedRealSeconds, 1.5 / 60);
    }
}

TEST_F(RoutineTest, RoutinesStopWhenTheirObjectIsDeactivatedOrDestroyed) {
    Scene& scene = loadEmpty();
    GameObject& a = scene.createObject("a");
    GameObject& b = scene.createObject("b");
    Host& ha = a.addComponent<Host>();
    Host& hb = b.addComponent<Host>();
    RoutineHandle ra = ha.startRoutine(ha.countFrames());
    RoutineHandle rb = hb.startRoutine(hb.countFrames());
    frame();
    a.setActive(false);
    scene.destroy(b);
    frames(3);
    EXPECT_EQ(ha.steps, 2);
    // Only the handles are asked about both routines; hb itself is gone with its object and must
    // not be read.
    EXPECT_FALSE(ra.running());
    EXPECT_FALSE(rb.running());
    a.setActive(true);
    frames(2);
    EXPECT_EQ(ha.steps, 2) << "reactivating does not restart a stopped routine";
}

TEST_F(RoutineTest, DelayedCallDiesWithItsComponent) {
    Scene& scene = loadEmpty();
    GameObject& o = scene.createObject("o");
    Host& host = o.addComponent<Host>();
    int calls = 0, repeats = 0;
    host.invoke([&] { ++calls; }, 0.5f);
    host.invokeRepeating([&] { ++repeats; }, 0.0f, 0.25f);
    frames(20);  // a third of a second
    EXPECT_EQ(calls, 0);
    // With no initial delay and a quarter-second interval, the calls fall due at about 0 and 0.25
    // s, both within these twenty frames.
    EXPECT_GE(repeats, 2);
    scene.destroy(host);
    // Destruction takes effect during this frame, in which a repeat may still run, so the baseline
    // is read after it.
    frame();
    const int repeatsAtDeath = repeats;
    // One more second passes the half-second due time and several repeat intervals.
    frames(60);
    EXPECT_EQ(calls, 0) << "the delayed call outlived its component";
    EXPECT_EQ(repeats, repeatsAtDeath);
}

TEST_F(RoutineTest, DelayedCallRunsInGameTime) {
    Scene& scene = loadEmpty();
    Host& host = scene.createObject("o").addComponent<Host>();
    engine.setTimeScale(0.5f);
    double at = -1;
    host.invoke([&] { at = engine.time().unscaledTime; }, 1.0f);
    frames(200);
    // At half speed, one second of game time takes two real seconds.
    EXPECT_NEAR(at, 2.0, 1.5 / 60);
}

TEST_F(RoutineTest, FrameOrderOfStartUpdateRoutinesAndEndOfFrame) {
    std::vector<std::string> trace;
    Scene& scene = loadEmpty();
    GameObject& o = scene.createObject("o");
    auto& t = o.addComponent<TraceComponent>();
    t.trace = &trace;
    t.label = "c";
    Host& host = o.addComponent<Host>();
    host.trace = &trace;
    engine.drawHook = [&] { trace.push_back("draw"); };
    host.startRoutine(host.endOfFrameTrace());
    frame();
    // "begin" comes before the frame's own work because startRoutine runs the first step at once;
    // the rest of the routine waits until drawing is done.
    const std::vector<std::string> expected = {"begin", "c.start", "c.update", "draw", "end"};
    EXPECT_EQ(trace, expected);
}

}  // namespace
}  // namespace kv
