#include <gtest/gtest.h>

#include <set>

#include "platform/core/event.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

TEST(RandomTest, IntegerRangeExcludesMaxFloatRangeIncludesBothEnds) {
    Random r(42);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = r.range(1, 10);
        ASSERT_GE(v, 1);
        ASSERT_LT(v, 10);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_EQ(r.range(5, 5), 5) << "an empty range gives its minimum";
    for (int i = 0; i < 2000; ++i) {
        const float f = r.range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
}

TEST(RandomTest, SeedGivesTheSameStreamsAndStreamsAreIndependent) {
    Random::seedAll(7);
    const int a = Random::gameplay().range(0, 1000000);
    Random::seedAll(7);
    Random::visual().range(0, 10);  // an effect drawing numbers must not move gameplay's stream
    EXPECT_EQ(Random::gameplay().range(0, 1000000), a);
}

TEST(LogTest, CaptureSeesLinesAndNests) {
    LogCapture outer;
    {
        LogCapture inner;
        log::info("Not spawning Prop: 3");
        EXPECT_TRUE(inner.contains("Prop: 3"));
    }
    log::error("after");
    EXPECT_EQ(outer.entries().size(), 2u);
    EXPECT_EQ(outer.entries()[1].level, LogLevel::Error);
}

using EventTest = test::EngineFixture;

// A listener registered by a component that is gone must be skipped (the run scene reloaded while a
// class-wide event kept its registration).
TEST_F(EventTest, ListenerOfDestroyedOwnerIsNeverCalled) {
    class Listener : public ComponentOf<Listener> {
    public:
        int calls = 0;
        void onRestart() { ++calls; }
    };
    static Event<> classWide;
    classWide.clear();
    Scene& scene = loadEmpty();
    Listener& l = scene.createObject("l").addComponent<Listener>();
    classWide.add(l, &Listener::onRestart);
    classWide.invoke();
    EXPECT_EQ(l.calls, 1);
    engine.loadScene(0);  // reload: the listener is destroyed
    frame();
    EXPECT_EQ(classWide.staleCount(), 1u);
    classWide.invoke();  // must not touch freed memory (run under a sanitizer to see it)
    EXPECT_EQ(classWide.size(), 0u);
}

}  // namespace
}  // namespace kv
