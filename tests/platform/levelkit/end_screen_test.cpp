// The end screen's restart event: class-wide, and a registration whose owner is gone is never called.
#include "platform/levelkit/end_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/engine_fixture.h"

namespace kv {
namespace {

// One per load of the test scene; registers with the event the way the vehicle controller does.
class RestartListener : public ComponentOf<RestartListener> {
public:
    std::vector<int>* calls = nullptr;  // calls[generation] counts this generation's calls
    int generation = 0;
    void awake() override {
        EndScreen::restartEvent().add(*this, &RestartListener::OnRestart);
        EndScreen::restartEvent().add(*this, [this] { ++(*calls)[static_cast<std::size_t>(generation)]; });
    }
    void OnRestart() { ++(*calls)[static_cast<std::size_t>(generation)]; }
};

class EndScreenTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EndScreen::restartEvent().clear();  // class-wide: other tests of this program may have left some
    }
    void TearDown() override { EndScreen::restartEvent().clear(); }

    std::vector<int> calls = std::vector<int>(3, 0);
    int generation = 0;
    EndScreen* screen = nullptr;
};

TEST_F(EndScreenTest, RestartReachesOnlyListenersOfTheSceneThatIsLoaded) {
    engine.registerScene(0, "Run", [this](Scene& s) {
        s.createObject("Player").addComponentWith<RestartListener>([this](RestartListener& l) {
            l.calls = &calls;
            l.generation = generation;
        });
        screen = &s.createObject("End screen").addComponent<EndScreen>();
    });
    engine.loadScene(0);
    frame();
    screen->Restart();
    EXPECT_EQ(calls, (std::vector<int>{2, 0, 0}));

    // Reload twice: the old controllers are destroyed; their registrations go as new ones come.
    for (generation = 1; generation <= 2; ++generation) {
        engine.loadScene(0);
        frame();
    }
    EXPECT_EQ(EndScreen::restartEvent().staleCount(), 0u)
        << "a class-wide event must not pile up dead listeners";
    screen->Restart();
    EXPECT_EQ(calls, (std::vector<int>{2, 0, 2})) << "a destroyed listener was called, or the live one not";
    screen->Restart();
    EXPECT_EQ(calls, (std::vector<int>{2, 0, 4}));
}

}  // namespace
}  // namespace kv
