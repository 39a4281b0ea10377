// The menu's screens as data: the lucky wheel, the achievements list and the reward advertisement
// control are read from their scene files, a file that is missing or has a problem is logged and the
// screen is built in instead (playing exactly as the file's), and a screen added with a file alone
// shows in the menu, opened and closed by presses on its own controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/store/settings_store.h"
#include "support/run_game.h"
#include "support/scene_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::findObject;
using test::readJson;
using test::shippedAssets;

// A copy of the shipped assets to change.
fs::path assetsCopy() {
    const fs::path assets = test::freshDir("assets");
    fs::copy(shippedAssets(), assets, fs::copy_options::recursive);
    return assets;
}

void writeJson(const fs::path& file, const json& doc) {
    std::ofstream(file, std::ios::trunc) << doc.dump(2);
}

struct Played {
    test::GameRun run;
    std::string log;
};

// The menu with `assets`, driven by `script`, at a window shape (headless unless `window`).
Played playMenu(const fs::path& assets, const std::string& script, int frames,
                const std::string& shape = "1280x720", bool window = false) {
    const fs::path data = test::freshDir("data");
    // A player who answered the free-spin reminder's question: it does not come up over the wheel.
    SettingsStore::open(data / "settings.db")->setInt("spinReminder", 1);
    std::vector<std::string> args = {"--frames",   std::to_string(frames),
                                     "--scene",    "0",
                                     "--seed",     "3",
                                     "--window",   shape,
                                     "--assets",   assets.string(),
                                     "--data-dir", data.string(),
                                     "--clock",    "2026-12-24T08:00:00Z",
                                     "--server",   "http://127.0.0.1:1",
                                     "--script",   test::writeFile("menu.txt", script).string()};
    if (!window) args.insert(args.begin(), "--headless");
    Played p{test::runGame(args), ""};
    std::ifstream in(data / "korvela.log");
    p.log.assign(std::istreambuf_iterator<char>(in), {});
    return p;
}

// Presses through the three screens, the state kept every few frames: the wheel's spins and its free
// spin, the achievements list and the offer to double a claimed reward, the advertisement's control.
const std::string throughTheScreens =
    "at 10 press WheelButton\nat 20 press SpinButton\nat 330 press CollectButton\nat 340 clock +1900\n"
    "at 350 press SpinButton\nat 660 press CollectButton\n"
    "at 680 press AchievementsButton\nat 690 press Claim0\nat 700 press DoubleRewardButton\n"
    "at 1000 press CloseAchievementsButton\nat 1010 press RewardAdButton\n"
    "at 15 dump\nat 25 dump\nat 320 dump\nat 335 dump\nat 400 dump\nat 665 dump\nat 685 dump\n"
    "at 695 dump\nat 705 dump\nat 850 dump\nat 995 dump\nat 1005 dump\n";
constexpr int throughFrames = 1020;

