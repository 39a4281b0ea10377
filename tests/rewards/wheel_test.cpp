// The reward wheel: the weighted pick, where the disc comes to rest, the payout and the prize display.
#include <gtest/gtest.h>

#include <cmath>

#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/store/settings_store.h"
#include "rewards/wheel_manager.h"
#include "rewards/wheel_screen.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Degrees folded into (-180, 180].
float folded(float degrees) {
    // fmod keeps the sign of its first argument, so d lies strictly between -360 and 360 and one
    // correction is enough. For example 315 becomes -45, and -180 becomes 180 because the lower
    // end is excluded.
    float d = std::fmod(degrees, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d <= -180.0f) d += 360.0f;
    return d;
}

// Builds a small wheel in code instead of loading the game's scene. Tests call load(), which
// creates the objects and runs one frame so that start() has happened, and then work on the
// returned pointers.
class WheelTest : public test::EngineFixture {
protected:
    // screen > holder > wheel (WheelManager) > disc > sections, each with a prize picture.
    struct Wheel {
        // Plain pointers to objects of the loaded scene. The struct owns nothing, so a Wheel must
        // not be used after its scene is unloaded.
        GameObject* screen;
        WheelManager* manager;
        GameObject* disc;
        Cash* cash;
    };
    // The item list must not be empty, since its size divides 360 below.
    Wheel build(Scene& s, const std::vector<WheelItem>& items) {
        Wheel w{};
        w.screen = &s.createObject("WheelScreen");
        GameObject& holder = s.createObject("Holder", w.screen);
        GameObject& wheel = s.createObject("Wheel", &holder);
        w.manager = &wheel.addComponent<WheelManager>();
        w.disc = &s.createObject("Disc", &wheel);
        // Whole-number division: 8 sections give 45 degrees and 6 give 60. The landing test
        // computes its angles with the same division.
        const int span = 360 / static_cast<int>(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            GameObject& section = s.createObject("Section" + std::to_string(i), w.disc);
            // Section i sits at i * span on the disc, so the disc's angle plus this one tells
            // where the section points.
            section.setLocalEulerAngles({0.0f, 0.0f, static_cast<float>(span * static_cast<int>(i))});
            GameObject& picture = s.createObject("Picture", &section);
            // This height of 120 and the scale of 0.5 below are what the pop-up test measures
            // against: the picture must end at 120 again, and at 0.5 plus the reward scale.
            picture.setLocalPosition({0.0f, 120.0f, 0.0f});
            picture.setLocalScale({0.5f, 0.5f, 1.0f});
            // Works on a copy, so the caller's list stays free of scene objects and can be used
            // for another build.
            WheelItem item = items[i];
            item.itemObject = section;
            w.manager->wheelItems.push_back(item);
        }
        w.cash = &s.createObject("Cash").addComponent<Cash>();
        // Equal limits leave no choice of spin length, so tests can count frames: 3 s is 180 of
        // them.
        w.manager->minSpinTime = w.manager->maxSpinTime = 3;
        return w;
    }
    // Hides the fixture's own load(), hence the qualified call inside. The lambda fills w while
    // the scene is being built.
    Wheel load(const std::vector<WheelItem>& items) {
        Wheel w{};
        EngineFixture::load([&](Scene& s) { w = build(s, items); });
        frame();  // start: the wheel finds the wallet
        return w;
    }
    // All gems, worth 10, 20, 30 and so on, so a payout shows which section it came from. The drop
    // chance keeps its default.
    static std::vector<WheelItem> items(int n) {
        std::vector<WheelItem> list(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            list[static_cast<std::size_t>(i)].itemType = ITEM_TYPES::Gem;
            list[static_cast<std::size_t>(i)].itemValue = 10 * (i + 1);
        }
        return list;
    }
};

