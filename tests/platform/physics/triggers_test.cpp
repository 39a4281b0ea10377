// Trigger volumes as the track's gems, lasers and ramps use them: the calls each side hears, step by
// step; handlers that deactivate, destroy or add things while they are being called; pieces that are
// recycled or moved; and the same run giving the same calls every time.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace kv::test {
namespace {

using Calls = std::vector<std::string>;

class TriggerTest : public PhysicsFixture {
protected:
    // A gem volume at the origin and a weightless car parked away from it; both record their calls.
    void loadGemAndCar() {
        load([this](Scene& s) {
            record(addBox(s, "Gem", {0, 1, 0}, {1, 1, 1}, 0, /*trigger=*/true));
            record(addBody(s, "Car", {-5, 1, 0}, {1, 1, 1}, 1.0f, false).gameObject());
        });
    }
    void putCar(glm::vec3 p) { object("Car").setPosition(p); }
};

TEST_F(TriggerTest, EnterOnceStayEveryLaterStepExitAfterLeaving) {
    loadGemAndCar();
    steps(2);
    EXPECT_EQ(takeLog(), Calls{});

    putCar({0.3f, 1, 0});
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Gem enter Car", "Car enter Gem"}));
    for (int i = 0; i < 3; ++i) {
        steps(1);
        EXPECT_EQ(takeLog(), (Calls{"Gem stay Car", "Car stay Gem"})) << "step " << i;
    }

    putCar({5, 1, 0});
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Gem exit Car", "Car exit Gem"}));
    steps(2);
    EXPECT_EQ(takeLog(), Calls{});
}

TEST_F(TriggerTest, ABodyDrivingThroughIsToldOnceEachWayAndIsNotPushed) {
    loadGemAndCar();
    body("Car").setVelocity({10, 0, 0});
    steps(60);
    int enters = 0, stays = 0, exits = 0;
    const Calls calls = takeLog();
    for (const std::string& c : calls) {
        if (c.rfind("Car ", 0) != 0) continue;
        enters += c == "Car enter Gem";
        stays += c == "Car stay Gem";
        exits += c == "Car exit Gem";
    }
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(exits, 1);
    // Overlapping while |x| < 1: 0.2 s, ten steps, of which the first is the enter.
    EXPECT_GE(stays, 8);
    EXPECT_LE(stays, 10);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "Gem enter Car");
    EXPECT_EQ(calls.back(), "Car exit Gem");
    EXPECT_NEAR(body("Car").velocity().x, 10.0f, 1e-4);
    EXPECT_NEAR(object("Car").position().y, 1.0f, 1e-5);
}

TEST_F(TriggerTest, AHandlerMayDeactivateTheOtherObject) {
    loadGemAndCar();
    object("Car").getComponent<TriggerRecorder>()->whenEntered = [](TriggerRecorder&, Collider& other) {
        other.gameObject().setActive(false);  // a collected gem
    };
    putCar({0, 1, 0});
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Gem enter Car", "Car enter Gem"}));
    auto hit = world().raycast({0, 10, 0}, {0, -1, 0}, 20.0f, allLayers, /*hitTriggers=*/true);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name, "Car") << "the gem is still there";
    steps(1);
    EXPECT_EQ(takeLog(), Calls{"Car exit Gem"});  // the gem's own components are inactive
    steps(3);
    EXPECT_EQ(takeLog(), Calls{});

    // A recycled gem comes back where the car still is. Back in the world it counts as newer than
    // the car, so the car hears first now.
    object("Car").getComponent<TriggerRecorder>()->whenEntered = nullptr;
    object("Gem").setActive(true);
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Car enter Gem", "Gem enter Car"}));
}

TEST_F(TriggerTest, AHandlerMayDestroyTheOtherObject) {
    loadGemAndCar();
    object("Car").getComponent<TriggerRecorder>()->whenEntered = [](TriggerRecorder& self, Collider& other) {
        self.scene().destroy(other.gameObject());
    };
    putCar({0, 1, 0});
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Gem enter Car", "Car enter Gem"}));
    EXPECT_EQ(engine.scene().findIncludingInactive("Gem"), nullptr);
    // Its collider is gone with it: nobody is told about a collider that no longer exists.
    steps(3);
    EXPECT_EQ(takeLog(), Calls{});
    EXPECT_EQ(world().colliderCount(), 1u);
}

TEST_F(TriggerTest, AHandlerMayAddColliders) {
    loadGemAndCar();
    object("Car").getComponent<TriggerRecorder>()->whenEntered = [this](TriggerRecorder& self,
                                                                        Collider& other) {
        if (other.gameObject().name != "Gem") return;
        record(addBox(self.scene(), "Bonus", self.gameObject().position(), {2, 2, 2}, 0, true));
    };
    putCar({0, 1, 0});
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Gem enter Car", "Car enter Gem"}));
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Gem stay Car", "Car stay Gem", "Car enter Bonus", "Bonus enter Car"}));
}

TEST_F(TriggerTest, ADisabledColliderEndsItsOverlapsAndStartsThemAgainWhenEnabled) {
    loadGemAndCar();
    putCar({0, 1, 0});
    steps(2);
    takeLog();
    object("Gem").getComponent<BoxCollider>()->setEnabled(false);
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Gem exit Car", "Car exit Gem"}));
    steps(1);
    EXPECT_EQ(takeLog(), Calls{});
    object("Gem").getComponent<BoxCollider>()->setEnabled(true);
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Car enter Gem", "Gem enter Car"}));
}

