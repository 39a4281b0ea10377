// The menu's screens (the garage's, the wallet and message popup, the online and the settings screens,
// the controls and comfort screens and the reminder question)
// come from their scene files, and are the very screens the game builds in: every object in the same
// order with the same components and field values, drawn at the same places at every window shape.
// A missing or bad file is logged, naming the file, and the built-in screens take its place.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/core/assets.h"
#include "platform/core/component_fields.h"
#include "platform/core/log.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_renderer.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"
#include "support/scene_json.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* menuFiles[] = {"garage",   "menu",    "online",  "settings",
                                     "controls", "comfort", "reminder"};

const glm::ivec2 shapes[] = {{1280, 720}, {720, 1280}, {800, 600}, {2560, 1080}, {540, 1260}};

class MenuSceneFilesTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        registerGameScenes(engine);
        shipped_ = assetDir();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        setAssetDir({});
    }

    // A copy of the shipped assets, to change.
    fs::path copyOfAssets() {
        const fs::path copy = test::freshDir("assets");
        fs::copy(shipped_, copy, fs::copy_options::recursive);
        return copy;
    }

    // Every object of the menu on a window of `size` once its layouts have taken the window's shape:
    // its path, whether it is active, each component's fields (or its class, for one without a table)
    // and where each control is drawn.
    json menu(const fs::path& assets, glm::ivec2 size) {
        // A first start each time: the first menu grants the first vehicle, which the next would show
        // as owned.
        installSettings(SettingsStore::inMemory());
        setAssetDir(assets);
        Input::current().setScreenSize(glm::vec2(size));
        engine.loadScene(0);
        frames(2);
        json objects = json::array();
        for (const auto& o : engine.scene().objects()) {
            if (o->destroying()) continue;
            json entry = {{"path", objectPath(*o)}, {"active", o->activeSelf()}};
            json& components = entry["components"] = json::array();
            for (const auto& c : o->components()) {
                components.push_back(componentClassOf(*c) ? describeComponent(*c)
                                                          : json(fields_detail::className(typeid(*c))));
                if (const auto* element = dynamic_cast<const UiElement*>(c.get())) {
                    const glm::vec4 r = uiRectPixels(*element, size);
                    components.back() = {{"fields", components.back()}, {"drawn", {r.x, r.y, r.z, r.w}}};
                }
            }
            objects.push_back(std::move(entry));
        }
        engine.unloadScene();
        return objects;
    }

    fs::path shipped_;
};

TEST_F(MenuSceneFilesTest, TheScreensFromTheFilesAreTheBuiltInScreensAtEveryShape) {
    for (const char* name : menuFiles)
        ASSERT_TRUE(fs::is_regular_file(shipped_ / "scenes" / (std::string(name) + ".json"))) << name;
    const fs::path builtIn = copyOfAssets();
    for (const char* name : menuFiles) fs::remove(builtIn / "scenes" / (std::string(name) + ".json"));
    for (const glm::ivec2 size : shapes) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        LogCapture log;
        const json fromFiles = menu(shipped_, size);
        for (const char* name : menuFiles) EXPECT_FALSE(log.contains(std::string(name) + ".json")) << name;
        const json inCode = menu(builtIn, size);
        for (const char* name : menuFiles)
            EXPECT_TRUE(log.contains(std::string(name) + ".json: the file is missing")) << name;
        ASSERT_EQ(fromFiles.size(), inCode.size());
        for (std::size_t i = 0; i < fromFiles.size(); ++i) EXPECT_EQ(fromFiles[i], inCode[i]);
    }
}