// Starts AnimateSpin with a chosen winner, bypassing the weighted pick. Traced for 8 sections,
// winner 2, clockwise: the disc starts at -45 and turns -(1080 + 90 - 44) = -1126, ending at
// -1171. The section's own 90 degrees bring that to -1081, which folds to -1.
TEST_F(WheelTest, TheWinningSectionComesToRestUnderThePointer) {
    struct Case {
        int sections;
        int winner;
        SPIN_DIRECTION direction;
        float finalSectionAngle;  // where the winning section ends, folded
        float totalTurn;          // the disc's whole turn over the spin, signed
    };
    // S = 45 is odd: 2 * (S / 2) = 44, so with 8 sections the section stops a degree short of 0.
    const Case cases[] = {
        {8, 2, SPIN_DIRECTION::Clockwise, -1.0f, -(1080.0f + 90.0f - 44.0f)},
        {8, 2, SPIN_DIRECTION::CounterClockwise, -1.0f, -(-1080.0f + 90.0f - 44.0f)},
        {8, 5, SPIN_DIRECTION::Clockwise, -1.0f, -(1080.0f + 225.0f - 44.0f)},
        {6, 2, SPIN_DIRECTION::Clockwise, 0.0f, -(1080.0f + 120.0f - 60.0f)},
        {6, 2, SPIN_DIRECTION::CounterClockwise, 0.0f, -(-1080.0f + 120.0f - 60.0f)},
        {6, 0, SPIN_DIRECTION::CounterClockwise, 0.0f, -(-1080.0f + 0.0f - 60.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sections) + " sections, winner " + std::to_string(c.winner) +
                     (c.direction == SPIN_DIRECTION::Clockwise ? " clockwise" : " counter-clockwise"));
        // Each case gets a scene of its own, so the wheel of the previous case is gone before the
        // next is built.
        engine.unloadScene();
        Wheel w = load(items(c.sections));
        w.manager->spinDirection = c.direction;
        // The whole turn done at 0.9 of the spin, so the last frames write the landing itself.
        w.manager->spinCurves = {AnimationCurve::linear(0.0f, 0.0f, 0.9f, 1.0f)};
        w.manager->startRoutine(w.manager->AnimateSpin(3.0f, static_cast<std::size_t>(c.winner)));
        // Read before any frame has run: starting the routine must already have put the disc at
        // its start angle.
        const float start = w.disc->localEulerAngles().z;
        EXPECT_NEAR(folded(start), static_cast<float>(-360 / c.sections), 1e-3) << "every spin starts at -S";
        float turned = 0, last = start;
        // The bound keeps a spin that never ends from hanging the test; 200 frames leave room for
        // the 180 of a 3 s spin.
        for (int i = 0; i < 200 && w.manager->spinning(); ++i) {
            frame();
            const float now = w.disc->localEulerAngles().z;
            // Summing folded steps keeps the whole turns that a single angle would lose. It holds
            // while one frame turns the disc by less than 180 degrees; here the longest turn, 1261
            // degrees over 162 frames, makes about 8 a frame.
            turned += folded(now - last);
            last = now;
        }
        EXPECT_NEAR(turned, c.totalTurn, 0.05f);
        const float sectionAngle = static_cast<float>(c.winner * (360 / c.sections));
        // The pointer is at 0, so the disc's final angle plus the section's place on it is the
        // distance from the pointer.
        EXPECT_NEAR(folded(last + sectionAngle), c.finalSectionAngle, 0.05f);
    }
}

// The weights add up to 4, so the expected shares are 1/4, 1/4 and 2/4.
TEST_F(WheelTest, WeightsDecideHowOftenASectionWins) {
    std::vector<WheelItem> list(3);
    list[0].dropChance = 1;
    list[1].dropChance = 1;
    list[2].dropChance = 2;
    Wheel w = load(list);
    // A fixed seed on the wheel's own generator makes the draws the same on each run, so the
    // tolerance cannot fail by chance now and then.
    Random::wheel().reseed(12345);
    constexpr int draws = 100000;
    int wins[3] = {};
    WheelResults results;
    for (int i = 0; i < draws; ++i) {
        // Odd rounds pass the results and even ones pass null, so both ways are drawn from and
        // just half the picks may be recorded.
        w.manager->PickWinningItem(i % 2 ? &results : nullptr);
        ++wins[*w.manager->winningItem];
    }
    // With 100000 draws one standard deviation is about 0.0014; 0.01 is seven of them.
    EXPECT_NEAR(wins[0] / double(draws), 0.25, 0.01);
    EXPECT_NEAR(wins[1] / double(draws), 0.25, 0.01);
    EXPECT_NEAR(wins[2] / double(draws), 0.50, 0.01);
    EXPECT_EQ(results.itemsWon.size(), std::size_t(draws / 2)) << "only the picks given the results";

    // All weights zero: the draw is 0 and the first section wins.
    for (WheelItem& item : w.manager->wheelItems) item.dropChance = 0;
    // Set to another section first, so that finding 0 afterwards proves a pick took place.
    w.manager->winningItem = 2;
    w.manager->PickWinningItem(nullptr);
    EXPECT_EQ(w.manager->winningItem, std::optional<std::size_t>(0));
    // No sections: nothing is picked and the last prize stays.
    w.manager->wheelItems.clear();
    w.manager->PickWinningItem(&results);
    EXPECT_EQ(w.manager->winningItem, std::optional<std::size_t>(0));
    // Still 50000: the zero-weight pick was given null, and the pick on the empty wheel recorded
    // nothing.
    EXPECT_EQ(results.itemsWon.size(), std::size_t(draws / 2));
}

