// Every control of every screen, pressed as a player presses it: a click of the mouse at the place
// where the control is drawn, in a real window (under the test run's virtual display), through the
// window's own events, so what is drawn on top there and the modal screens decide what the click
// reaches. `click NAME` in a script skips all of that; here each press must show its effect in the
// state the game keeps at that frame (a screen opened, a value changed), at two window shapes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "support/ads_fixture.h"
#include "support/run_game.h"

namespace kv {
namespace {

using nlohmann::json;

// One press and what it must have done by the state kept after it. `before` is the state kept after
// the step before.
struct Step {
    std::string action;  // a script event: "press NAME", "text ...", or "" to let frames pass
    std::function<bool(const json& now, const json& before)> done;
    const char* effect;
    int settle = 15;        // frames from the (last) press to the state that shows its effect
    int repeat = 0;         // frames over which the press is made again every 5 frames (a crash to come)
    bool endsGame = false;  // the game ends with it: no state is kept after it
};

// Steps that are waits, not presses: frames pass, and what they show must hold.
Step wait(int frames, std::function<bool(const json&, const json&)> done, const char* what) {
    return {"", std::move(done), what, frames};
}

const json& garage(const json& s) {
    return s.at("garage");
}
const json& run(const json& s) {
    return s.at("run");
}
json modal(const json& s) {
    return s.at("ui").at("modal");
}
int setting(const json& s, const char* key) {
    return s.at("settings").contains(key) ? s.at("settings")[key].at("value").get<int>() : 0;
}
float volume(const json& s, const char* key) {
    return s.at("settings").contains(key) ? s.at("settings")[key].at("value").get<float>() : 1.0f;
}
std::function<bool(const json&, const json&)> shows(const char* screen) {
    return [screen](const json& s, const json&) { return modal(s) == screen; };
}
std::function<bool(const json&, const json&)> closed(const char* screen) {
    return [screen](const json& s, const json&) { return modal(s) != screen; };
}
std::function<bool(const json&, const json&)> level(int stat) {
    return [stat](const json& s, const json& b) {
        return garage(s).at("levels").at(stat).get<int>() == garage(b).at("levels").at(stat).get<int>() + 1;
    };
}
std::function<bool(const json&, const json&)> volumeIs(const char* key, float v) {
    return [key, v](const json& s, const json&) { return std::abs(volume(s, key) - v) < 1e-3f; };
}
bool adShowing(const json& s, const char* placement) {
    return s.at("ads").at("showing") == placement;
}

// The menu's screens, in the order a player could go through them. The advertisements come last,
// when the window's game has long had them from the server (a window frame never waits for it).
std::vector<Step> menuScreens() {
    return {
        {"press rightButton", [](auto& s, auto&) { return garage(s).at("currentVehicle") == 1; },
         "next vehicle"},
        {"press BuyButton",
         [](auto& s, auto&) { return garage(s).at("popup").is_string() && !garage(s).at("owned"); },
         "too few gems: the shop says so"},
        {"press InfoPopupCloseButton", [](auto& s, auto&) { return garage(s).at("popup").is_null(); },
         "popup closed"},
        {"press leftButton", [](auto& s, auto&) { return garage(s).at("currentVehicle") == 0; },
         "previous vehicle"},
        {"press UpgradePanelButton", [](auto& s, auto&) { return garage(s).at("upgradePanelOpen") == true; },
         "upgrade panel open"},
        {"press Upgrade_maxSpeed", level(0), "speed one level up"},
        {"press Upgrade_laneShiftSpeed", level(1), "lane shift one level up"},
        {"press Upgrade_dashAmount", level(2), "dash one level up"},
        {"press CloseUpgradePanelButton",
         [](auto& s, auto&) { return garage(s).at("upgradePanelOpen") == false; }, "upgrade panel closed"},
        {"press SettingsButton", shows("SettingsCanvas"), "settings open"},
        {"press MusicDownButton", volumeIs("musicVolume", 0.9f), "music down a step"},
        {"press MusicUpButton", volumeIs("musicVolume", 1.0f), "music up a step"},
        {"press SoundDownButton", volumeIs("soundVolume", 0.9f), "sound down a step"},
        {"press SoundUpButton", volumeIs("soundVolume", 1.0f), "sound up a step"},
        {"press SettingsBackButton", closed("SettingsCanvas"), "settings closed"},
        {"press ExitButton", shows("QuitCanvas"), "the quit question"},
        {"press StayButton", closed("QuitCanvas"), "the question answered: stay"},
        {"press WheelButton", [](auto& s, auto&) { return s.at("wheel").at("open") == true; }, "wheel open"},
        {"press SpinButton", [](auto& s, auto&) { return s.at("wheel").at("spinning") == true; },
         "wheel spinning"},
        wait(
            300, [](auto& s, auto&) { return s.at("wheel").at("prizeShown") == true; }, "the prize shows"),
        {"press CollectButton", [](auto& s, auto&) { return s.at("wheel").at("prizeShown") == false; },
         "prize put away"},
        wait(10, shows("ReminderCanvas"), "the first spin asks about the reminder"),
        {"press ReminderYesButton",
         [](auto& s, auto&) { return modal(s) != "ReminderCanvas" && s.at("notifications").is_object(); },
         "yes: the reminder is scheduled"},
        {"press CloseWheelButton", [](auto& s, auto&) { return s.at("wheel").at("open") == false; },
         "wheel closed"},
        {"press LeaderboardButton", shows("LeaderboardScreen"), "board open"},
        {"press CloseLeaderboardButton", closed("LeaderboardScreen"), "board closed"},
        {"press NameButton", shows("NamePanel"), "name panel open"},
        {"press NameInput", shows("NamePanel"), "the field has the focus"},
        {"text Zed", shows("NamePanel"), "typed"},
        {"press SubmitNameButton", [](auto& s, auto&) { return s.at("online").at("userID") == "Zed"; },
         "the typed name is the player's", 60},
        {"press CloseNameButton", closed("NamePanel"), "name panel closed"},
        {"press AchievementsButton", shows("AchievementsScreen"), "achievements open"},
        {"press CloseAchievementsButton", closed("AchievementsScreen"), "achievements closed"},
        {"press RewardAdButton", [](auto& s, auto&) { return adShowing(s, "Rewarded_Android"); },
         "+25 GEARS: an advertisement shows", 70},  // one second of it, and it may be skipped
        {"press AdSkipButton",
         [](auto& s, auto& b) {
             return s.at("ads").at("showing").is_null() && setting(s, "gear") == setting(b, "gear") + 25;
         },
         "skipped once it may be, and paid", 15},
        {"press RewardAdButton", [](auto& s, auto&) { return adShowing(s, "Rewarded_Android"); },
         "an advertisement again", 40},  // past its first half second, which takes no press
        {"press AdCreativeLink", [](auto& s, auto&) { return adShowing(s, "Rewarded_Android"); },
         "the picture's link taken (the server has the click), the advertisement still on"},
        {"press AdCloseButton",
         [](auto& s, auto& b) {
             return s.at("ads").at("showing").is_null() && setting(s, "gear") == setting(b, "gear") + 25;
         },
         "closed at its end, and paid", 10, 150},
        {"press AdBannerLink", [](auto& s, auto&) { return s.at("ads").at("bannerShown") == true; },
         "the banner's link taken (the server has the click), the banner still on"},
        {"press UpgradePanelButton", [](auto& s, auto&) { return garage(s).at("upgradePanelOpen") == true; },
         "upgrade panel open"},
        {"press Upgrade_hoverStrength", level(3), "hover one level up"},
        {"press CloseUpgradePanelButton",
         [](auto& s, auto&) { return garage(s).at("upgradePanelOpen") == false; }, "upgrade panel closed"},
        {"press rightButton", [](auto& s, auto&) { return garage(s).at("currentVehicle") == 1; },
         "next vehicle"},
        {"press rightButton", [](auto& s, auto&) { return garage(s).at("shown").at("AdButton") == true; },
         "the vehicle offered through advertisements"},
        {"press AdButton", [](auto& s, auto&) { return adShowing(s, "Rewarded_Android"); },
         "WATCH 3 ADS: an advertisement shows"},
        {"press AdCloseButton", [](auto& s, auto&) { return s.at("ads").at("_blueRickshawAds") == "1/3Ads"; },
         "one of three counted", 10, 150},
        {"press AchievementsButton", shows("AchievementsScreen"), "achievements open"},
        {"press Claim0", [](auto& s, auto& b) { return setting(s, "gear") == setting(b, "gear") + 20; },
         "the first goal's 20 gears paid"},
        {"press DoubleRewardButton", [](auto& s, auto&) { return adShowing(s, "Rewarded_Android"); },
         "doubling it: an advertisement shows"},
        {"press AdCloseButton",
         [](auto& s, auto& b) { return setting(s, "gear") == setting(b, "gear") + 20; },
         "watched to its end: paid again", 10, 150},
    };
}

// The game ends with the press, before the state after it would be kept.
Step quits(const char* action) {
    Step step{action, nullptr, "the end of the game"};
    step.endsGame = true;
    return step;
}

std::vector<Step> settingsQuit() {
    return {{"press SettingsButton", shows("SettingsCanvas"), "settings open"},
            {"press FullScreenButton", shows("SettingsCanvas"), "full screen (the log says so)"},
            {"press FullScreenButton", shows("SettingsCanvas"), "back in its frame (the log says so)"},
            {"press ControlsButton", shows("ControlsCanvas"), "the controls screen in the settings' place"},
            {"press ControlsKey_jump_1",
             [](auto& s, auto&) { return s.at("controls").at("waiting").at("action") == "jump"; },
             "a slot waits for its key"},
            wait(
                20, [](auto& s, auto&) { return s.at("controls").at("waiting").at("action") == "jump"; },
                "still waiting while no key comes"),
            {"press ControlsPad_boost",
             [](auto& s, auto&) { return s.at("controls").at("waiting").at("slot") == 2; },
             "the pad's slot waits for a button"},
            {"press ControlsResetButton",
             [](auto& s, auto&) {
                 return s.at("controls").at("waiting").is_null() &&
                        s.at("controls").at("bindings").at("jump").at("keys") == json({"Up", "W"});
             },
             "the defaults"},
            {"press ControlsBackButton", shows("SettingsCanvas"), "back to the settings"},
            {"press ComfortButton", shows("ComfortCanvas"), "the comfort choices"},
            {"press ShakeToggleButton",
             [](auto& s, auto&) { return s.at("comfort").at("cameraShake") == false; }, "camera shake off"},
            {"press ReducedMotionToggleButton",
             [](auto& s, auto&) { return s.at("comfort").at("reducedMotion") == true; }, "reduced motion on"},
            {"press ComfortBackButton", shows("SettingsCanvas"), "back to the settings"},
            quits("press QuitButton")};
}

std::vector<Step> askedQuit() {
    return {{"press ExitButton", shows("QuitCanvas"), "the quit question"}, quits("press QuitConfirmButton")};
}

// The run and its screens, from the menu's RACE. A run with no steering crashes on its own some ten
// seconds in (the track's first stretch is clear); the presses that wait for a crash are made again
// every few frames until the screen they need is drawn (a press where nothing is drawn is no click).
std::vector<Step> runScreens() {
    auto deaths = [](int n) {
        return [n](const json& s, const json&) {
            return run(s).at("deaths") == n && run(s).at("alive") == true &&
                   run(s).at("reviveOffered") == false;
        };
    };
    auto freshRun = [](const json& s, const json& b) {
        return s.at("scene").at("name") == "Run" && run(s).at("deaths") == 0 && run(s).at("alive") == true &&
               run(s).at("distanceCovered").get<float>() < run(b).at("distanceCovered").get<float>();
    };
    return {
        {"press StartButton",
         [](auto& s, auto&) {
             return s.at("scene").at("name") == "Run" && run(s).at("tutorialShown") == true;
         },
         "RACE: the first run, its tutorial up"},
        {"press TutorialCompleteButton",
         [](auto& s, auto&) { return run(s).at("tutorialShown") == false && run(s).at("timeScale") == 1.0; },
         "GOT IT: full speed"},
        {"press PauseButton",
         [](auto& s, auto&) { return s.at("paused") == true && modal(s) == "PauseCanvas"; }, "paused"},
        {"press ResumeButton", [](auto& s, auto&) { return s.at("paused") == false && modal(s).is_null(); },
         "resumed"},
        // The first run's tutorial kept the track ahead open for as long as it was up: the first
        // crash comes near frame 1,345 (a replay's frames are 1/60 s each, so it is the same in
        // every window). The presses start shortly before it and end soon after it, so the crash's
        // advertisement, two seconds long, is still skippable at the next step.
        wait(1175, deaths(0), "driving on the stretch the tutorial kept open"),
        {"press gemsButton",
         [deaths](auto& s, auto& b) { return deaths(1)(s, b) && setting(s, "gem") < setting(b, "gem"); },
         "crashed, revived for gems", 10, 200},
        {"press AdSkipButton",
         [](auto& s, auto&) { return s.at("ads").at("showing").is_null() && run(s).at("alive") == true; },
         "the first crash's advertisement skipped", 10, 200},
        {"press adsButton", [](auto& s, auto&) { return adShowing(s, "Rewarded_Android"); },
         "crashed again: WATCH AD shows one", 5, 700},
        {"press AdCloseButton", deaths(2), "watched to its end: revived", 10, 200},
        {"press PauseButton", [](auto& s, auto&) { return s.at("paused") == true; }, "paused"},
        {"press PauseRestartButton", freshRun, "RESTART: a new run"},
        {"press SkipReviveButton", [](auto& s, auto&) { return run(s).at("leaderboardShown") == true; },
         "crashed, NO THANKS: the run's board", 10, 700},
        {"press RestartButton", freshRun, "the board's RESTART: a new run", 30},
        {"press SkipReviveButton", [](auto& s, auto&) { return run(s).at("leaderboardShown") == true; },
         "crashed, NO THANKS: the run's board", 10, 700},
        {"press MainMenuButton", [](auto& s, auto&) { return s.at("scene").at("name") == "Menu"; },
         "the board's MENU: back in the garage", 240},
        {"press StartButton", [](auto& s, auto&) { return s.at("scene").at("name") == "Run"; }, "RACE again"},
        {"press PauseButton", [](auto& s, auto&) { return s.at("paused") == true; }, "paused"},
        {"press HomeButton", [](auto& s, auto&) { return s.at("scene").at("name") == "Menu"; },
         "HOME: the garage", 60},
    };
}

struct Chain {
    const char* name;
    std::vector<Step> steps;
    std::vector<const char*> logLines = {};  // what the log must say by the end (effects the state has not)
    std::vector<const char*> adEvents = {};  // "placement event" the server must have had reported
};

// The advertising events the server took in, as "placement event".
std::vector<std::string> adEventsStored(const std::filesystem::path& dataDir) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dataDir / "korvela-server.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT placement, event FROM ad_events", -1, &q, nullptr) == SQLITE_OK)
            while (sqlite3_step(q) == SQLITE_ROW)
                out.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, 0))) + " " +
                              reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return out;
}