// A designer's change to a file is what the game shows, and only that changes: the files are read,
// not merely checked beside a menu built in.
TEST_F(MenuSceneFilesTest, AChangeInAFileShowsInTheMenu) {
    const json before = menu(shipped_, {1280, 720});
    const fs::path assets = copyOfAssets();
    json garage = test::readJson(assets / "scenes" / "garage.json");
    json* start = test::findSceneObject(garage["objects"], "StartButton");
    ASSERT_TRUE(start);
    (*start)["components"][0]["label"] = "GO";
    (*start)["components"][0]["rect"]["offset"] = {0, 60};
    test::writeJson(assets / "scenes" / "garage.json", garage);
    const json after = menu(assets, {1280, 720});
    ASSERT_EQ(before.size(), after.size());
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        ++changed;
        EXPECT_EQ(after[i]["path"], "GarageCanvas/StartButton");
        const json& button = after[i]["components"][0];
        ASSERT_TRUE(button.contains("drawn")) << button;
        EXPECT_EQ(button["fields"]["label"], "GO");
        EXPECT_EQ(button["drawn"][1].get<float>(),
                  before[i]["components"][0]["drawn"][1].get<float>() + 20.0f);
    }
    EXPECT_EQ(changed, 1);
}

TEST_F(MenuSceneFilesTest, ABadFileIsLoggedAndItsScreensAreBuiltIn) {
    const json good = menu(shipped_, {720, 1280});
    const struct {
        const char* file;
        std::function<void(json&)> edit;
        std::string problem;  // in the log line, after the file's name
    } cases[] = {
        {"garage", test::setSceneField("StartButton", "Button", "lable", "GO"),
         R"(object "GarageCanvas/StartButton", component Button, field "lable": the component has no such field)"},
        {"settings", test::setSceneField("SettingsMenu", "SettingsMenu", "quitPanel", "QuitCanvass"),
         R"(object "SettingsMenu", component SettingsMenu, field "quitPanel": names no object)"},
        {"online", test::setSceneField("userID", "TextLabel", "shrinkToFit", 1),
         R"(object "OnlineScreens/NamePanel/userID", component TextLabel, field "shrinkToFit": must be true or false)"},
        {"menu", test::setSceneField("InfoPopup", "InfoPopup", "infoMessage", "WalletCanvas/gemTextIcon"),
         R"(object "InfoPopup", component InfoPopup, field "infoMessage": names "WalletCanvas/gemTextIcon", which has no TextLabel component)"},
        // A file the reader takes, but without a control the menu's code wires: a renamed control, and a
        // field taken off the control it types into.
        {"garage",
         [](json& doc) {
             (*test::findSceneObject(doc["objects"], "UpgradePanelButton"))["name"] = "UpgradesButton";
         },
         R"(object "GarageCanvas/Bar/UpgradePanelButton": missing, and the game uses it; the garage's screens are built in)"},
        {"online",
         [](json& doc) {
             json& components = (*test::findSceneObject(doc["objects"], "NameInput"))["components"];
             ASSERT_EQ(components.size(), 2u);
             components.erase(1);
         },
         R"(object "OnlineScreens/NamePanel/NameInput": no component TextInput, which the game uses there)"},
        // The controls' slots are a row of three per action: a short row would leave a slot unset.
        {"controls",
         [](json& doc) {
             json& slots =
                 (*test::findSceneObject(doc["objects"], "ControlsCanvas"))["components"][1]["slots"];
             ASSERT_EQ(slots.size(), 6u);
             slots[2].erase(2);
         },
         R"(object "ControlsCanvas", component ControlsMenu, field "slots": [2] must be a list of 3)"},
        {"controls",
         test::setSceneField("ControlsCanvas", "ControlsMenu", "message", "ControlsCanvas/Nothing"),
         R"(object "ControlsCanvas", component ControlsMenu, field "message": names no object)"},
        {"comfort",
         [](json& doc) {
             (*test::findSceneObject(doc["objects"], "ComfortBackButton"))["name"] = "CloseButton";
         },
         R"(object "ComfortCanvas/ComfortBackButton": missing, and the game uses it; the comfort screen's objects are built in)"},
        {"reminder", test::setSceneField("ReminderQuestion", "ReminderQuestion", "panel", "ReminderCanvass"),
         R"(object "ReminderQuestion", component ReminderQuestion, field "panel": names no object)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        const fs::path assets = copyOfAssets();
        const fs::path file = assets / "scenes" / (std::string(c.file) + ".json");
        json doc = test::readJson(file);
        c.edit(doc);
        test::writeJson(file, doc);
        LogCapture log;
        EXPECT_EQ(menu(assets, {720, 1280}), good);
        EXPECT_TRUE(log.contains(file.string() + ": " + c.problem)) << c.problem;
        EXPECT_TRUE(log.contains(" are built in")) << "the fallback is named";
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The game itself, a scripted session over every control of the menu's screens: the same state, dump
// for dump, with the files and with the screens built in.
TEST(MenuSceneFilesGameTest, ASessionOverEveryMenuControlPlaysTheSameWithTheFilesAndBuiltIn) {
    const fs::path shipped = fs::path(KORVELA_BINARY).parent_path() / "assets";
    const fs::path builtIn = test::freshDir("assets");
    fs::copy(shipped, builtIn, fs::copy_options::recursive);
    for (const char* name : menuFiles) fs::remove(builtIn / "scenes" / (std::string(name) + ".json"));
    const std::string script = test::writeFile("menu.txt", R"(at 10 click rightButton
at 30 click rightButton
at 50 click rightButton
at 70 click BuyButton
at 90 dump
at 110 click InfoPopupCloseButton
at 130 click leftButton
at 150 click leftButton
at 160 click leftButton
at 170 click UpgradePanelButton
at 190 click Upgrade_maxSpeed
at 210 click Upgrade_laneShiftSpeed
at 230 click Upgrade_dashAmount
at 250 click Upgrade_hoverStrength
at 260 click InfoPopupCloseButton
at 270 dump
at 290 click CloseUpgradePanelButton
at 310 click LeaderboardButton
at 330 dump
at 350 click CloseLeaderboardButton
at 370 click NameButton
at 390 click NameInput
at 410 text Ada
at 430 click SubmitNameButton
at 450 dump
at 470 click CloseNameButton
at 490 click SettingsButton
at 510 click MusicDownButton
at 530 click MusicUpButton
at 550 click SoundDownButton
at 570 click SoundUpButton
at 590 dump
at 610 click SettingsBackButton
at 630 click ExitButton
at 650 dump
at 670 click StayButton
at 690 key down
at 710 key enter
at 730 dump
)")
                                   .string();
    auto play = [&](const fs::path& assets) {
        const fs::path data = test::freshDir("data");
        test::GameRun run =
            test::runGame({"--headless", "--frames", "770", "--seed", "5", "--assets", assets.string(),
                           "--data-dir", data.string(), "--clock", "2026-12-24T08:00:00Z", "--server",
                           "http://127.0.0.1:1", "--script", script});
        std::ifstream in(data / "korvela.log");
        return std::make_pair(run, std::string(std::istreambuf_iterator<char>(in), {}));
    };
    const auto [files, filesLog] = play(shipped);
    const auto [code, codeLog] = play(builtIn);
    ASSERT_EQ(files.exitCode, 0) << files.err;
    ASSERT_EQ(code.exitCode, 0) << code.err;
    ASSERT_EQ(files.state["snapshots"].size(), 7u);
    // The session reached the screens it meant to: the popup, the panels and the questions.
    EXPECT_EQ(files.state["snapshots"][0]["ui"]["modal"], "InfoPopup");
    EXPECT_EQ(files.state["snapshots"][1]["ui"]["modal"], "UpgradePanel");
    EXPECT_EQ(files.state["snapshots"][1]["garage"]["levels"], json({2, 2, 2, 1}))
        << "the gears bought three";
    EXPECT_EQ(files.state["snapshots"][5]["ui"]["modal"], "QuitCanvas");
    EXPECT_EQ(files.state, code.state);
    for (const char* name : menuFiles) {
        EXPECT_EQ(filesLog.find(std::string(name) + ".json"), std::string::npos) << filesLog;
        EXPECT_NE(codeLog.find(std::string(name) + ".json: the file is missing"), std::string::npos)
            << codeLog;
    }
}

// The screens opened from the settings screen and the question after the first spin, pressed as a
// player would: the same state with their files and built in.
TEST(MenuSceneFilesGameTest, TheControlsComfortAndReminderScreensPlayTheSameWithTheFilesAndBuiltIn) {
    constexpr const char* files[] = {"controls", "comfort", "reminder"};
    const fs::path shipped = fs::path(KORVELA_BINARY).parent_path() / "assets";
    const fs::path builtIn = test::freshDir("assets");
    fs::copy(shipped, builtIn, fs::copy_options::recursive);
    for (const char* name : files) fs::remove(builtIn / "scenes" / (std::string(name) + ".json"));
    const std::string script = test::writeFile("screens.txt", R"(at 10 click WheelButton
at 20 click SpinButton
at 300 press CollectButton
at 340 dump
at 350 press ReminderYesButton
at 360 dump
at 365 press CloseWheelButton
at 375 press SettingsButton
at 390 press ControlsButton
at 400 dump
at 410 press ControlsKey_laneLeft_1
at 420 scancode K
at 430 dump
at 440 press ControlsPad_laneRight
at 450 scancode Escape
at 460 press ControlsResetButton
at 470 dump
at 480 press ControlsBackButton
at 495 press ComfortButton
at 510 press ShakeToggleButton
at 520 press ReducedMotionToggleButton
at 530 press SpinReminderToggleButton
at 540 dump
at 550 press ComfortBackButton
at 565 dump
)")
                                   .string();
    auto play = [&](const fs::path& assets) {
        const fs::path data = test::freshDir("data");
        test::GameRun run =
            test::runGame({"--headless", "--frames", "580", "--seed", "5", "--assets", assets.string(),
                           "--data-dir", data.string(), "--clock", "2026-12-23T21:40:00Z", "--server",
                           "http://127.0.0.1:1", "--script", script});
        std::ifstream in(data / "korvela.log");
        return std::make_pair(run, std::string(std::istreambuf_iterator<char>(in), {}));
    };
    const auto [fromFiles, filesLog] = play(shipped);
    const auto [code, codeLog] = play(builtIn);
    ASSERT_EQ(fromFiles.exitCode, 0) << fromFiles.err;
    ASSERT_EQ(code.exitCode, 0) << code.err;
    const json& shots = fromFiles.state["snapshots"];
    ASSERT_EQ(shots.size(), 7u);
    // The session reached each screen and each press did its part.
    EXPECT_EQ(shots[0]["ui"]["modal"], "ReminderCanvas");
    EXPECT_EQ(shots[1]["settings"]["spinReminder"]["value"], 1) << "the yes was taken";
    EXPECT_EQ(shots[2]["ui"]["modal"], "ControlsCanvas");
    EXPECT_EQ(shots[2]["controls"]["open"], true);
    EXPECT_EQ(shots[3]["controls"]["bindings"]["laneLeft"]["keys"][1], "K") << "the second key slot took K";
    EXPECT_EQ(shots[4]["controls"]["bindings"]["laneLeft"]["keys"][1], "A") << "reset put the default back";
    EXPECT_EQ(shots[5]["ui"]["modal"], "ComfortCanvas");
    EXPECT_EQ(shots[5]["comfort"]["spinReminder"], false) << "the reminder was turned off here";
    EXPECT_EQ(shots[5]["comfort"]["reducedMotion"], true);
    EXPECT_EQ(shots[6]["ui"]["modal"], "SettingsCanvas") << "BACK returns to the settings screen";
    EXPECT_EQ(fromFiles.state, code.state);
    for (const char* name : files) {
        EXPECT_EQ(filesLog.find(std::string(name) + ".json"), std::string::npos) << filesLog;
        EXPECT_NE(codeLog.find(std::string(name) + ".json: the file is missing"), std::string::npos)
            << codeLog;
    }
}

}  // namespace
}  // namespace kv