TEST_F(WheelTest, SimulationReportsEachPrizeKind) {
    std::vector<WheelItem> list(4);
    list[0].itemType = ITEM_TYPES::Gem;
    list[1].itemType = ITEM_TYPES::Gear;
    list[2].itemType = ITEM_TYPES::None;
    list[3].itemType = ITEM_TYPES::Vehicle;
    // With no weight and last in the list, the vehicle is not won, yet the report must still print
    // its line with 0.
    list[3].dropChance = 0;
    Wheel w = load(list);
    LogCapture log;
    EXPECT_EQ(
        w.manager->SimulateTheWheel(0),
        "Results from 0 won items:\nFound Gem 0 time(s).\nFound Gear 0 time(s).\nFound Vehicle 0 time(s).\n");
    EXPECT_TRUE(log.contains("Results from 0 won items:"));
    const std::string report = w.manager->SimulateTheWheel(3000);
    // rfind with position 0 only matches at the very start, so this is a prefix check. The gem
    // count after it is left open because the draws are random.
    EXPECT_EQ(report.rfind("Results from 3000 won items:\nFound Gem ", 0), 0u) << report;
    EXPECT_NE(report.find("Found Vehicle 0 time(s).\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("None"), std::string::npos) << "nothing is not reported";
}

TEST_F(WheelTest, ASpinPaysOnceTheDiscHasRestedASecond) {
    std::vector<WheelItem> list = items(8);
    list[3].itemValue = 50;
    // Section 3 holds all the weight, which fixes the expected log: 50 gems, and a target angle of
    // 3 * 45 = 135.
    for (std::size_t i = 0; i < list.size(); ++i) list[i].dropChance = i == 3 ? 99.0f : 0.0f;
    Wheel w = load(list);
    // The reward is paid through this event, so without this binding the spin would end with no
    // payout or display.
    w.manager->onReward.add(*w.manager, &WheelManager::StartReward);
    int rewards = 0;
    w.manager->onReward.add(*w.manager, std::function<void()>([&] { ++rewards; }));
    // A balance other than zero shows that the prize is added to it: 5 + 50 = 55.
    settings().setInt("gem", 5);
    LogCapture log;
    w.manager->SpinTheWheel();
    EXPECT_TRUE(log.contains("Winning item: Gemx50\nTarget angle: 135"));
    EXPECT_TRUE(log.contains("No spin animation curves defined! Creating and using an example curve..."));
    // 235 frames, five short of the 240 that 3 s of spin and 1 s of rest take. The ten frames
    // further down carry the run past that point.
    frames(3 * 60 + 55);
    EXPECT_EQ(rewards, 0) << "3 s of spin and 1 s of rest have not passed";
    EXPECT_EQ(w.cash->gem(), 5);
    frames(10);
    EXPECT_EQ(rewards, 1);
    EXPECT_FALSE(w.manager->spinning());
    EXPECT_EQ(w.cash->gem(), 55) << "paid when the prize shows, before any claim";
    EXPECT_TRUE(w.manager->prizeShown());
    EXPECT_FALSE(w.disc->activeSelf()) << "the prize display hides the disc";

    // Drops the first spin's message, so the check below only sees what the second spin logs.
    log.clear();
    w.manager->SpinTheWheel();
    EXPECT_FALSE(log.contains("No spin animation curves")) << "the sample curve stays for later spins";
}

TEST_F(WheelTest, PrizeDisplayPopsUpAndTheClaimLimitClosesTheScreen) {
    Wheel w = load(items(6));
    GameObject& effect = engine.scene().createObject("Sparkles");
    effect.setLocalPosition({3.0f, 4.0f, 0.0f});
    effect.setActive(false);
    w.manager->rewardEffectTemplate = effect;
    // The winner is set by hand and no spin runs. Section 1 of 6 sits at 60 degrees, so the
    // upright display checked below cannot simply have kept its section's angle.
    w.manager->winningItem = 1;
    LogCapture log;
    w.manager->StartReward();
    EXPECT_TRUE(log.contains("Creating an example curve to use for the reward..."));
    EXPECT_TRUE(log.contains("Creating an example curve to use for the reward scale..."));
    GameObject& wheel = w.manager->gameObject();
    // The display is the wheel's newest child, after the disc. The assertion that follows catches
    // the case where no display was made and the last child is still the disc.
    GameObject* display = wheel.child(wheel.childCount() - 1);
    ASSERT_NE(display, w.disc);
    EXPECT_EQ(display->localEulerAngles(), glm::vec3(0.0f)) << "the clone sits upright at the centre";
    GameObject* picture = display->child(0);
    EXPECT_NEAR(picture->localPosition().y, 0.0f, 1e-4) << "rises from the centre";
    frames(30);
    EXPECT_GT(picture->localPosition().y, 20.0f);
    EXPECT_LT(picture->localPosition().y, 100.0f);
    EXPECT_GT(picture->localScale().x, 0.5f);
    // 70 frames in all, a little over a second, by which time the pop-up has settled and the
    // effect has been added.
    frames(40);
    EXPECT_NEAR(picture->localPosition().y, 120.0f, 0.5f) << "at its resting height";
    EXPECT_NEAR(picture->localScale().x, 2.5f, 0.01f) << "its scale plus rewardScale";
    ASSERT_EQ(display->childCount(), 2u) << "the effect is cloned onto the display";
    EXPECT_EQ(display->child(1)->localPosition(), glm::vec3(3.0f, 4.0f, 0.0f));

    WheelScreen& screen = w.screen->addComponent<WheelScreen>();
    screen.wheel = *w.manager;
    w.manager->ClaimReward();
    EXPECT_FALSE(w.manager->prizeShown());
    screen.ShowWheel();  // bound after the claim, in the same press
    EXPECT_TRUE(w.disc->activeSelf()) << "the wheel is shown again for the next spin";
    frame();
    // The claim has also turned the disc back to -S, the angle a spin starts from, which is -60
    // with 6 sections.
    EXPECT_NEAR(folded(w.disc->localEulerAngles().z), -60.0f, 1e-3);
    w.manager->LimitWheel();
    EXPECT_TRUE(w.screen->activeSelf()) << "the first claim leaves the screen open";
    w.manager->ClaimReward();  // no display: the rotation resets and the count still goes up
    EXPECT_EQ(w.manager->timesAllowed(), 2);
    w.manager->LimitWheel();
    EXPECT_FALSE(w.screen->activeSelf());
}

TEST_F(WheelTest, AClaimDuringThePopUpEndsItWithoutTheEffect) {
    Wheel w = load(items(8));
    GameObject& effect = engine.scene().createObject("Sparkles");
    w.manager->rewardEffectTemplate = effect;
    w.manager->winningItem = 0;
    w.manager->StartReward();
    // Still inside the pop-up: the test above finds the picture rising at frame 30.
    frames(20);
    const std::size_t objects = engine.scene().objects().size();
    w.manager->ClaimReward();
    // Runs well past the time at which an uninterrupted pop-up would have cloned its effect, so a
    // late clone would be noticed.
    frames(90);
    EXPECT_FALSE(w.manager->prizeShown());
    EXPECT_EQ(engine.scene().objects().size(), objects - 2) << "the display and its picture went";
    int sparkles = 0;
    for (const auto& o : engine.scene().objects()) sparkles += o->name == "Sparkles";
    EXPECT_EQ(sparkles, 1) << "only the template: no effect was cloned";
}

TEST_F(WheelTest, TheVehiclePrizeMarksTheVehicleOwnedAndPaysNothingElse) {
    std::vector<WheelItem> list = items(8);
    list[4].itemType = ITEM_TYPES::Vehicle;
    // An amount that must be ignored: the wallet checks below expect 0 gems and 0 gears.
    list[4].itemValue = 500;
    Wheel w = load(list);
    for (bool ownedBefore : {false, true}) {
        SCOPED_TRACE(ownedBefore ? "already owned" : "not owned");
        if (ownedBefore) settings().setString("Vedo roz Uvevi:", "Bought");
        w.manager->winningItem = 4;
        w.manager->StartReward();
        // The settings key is the vehicle's name with a colon at the end, while VehicleBought
        // takes the name without it.
        EXPECT_EQ(settings().getString("Vedo roz Uvevi:"), "Bought");
        EXPECT_TRUE(VehicleShop::VehicleBought("Vedo roz Uvevi")) << "the garage sees it owned";
        EXPECT_EQ(w.cash->gem(), 0);
        EXPECT_EQ(w.cash->gear(), 0);
        // Takes the display down, so the next pass starts its reward without one.
        w.manager->ClaimReward();
        frame();
    }
    // A prize of nothing pays nothing and still shows.
    w.manager->wheelItems[5].itemType = ITEM_TYPES::None;
    // Section 5 still carries the 60 that items() gave it, so an unchanged wallet shows that the
    // prize kind decides the payout.
    w.manager->winningItem = 5;
    w.manager->StartReward();
    EXPECT_TRUE(w.manager->prizeShown());
    EXPECT_EQ(w.cash->gem(), 0);
}

}  // namespace
}  // namespace kv