struct Played {
    test::GameRun game;
    std::vector<int> dumpFrames;  // the frame of each step's state
};

Played play(const Chain& chain, const std::string& window, const std::string& server) {
    std::ostringstream script;
    Played out;
    int frame = 10;
    for (const Step& step : chain.steps) {
        const int last = frame + step.repeat;
        if (!step.action.empty())
            for (int f = frame; f <= last; f += 5) {
                script << "at " << f << " " << step.action << "\n";
                if (step.repeat == 0) break;
            }
        const int dump = last + step.settle;
        script << "at " << dump << " dump\n";
        out.dumpFrames.push_back(dump);
        frame = dump + 1;
    }
    const auto file = test::writeFile("clicks.txt", script.str());
    // A fixed seed: a window seeds from the clock otherwise.
    out.game =
        test::runGame({"--window", window, "--seed", "1", "--frames", std::to_string(frame + 5), "--data-dir",
                       test::freshDir("clicks").string(), "--server", server, "--script", file.string()});
    return out;
}

// What went wrong in one chain at one window shape, one line a fault. `server` is the chain's own.
std::string faults(const Chain& chain, const Played& p, const std::string& window,
                   const test::ServerProcess& server) {
    std::ostringstream out;
    if (p.game.exitCode != 0 || !p.game.state.is_object()) {
        out << window << " " << chain.name << ": exit " << p.game.exitCode << "\n" << p.game.err << "\n";
        return out.str();
    }
    std::vector<json> kept(p.dumpFrames.size(), json(nullptr));
    if (p.game.state.contains("snapshots"))
        for (const json& s : p.game.state.at("snapshots"))
            for (std::size_t i = 0; i < p.dumpFrames.size(); ++i)
                if (s.at("frame") == p.dumpFrames[i]) kept[i] = s;
    json before;
    for (std::size_t i = 0; i < chain.steps.size(); ++i) {
        const Step& step = chain.steps[i];
        const json& now = kept[i];
        bool ok = false;
        try {
            ok = step.endsGame ? now.is_null() : now.is_object() && step.done(now, i == 0 ? now : before);
        } catch (const json::exception&) {
            ok = false;  // a section the step looks into is not there: not the screen it expects
        }
        if (!ok) {
            out << window << " " << chain.name << ": '" << step.action << "' did not bring " << step.effect
                << " (state at frame " << p.dumpFrames[i] << ": ui "
                << (now.is_object() ? now.at("ui").dump() : "none") << ")\n";
            // The steps after a missed one start from another state: one fault is enough.
            return out.str();
        }
        before = now;
    }
    for (const char* line : chain.logLines)
        if (p.game.err.find(line) == std::string::npos)
            out << window << " " << chain.name << ": the log never says \"" << line << "\"\n";
    const std::vector<std::string> stored = adEventsStored(server.dataDir());
    for (const char* event : chain.adEvents)
        if (std::find(stored.begin(), stored.end(), event) == stored.end())
            out << window << " " << chain.name << ": the server has no \"" << event << "\"\n";
    return out.str();
}

