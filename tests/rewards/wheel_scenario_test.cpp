// The wheel as a player meets it: the real game, headless, driven by scripts and read through its dump.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

constexpr const char* start = "2026-12-23T21:40:00Z";

test::GameRun play(const std::filesystem::path& data, const char* clock, const std::string& script,
                   int frames) {
    setenv("TZ", "UTC", 1);  // the reminder's fire time is read off the local wall clock
    return test::runGame({"--headless", "--data-dir", data.string(), "--clock", clock, "--frames",
                          std::to_string(frames), "--script", test::writeFile("s.txt", script).string()});
}

TEST(WheelScenarioTest, SpinCollectRestartAndSetTheClock) {
    const auto data = test::freshDir("wheel");
    SettingsStore::open(data / "settings.db")->setInt("spinReminder", 1);  // said yes to the reminder
    // Open the wheel, spin, and watch it: 3 s of spin, a second of rest, then the prize.
    test::GameRun spinning = play(
        data, start, "at 10 click WheelButton\nat 20 click SpinButton\nat 60 click CloseWheelButton\n", 120);
    ASSERT_EQ(spinning.exitCode, 0) << spinning.err;
    const auto& w = spinning.state["wheel"];
    EXPECT_EQ(w["open"], true) << "the screen stays while the disc turns: closing it would lose the prize";
    EXPECT_EQ(w["spinning"], true);
    EXPECT_TRUE(w["winningItem"].is_number());
    EXPECT_EQ(w["spinInteractable"], false);
    EXPECT_EQ(w["stopWatch"], "29:58") << "the next spin counts from when this one became ready";
    EXPECT_EQ(spinning.state["settings"]["stopwatch"]["value"], 0);
    EXPECT_EQ(spinning.state["settings"]["EndTime"]["value"], "2026-12-23T22:10:00Z");
    const auto& reminder = spinning.state["notifications"];
    EXPECT_EQ(reminder["fireTime"], "2026-12-24T02:40:00Z");
    EXPECT_EQ(reminder["title"], "KORVELA");
    EXPECT_EQ(reminder["text"], "Your Daily Reward - Spin Wheel is ready! Claim Now!");
    EXPECT_EQ(reminder["way"], "stored") << "headless: nothing is posted or scheduled";

    // Same again from a fresh install, this time to the prize and its collection.
    const auto data2 = test::freshDir("wheel2");
    test::GameRun shown = play(data2, start, "at 10 click WheelButton\nat 20 click SpinButton\n", 330);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.state["wheel"]["prizeShown"], true);
    EXPECT_EQ(shown.state["wheel"]["spinning"], false);
    EXPECT_NE(shown.err.find("Winning item: "), std::string::npos);
    test::GameRun collected =
        play(test::freshDir("wheel3"), start,
             "at 10 click WheelButton\nat 20 click SpinButton\nat 330 click CollectButton\n", 360);
    EXPECT_EQ(collected.state["wheel"]["timesAllowed"], 1);
    EXPECT_EQ(collected.state["wheel"]["prizeShown"], false);
    EXPECT_EQ(collected.state["wheel"]["open"], true) << "the first claim leaves the screen open";

    // A restart ten minutes later resumes the countdown to the second; the spin control stays shut.
    test::GameRun later =
        play(data, "2026-12-23T21:50:00Z", "at 10 click WheelButton\nat 20 click SpinButton\n", 60);
    EXPECT_EQ(later.state["wheel"]["stopWatch"], "19:59");
    EXPECT_EQ(later.state["wheel"]["spinning"], false) << "a shut spin control does not spin";
    EXPECT_TRUE(later.state["wheel"]["winningItem"].is_null());

    // The clock set forward past the end makes the spin ready; set back, ready stays ready.
    test::GameRun jumped = play(data, "2026-12-23T21:50:00Z", "at 30 clock +1200\nat 40 clock -7200\n", 60);
    EXPECT_EQ(jumped.state["wheel"]["stopWatch"], "FREE SPIN!");
    EXPECT_EQ(jumped.state["wheel"]["spinInteractable"], true);
    EXPECT_NE(jumped.err.find("Countdown Complete!"), std::string::npos);
}