TEST(ScreenFilesTest, TheShippedScreensPlayFromTheirFilesAndABadOrMissingFileFallsBackToTheBuiltInScreen) {
    const Played good = playMenu(shippedAssets(), throughTheScreens, throughFrames);
    ASSERT_EQ(good.run.exitCode, 0) << good.run.err;
    // The session reached every screen it presses through.
    const json& shots = good.run.state["snapshots"];
    ASSERT_EQ(shots.size(), 12u);
    EXPECT_EQ(shots[1]["wheel"]["spinning"], true);
    EXPECT_EQ(shots[2]["wheel"]["prizeShown"], true);
    EXPECT_EQ(shots[4]["wheel"]["spinning"], true) << "the free spin after the countdown";
    EXPECT_EQ(shots[5]["wheel"]["timesAllowed"], 2);
    EXPECT_EQ(shots[5]["wheel"]["open"], false) << "the wheel closes after its second prize";
    EXPECT_EQ(shots[6]["ui"]["modal"], "AchievementsScreen");
    EXPECT_EQ(shots[7]["doubleReward"]["shown"], true);
    EXPECT_EQ(shots[10]["doubleReward"]["shown"], false) << "the offer ran out";
    EXPECT_EQ(shots[11]["ui"]["modal"], nullptr);
    EXPECT_EQ(good.run.state["ads"]["gearAmount"], 25);
    for (const char* file : {"wheel.json", "achievements.json", "ads.json"})
        EXPECT_EQ(good.log.find(file), std::string::npos) << good.log;

    // Sets a field of a component of the object `name` in the scene file `file`.
    auto setField = [](const char* file, const char* name, const char* type, const char* field, json value) {
        return [=](const fs::path& assets) {
            json doc = readJson(assets / "scenes" / file);
            json* o = findObject(doc["objects"], name);
            ASSERT_TRUE(o) << name;
            for (json& c : (*o)["components"])
                if (c["type"] == type) c[field] = value;
            writeJson(assets / "scenes" / file, doc);
        };
    };
    auto remove = [](const char* file) {
        return [=](const fs::path& assets) { fs::remove(assets / "scenes" / file); };
    };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> edit;
        std::string file;     // the file the log line names, under the assets' scenes folder
        std::string problem;  // after the file's name
        std::string fallback;
    } cases[] = {
        {"the wheel's file missing", remove("wheel.json"), "wheel.json",
         "the file is missing or is not a file", "the lucky wheel's screen is built in"},
        {"a wheel's reference to nothing",
         setField("wheel.json", "WheelScreen", "WheelScreen", "prizeText", "WheelScreen/WheelControls/prize"),
         "wheel.json", R"(object "WheelScreen", component WheelScreen, field "prizeText": names no object)",
         "the lucky wheel's screen is built in"},
        {"a wheel section's prefab with a wrong type",
         [](const fs::path& assets) {
             const fs::path file = assets / "scenes" / "prefabs" / "wheel_section.json";
             json doc = readJson(file);
             doc["components"][0]["picture"] = 7;
             writeJson(file, doc);
         },
         "prefabs/wheel_section.json",
         R"(object "WheelScreen/WheelTemplates/Section", component Image, field "picture": must be text)",
         "the lucky wheel's screen is built in"},
        {"a wheel section's amount without its label",
         [](const fs::path& assets) {
             const fs::path file = assets / "scenes" / "prefabs" / "wheel_section.json";
             json doc = readJson(file);
             doc["children"][0]["children"][0]["components"] = json::array();
             writeJson(file, doc);
         },
         "wheel.json",
         R"(object "WheelScreen/WheelTemplates/Section/Prize/amount": the game needs this object, with a TextLabel component, and it has none)",
         "the lucky wheel's screen is built in"},
        {"the achievements' file missing", remove("achievements.json"), "achievements.json",
         "the file is missing or is not a file", "the achievements screen is built in"},
        {"an achievement row with three pictures for four tasks",
         [](const fs::path& assets) {
             const fs::path file = assets / "scenes" / "prefabs" / "achievement_row.json";
             json doc = readJson(file);
             for (json& c : doc["components"])
                 if (c["type"] == "AchievementsUI") c["iconSprites"] = {"gem", "gem", "gem"};
             writeJson(file, doc);
         },
         "prefabs/achievement_row.json",
         R"(component AchievementsUI, field "iconSprites": must name 4 pictures (found 3))",
         "the achievements screen is built in"},
        {"an achievements font out of range",
         setField("achievements.json", "AchievementsTitle", "TextLabel", "fontSize", 0), "achievements.json",
         R"(object "AchievementsCanvas/AchievementsScreen/AchievementsTitle", component TextLabel, field "fontSize": must be a number from 1 to 400 (found 0))",
         "the achievements screen is built in"},
        {"the advertisement control's file missing", remove("ads.json"), "ads.json",
         "the file is missing or is not a file", "the menu's reward advertisement control is built in"},
        {"the advertisement control renamed",
         [](const fs::path& assets) {
             json doc = readJson(assets / "scenes" / "ads.json");
             (*findObject(doc["objects"], "RewardAdButton"))["name"] = "GearsButton";
             doc["objects"][0]["components"][0]["places"][0]["element"] = "AdsCanvas/GearsButton";
             writeJson(assets / "scenes" / "ads.json", doc);
         },
         "ads.json",
         R"(object "AdsCanvas/RewardAdButton": the game needs this object, with a Button component, and the file names no object)",
         "the menu's reward advertisement control is built in"},
        {"an advertisement control's unknown field",
         setField("ads.json", "RewardAdButton", "Button", "gears", 25), "ads.json",
         R"(object "AdsCanvas/RewardAdButton", component Button, field "gears": the component has no such field)",
         "the menu's reward advertisement control is built in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path assets = assetsCopy();
        c.edit(assets);
        const Played bad = playMenu(assets, throughTheScreens, throughFrames);
        ASSERT_EQ(bad.run.exitCode, 0) << bad.run.err;
        // One line names the file and the problem, and says what the game does instead.
        const std::string prefix = (assets / "scenes" / c.file).string() + ": ";
        std::istringstream lines(bad.log);
        bool logged = false;
        for (std::string line; std::getline(lines, line);)
            logged |= line.find(prefix) != std::string::npos && line.find(c.problem) != std::string::npos &&
                      line.ends_with("; " + c.fallback);
        EXPECT_TRUE(logged) << bad.log;
        // The built-in screen: the same state as the file's, at every state kept.
        EXPECT_EQ(bad.run.state, good.run.state);
    }
}

// A screen a designer adds with one file: a menu control that opens an information panel, a label on
// it and a control that closes it again.
const char* infoPanel = R"({
  "addsTo": "Menu",
  "objects": [
    {"name": "InfoCanvas", "children": [
      {"name": "InfoButton", "components": [
        {"type": "Button", "label": "INFO",
         "rect": {"anchor": [0.5, 1], "pivot": [0.5, 1], "offset": [0, -130], "size": [160, 52]}},
        {"type": "ScreenSwitch", "screen": "InfoCanvas/InfoPanel"}]},
      {"name": "InfoPanel", "active": false, "components": [{"type": "CanvasGroup", "modal": true}],
       "children": [
        {"prefab": "blocking_veil"},
        {"prefab": "card", "name": "InfoCard", "components": [{"type": "Image", "rect": {"size": [600, 300]}}],
         "children": [
          {"name": "InfoText", "components": [
            {"type": "TextLabel", "text": "HOVER, DASH, DODGE", "fontSize": 36,
             "rect": {"offset": [0, 50], "size": [560, 60]}}]},
          {"name": "InfoCloseButton", "components": [
            {"type": "Button", "label": "CLOSE", "rect": {"offset": [0, -80], "size": [200, 60]}},
            {"type": "ScreenSwitch", "screen": "InfoCanvas/InfoPanel", "show": false}]}]}]}]}]})";