// Plays the chains at both window shapes side by side, each chain in a window of its own (every frame
// of a script lasts its 1/60 s of game time however slowly the machine draws it), each against a
// server of its own with advertisements of two seconds that may be skipped after one. Returns the
// faults.
std::string playAtBothShapes(const std::vector<Chain>& chains) {
    auto shape = [&](const std::string& window) {
        std::string all;
        for (const Chain& chain : chains) {
            const auto server = test::startAdsServer({});
            if (!server->ok()) return all + window + " " + chain.name + ": the server did not start\n";
            all += faults(chain, play(chain, window, server->url()), window, *server);
        }
        return all;
    };
    auto wide = std::async(std::launch::async, shape, "1280x720");
    auto tall = std::async(std::launch::async, shape, "720x1280");
    return wide.get() + tall.get();
}

class PlayerClicksTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the test command runs this under Xvfb";
    }
};

TEST_F(PlayerClicksTest, EveryControlOfTheMenusScreensAnswersAClickAtItsPlaceInAWindowOfEitherShape) {
    EXPECT_EQ(playAtBothShapes({
                  {"menu", menuScreens(), {}, {"Rewarded_Android click", "Banner_Android click"}},
                  {"settings",
                   settingsQuit(),
                   {"window: full screen", "window: back in its frame", "quit from the menu"}},
                  {"quit question", askedQuit(), {"quit from the menu"}},
              }),
              "");
}

TEST_F(PlayerClicksTest, EveryControlOfTheRunsScreensAnswersAClickAtItsPlaceInAWindowOfEitherShape) {
    EXPECT_EQ(playAtBothShapes(
                  {{"run", runScreens(), {}, {"Interstitial_Android start", "Rewarded_Android start"}}}),
              "");
}

}  // namespace
}  // namespace kv