// A free spin left waiting more than 30 minutes makes the next one ready the frame after it is used.
// A second press then, while the disc still turns, used to start a second spin on the same disc: its
// pick replaced the first, and both spins' ends paid it. One spin pays one prize, the one it lands on;
// the next free spin waits for the prize's collection.
TEST(WheelScenarioTest, APressWhileTheDiscTurnsStartsNoSecondSpinAndThePrizeIsPaidOnce) {
    const auto data = test::freshDir("wheel-twice");
    const std::string script =
        "at 10 click WheelButton\nat 15 clock +1900\nat 20 click SpinButton\nat 30 click SpinButton\n"
        "at 100 click SpinButton\n";
    const test::GameRun run =
        test::runGame({"--headless", "--seed", "13", "--data-dir", data.string(), "--clock", start,
                       "--frames", "400", "--script", test::writeFile("s.txt", script).string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // What the wheel picked, as its log names it ("Winning item: Gemx50"): once.
    const std::string said = "Winning item: ";
    const auto at = run.err.find(said);
    ASSERT_NE(at, std::string::npos) << "the wheel did not spin";
    EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << "a second spin started: " << run.err;
    const std::string item = run.err.substr(at + said.size(), run.err.find('\n', at) - at - said.size());
    const auto& w = run.state["wheel"];
    EXPECT_EQ(w["prizeShown"], true);
    EXPECT_EQ(w["spinInteractable"], false) << "the next spin waits for the prize's collection";
    EXPECT_EQ(w["stopWatch"], "FREE SPIN!") << "the second press did not use the spin that came ready";
    EXPECT_EQ(run.state["settings"]["stopwatch"]["value"], 1);

    // The first start's grant and purchase leave 500 gems and 10 gears; the prize is paid on them once.
    const auto& s = run.state["settings"];
    int gems = s["gem"]["value"], gears = s["gear"]["value"];
    const bool vehicle = s.contains("Vedo roz Uvevi:") && s["Vedo roz Uvevi:"]["value"] == "Bought";
    if (item.rfind("Gemx", 0) == 0) {
        EXPECT_EQ(gems, 500 + std::stoi(item.substr(4))) << item;
    } else if (item.rfind("Gearx", 0) == 0) {
        EXPECT_EQ(gears, 10 + std::stoi(item.substr(5))) << item;
    } else if (item.rfind("Vehicle", 0) == 0) {
        EXPECT_TRUE(vehicle) << item;
    }
    if (item.rfind("Gemx", 0) != 0) {
        EXPECT_EQ(gems, 500) << item;
    }
    if (item.rfind("Gearx", 0) != 0) {
        EXPECT_EQ(gears, 10) << item;
    }
    if (item.rfind("Vehicle", 0) != 0) {
        EXPECT_FALSE(vehicle) << item;
    }

    // Once collected, the spin that came ready meanwhile is there to use: the second press had not used it.
    const test::GameRun next = test::runGame(
        {"--headless", "--seed", "13", "--data-dir", test::freshDir("wheel-twice2").string(), "--clock",
         start, "--frames", "370", "--script",
         test::writeFile("s.txt", script + "at 350 click CollectButton\nat 360 click SpinButton\n")
             .string()});
    EXPECT_EQ(next.state["wheel"]["spinning"], true) << "the free spin that came ready was lost";
}

TEST(WheelScenarioTest, SimulateWheelPrintsTheReportOrRefusesABadCount) {
    const test::GameRun none = test::runGame({"--simulate-wheel", "0"}, false);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(
        none.out,
        "Results from 0 won items:\nFound Gem 0 time(s).\nFound Gear 0 time(s).\nFound Vehicle 0 time(s).\n");
    const test::GameRun many = test::runGame({"--simulate-wheel", "20000"}, false);
    EXPECT_EQ(many.exitCode, 0);
    EXPECT_EQ(many.out.rfind("Results from 20000 won items:\nFound Gem ", 0), 0u) << many.out;
    for (const char* bad : {"-1", "ten", "1.5", ""}) {
        const test::GameRun run = test::runGame({"--simulate-wheel", bad}, false);
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_NE(run.err.find("--simulate-wheel"), std::string::npos) << run.err;
    }
}

// A seed gives one track whatever the player did in the menu first: the wheel draws its prize, spin
// length and curve from numbers of its own, never from the run's.
TEST(WheelScenarioTest, ASpinInTheMenuLeavesTheRunThatFollowsAsItWas) {
    // Without input the run ends on the track's first hazard; where, and with how many gems, says
    // which track it was.
    auto runAfter = [](const std::string& menu, int raceFrame) {
        const std::string script = menu + "at " + std::to_string(raceFrame) + " click StartButton\nat " +
                                   std::to_string(raceFrame + 1) + " click TutorialCompleteButton\n";
        return test::runGame({"--headless", "--seed", "3", "--clock", start, "--data-dir",
                              test::freshDir("wheel-run").string(), "--frames",
                              std::to_string(raceFrame + 800), "--script",
                              test::writeFile("s.txt", script).string()});
    };
    const test::GameRun plain = runAfter("", 10);
    const test::GameRun spun = runAfter(
        "at 10 click WheelButton\nat 20 click SpinButton\nat 330 click CollectButton\n"
        "at 340 click CloseWheelButton\n",
        350);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(spun.exitCode, 0) << spun.err;
    ASSERT_NE(spun.err.find("Winning item: "), std::string::npos) << "the wheel did not spin";
    const auto& a = plain.state["run"];
    const auto& b = spun.state["run"];
    ASSERT_GE(a["deaths"].get<int>(), 1) << "the run never met a hazard: nothing to compare";
    EXPECT_EQ(b["deaths"], a["deaths"]);
    // The same crash on the same track; the clock a later run starts on rounds a hair differently.
    EXPECT_NEAR(b["distanceCovered"].get<double>(), a["distanceCovered"].get<double>(), 0.01);
    EXPECT_EQ(b["runGems"], a["runGems"]);
}

// The first spin asks whether the player wants the reminder; no reminder is scheduled before a yes,
// none after a no, and the comfort screen turns it on and off again.
TEST(WheelScenarioTest, TheFirstSpinAsksForTheReminderAndTheAnswerHolds) {
    const auto data = test::freshDir("wheel-reminder");
    const std::string firstSpin =
        "at 10 click WheelButton\nat 20 click SpinButton\nat 300 press CollectButton\n"
        "at 340 dump\n";
    test::GameRun asked = play(data, start, firstSpin + "at 350 press ReminderNoButton\nat 360 dump\n", 370);
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    ASSERT_EQ(asked.state["snapshots"].size(), 2u);
    EXPECT_EQ(asked.state["snapshots"][0]["ui"]["modal"], "ReminderCanvas") << "asked after the first spin";
    EXPECT_TRUE(asked.state["snapshots"][0]["notifications"].is_null()) << "nothing before the answer";
    EXPECT_TRUE(asked.state["snapshots"][1]["notifications"].is_null()) << "nor after a no";
    EXPECT_EQ(asked.state["settings"]["spinReminder"]["value"], 0);

    test::GameRun again = play(data, start, "at 30 dump\n", 40);
    EXPECT_TRUE(again.state["notifications"].is_null()) << "a no holds at the next start";
    EXPECT_NE(again.state["snapshots"][0]["ui"]["modal"], "ReminderCanvas") << "asked once";

    test::GameRun on = play(data, start,
                            "at 5 press SettingsButton\nat 20 press ComfortButton\n"
                            "at 35 press SpinReminderToggleButton\nat 45 dump\n"
                            "at 55 press SpinReminderToggleButton\nat 65 dump\n",
                            70);
    EXPECT_EQ(on.state["snapshots"][0]["comfort"]["spinReminder"], true);
    EXPECT_TRUE(on.state["snapshots"][0]["notifications"].is_object()) << "scheduled when turned on";
    EXPECT_TRUE(on.state["snapshots"][1]["notifications"].is_null()) << "taken away when turned off";
}

}  // namespace
}  // namespace kv