TEST(ScreenFilesTest, AScreenAddedWithAFileAloneIsInTheMenuAndItsOwnControlsOpenAndCloseIt) {
    const fs::path assets = assetsCopy();
    std::ofstream(assets / "scenes" / "info_panel.json") << infoPanel;
    // The designer's check reads it as one of the scene files.
    const test::GameRun check = test::runGame({"--check-scenes", "--assets", assets.string()}, false);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const std::string script =
        "at 5 dump\nat 10 press InfoButton\nat 20 dump\nat 30 press InfoCloseButton\nat 40 dump\n"
        // A press on the menu's own control still reaches it once the panel is closed.
        "at 45 press WheelButton\n";
    const json hidden = {
        {"InfoCanvas", true}, {"InfoCanvas/InfoButton", true}, {"InfoCanvas/InfoPanel", false}};
    json shown = hidden;
    shown["InfoCanvas/InfoPanel"] = true;
    // A press is made where the control is drawn: on a wide and a tall screen, and in a real window when
    // there is a display (the test command runs under Xvfb).
    const bool display = std::getenv("DISPLAY") != nullptr;
    for (const auto& [shape, window] : {std::pair<const char*, bool>{"1280x720", false},
                                        {"720x1280", false},
                                        {"1280x720", true},
                                        {"720x1280", true}}) {
        if (window && !display) continue;
        SCOPED_TRACE(std::string(shape) + (window ? " in a window" : " headless"));
        const Played p = playMenu(assets, script, 60, shape, window);
        ASSERT_EQ(p.run.exitCode, 0) << p.run.err;
        EXPECT_EQ(p.log.find("info_panel.json"), std::string::npos) << p.log;
        const json& shots = p.run.state["snapshots"];
        ASSERT_EQ(shots.size(), 3u);
        const json listed = {{{"file", "info_panel.json"}, {"objects", hidden}}};
        EXPECT_EQ(shots[0]["addedScreens"], listed);
        EXPECT_EQ(shots[0]["ui"]["modal"], nullptr);
        EXPECT_EQ(shots[1]["addedScreens"][0]["objects"], shown) << "INFO opened the panel";
        EXPECT_EQ(shots[1]["ui"]["modal"], "InfoPanel");
        EXPECT_EQ(shots[2]["addedScreens"], listed) << "CLOSE closed it";
        EXPECT_EQ(shots[2]["ui"]["modal"], nullptr);
        EXPECT_EQ(p.run.state["wheel"]["open"], true);
    }

    // The shipped game adds no screen, and its dump has no such section.
    const Played shipped = playMenu(shippedAssets(), "", 5);
    ASSERT_EQ(shipped.run.exitCode, 0) << shipped.run.err;
    EXPECT_FALSE(shipped.run.state.contains("addedScreens"));
}

TEST(ScreenFilesTest, AnAddedScreenWithAProblemIsLoggedAndLeftOutWhileTheMenuPlaysOn) {
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        std::string problem;  // after the file's name
    } cases[] = {
        {"a switch naming no screen",
         [](json& doc) {
             (*findObject(doc["objects"], "InfoButton"))["components"][1]["screen"] = "InfoPanel";
         },
         R"(object "InfoCanvas/InfoButton", component ScreenSwitch, field "screen": names no object)"},
        {"a scene's name that is no text", [](json& doc) { doc["addsTo"] = json::array({"Menu"}); },
         R"("addsTo" must be the name of a scene)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path assets = assetsCopy();
        json doc = json::parse(infoPanel);
        c.edit(doc);
        // A file that names a scene in a list is no file of the menu's, so only the check reports it.
        const bool menusOwn = doc["addsTo"].is_string();
        writeJson(assets / "scenes" / "info_panel.json", doc);
        const test::GameRun check = test::runGame({"--check-scenes", "--assets", assets.string()}, false);
        EXPECT_EQ(check.exitCode, 1);
        const std::string line = (assets / "scenes" / "info_panel.json").string() + ": " + c.problem;
        EXPECT_NE(check.out.find(line), std::string::npos) << check.out;

        const Played p = playMenu(assets, "at 10 press InfoButton\nat 20 press WheelButton\n", 30);
        ASSERT_EQ(p.run.exitCode, 0) << p.run.err;
        if (menusOwn) EXPECT_NE(p.log.find(line), std::string::npos) << p.log;
        EXPECT_FALSE(p.run.state.contains("addedScreens"));
        EXPECT_EQ(p.run.state["wheel"]["open"], true) << "the menu's own controls answer";
    }
}

}  // namespace
}  // namespace kv