TEST_F(TriggerTest, RecycledAndSyncedPiecesAreFoundAtTheirNewPlace) {
    load([this](Scene& s) {
        GameObject& piece = s.createObject("Piece");
        record(addBox(s, "Laser", {0, 1, 0}, {1, 1, 1}, 0, true, &piece));
        record(addBody(s, "Car", {20, 1, 0}, {1, 1, 1}, 1.0f, false).gameObject());
    });
    steps(1);
    EXPECT_EQ(takeLog(), Calls{});

    GameObject& piece = object("Piece");
    piece.setActive(false);
    piece.setPosition({20, 0, 0});
    piece.setActive(true);
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Car enter Laser", "Laser enter Car"}));

    // Moved while active, the volume stays put until synced.
    piece.setPosition({40, 0, 0});
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Car stay Laser", "Laser stay Car"}));
    object("Laser").getComponent<BoxCollider>()->syncTransform();
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Car exit Laser", "Laser exit Car"}));
    putCar({40, 1, 0});
    steps(1);
    EXPECT_EQ(takeLog(), (Calls{"Car enter Laser", "Laser enter Car"}));
}

TEST_F(TriggerTest, ATriggerOnABodyMeetsStaticBoxesWithoutPushingThem) {
    load([this](Scene& s) {
        record(addBox(s, "Ground", {0, 0, 0}, {10, 1, 10}));
        RigidBody& rb = addBody(s, "Ghost", {0, 2, 0}, {1, 1, 1});
        rb.gameObject().getComponent<BoxCollider>()->isTrigger = true;
        record(rb.gameObject());
    });
    steps(50);
    EXPECT_LT(object("Ghost").position().y, -2.0f) << "a trigger held the body up";
    const Calls calls = takeLog();
    ASSERT_EQ(calls.size(), 2u + 2u + 2u * std::count(calls.begin(), calls.end(), "Ground stay Ghost"));
    EXPECT_EQ(calls[0], "Ground enter Ghost");
    EXPECT_EQ(calls[1], "Ghost enter Ground");
    EXPECT_EQ(calls[calls.size() - 2], "Ground exit Ghost");
}

TEST_F(TriggerTest, APartOfABodyOnAChildObjectTellsTheBodysObjectToo) {
    load([this](Scene& s) {
        record(addBox(s, "Gem", {3, 1, 0}, {1, 1, 1}, 0, true));
        RigidBody& rb = addBody(s, "Car", {0, 1, 0}, {1, 1, 1}, 1.0f, false);
        record(rb.gameObject());
        record(addBox(s, "Nose", {1.5f, 1, 0}, {1, 1, 1}, 0, false, &rb.gameObject()));
    });
    steps(1);
    EXPECT_EQ(takeLog(), Calls{});
    body("Car").setVelocity({10, 0, 0});  // the nose reaches the gem after about 0.05 s, the car itself later
    steps(4);
    const Calls calls = takeLog();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "Gem enter Nose");
    EXPECT_EQ(calls[1], "Nose enter Gem");
    EXPECT_EQ(calls[2], "Car enter Gem");
}

TEST_F(TriggerTest, UnloadingTheSceneInTheMiddleOfAnOverlapIsQuiet) {
    loadGemAndCar();
    engine.registerScene(1, "Next", [](Scene&) {});
    putCar({0, 1, 0});
    steps(2);
    takeLog();
    engine.loadScene(1);
    steps(1);
    EXPECT_EQ(engine.scene().name(), "Next");
    takeLog();  // the last step of the old scene
    steps(2);
    EXPECT_EQ(takeLog(), Calls{});
}

// A pile of bodies falling through gem volumes onto track tiles, bouncing off each other.
Calls playPile() {
    Calls trace;
    Engine engine;
    engine.registerScene(0, "Pile", [&trace](Scene& s) {
        for (int i = 0; i < 30; ++i)
            addBox(s, "Tile" + std::to_string(i), {float(i % 6) * 2, 0, float(i / 6) * 2}, {2, 1, 2});
        for (int i = 0; i < 12; ++i) {
            GameObject& gem = addBox(s, "Gem" + std::to_string(i),
                                     {float(i % 4) * 2.5f, 2.5f, float(i / 4) * 3}, {1.5f, 1, 1.5f}, 0, true);
            auto& r = gem.addComponent<TriggerRecorder>();
            r.log = &trace;
        }
        for (int i = 0; i < 8; ++i) {
            RigidBody& rb =
                addBody(s, "Car" + std::to_string(i),
                        {1.0f + float(i % 3) * 2.7f, 4.0f + float(i) * 1.1f, 1.0f + float(i % 2) * 3.3f},
                        {1, 1, 1}, 1.0f + float(i) * 0.3f);
            rb.setVelocity({float(i % 3) - 1.0f, 0, float(i % 2) * 0.5f});
            rb.setAngularVelocity({0.1f * float(i), 0, 0});
        }
    });
    engine.loadScene(0);
    for (int f = 0; f < 120; ++f) {
        engine.frame(1.0f / 60);
        for (int i = 0; i < 8; ++i) {
            const glm::vec3 p = engine.scene().find("Car" + std::to_string(i))->position();
            char bits[3 * sizeof(float)];
            std::memcpy(bits, &p, sizeof bits);
            trace.emplace_back(bits, sizeof bits);
        }
    }
    return trace;
}

TEST(TriggerDeterminism, TheSameRunGivesTheSameCallsAndPoses) {
    const Calls first = playPile();
    const Calls second = playPile();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
    EXPECT_GT(std::count_if(first.begin(), first.end(),
                            [](const std::string& c) { return c.find(" enter ") != std::string::npos; }),
              4);
}

}  // namespace
}  // namespace kv::test
