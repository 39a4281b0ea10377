// The shipped scene files and what the game does with a bad one: the registry checks every file in
// the test command, and a file with a problem is logged (file, object, field) while the game starts
// with the scene built in, which plays exactly as the file's.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "platform/core/scene_file.h"
#include "scenes/scene_fields.h"
#include "support/run_game.h"
#include "support/scene_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::findObject;
using test::readJson;
using test::shippedAssets;

TEST(SceneFilesTest, EveryShippedSceneAndPrefabFileChecksClean) {
    registerSceneFields();
    const fs::path folder = shippedAssets() / "scenes";
    ASSERT_TRUE(fs::is_regular_file(folder / "run.json")) << "the run scene's file is shipped";
    for (const std::string& problem : checkSceneFolder(folder, sceneFileNeeds())) ADD_FAILURE() << problem;
    // The designer's check says the same.
    const test::GameRun check = test::runGame({"--check-scenes"}, false);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

TEST(SceneFilesTest, ABadRunSceneFileIsLoggedAndTheRunStartsWithItsBuiltInScene) {
    const json shipped = readJson(shippedAssets() / "scenes" / "run.json");
    // Sets a component's field in the shipped file, on the object `name`.
    auto setField = [](const char* name, const char* type, const char* field, json value) {
        return [=](json& doc) {
            json* o = findObject(doc["objects"], name);
            ASSERT_TRUE(o) << name;
            for (json& c : (*o)["components"])
                if (c["type"] == type) c[field] = value;
        };
    };
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        std::string problem;  // in the log line, after the file's name
    } cases[] = {
        {"an unknown component",
         [](json& doc) {
             (*findObject(doc["objects"], "Tutorial"))["components"].push_back({{"type", "Wobbler"}});
         },
         R"(object "Tutorial", component Wobbler: no component has this type)"},
        {"an unknown field", setField("Tutorial", "Tutorial", "canvas", "TutorialCanvas"),
         R"(object "Tutorial", component Tutorial, field "canvas": the component has no such field)"},
        {"a wrong type", setField("tutorialTitle", "TextLabel", "bold", "yes"),
         R"(object "TutorialCanvas/TutorialWindow/tutorialTitle", component TextLabel, field "bold": must be true or false)"},
        {"a value out of range", setField("tutorialTitle", "TextLabel", "fontSize", 4000),
         R"(object "TutorialCanvas/TutorialWindow/tutorialTitle", component TextLabel, field "fontSize": must be a number from 1 to 400 (found 4000))"},
        {"a dangling reference", setField("Tutorial", "Tutorial", "tutorialCanvas", "TutorialCanvass"),
         R"(object "Tutorial", component Tutorial, field "tutorialCanvas": names no object)"},
        {"an object the game's code needs taken out",
         [](json& doc) {
             json& children = (*findObject(doc["objects"], "PauseCanvas"))["children"];
             for (std::size_t i = 0; i < children.size(); ++i)
                 if (children[i].value("name", "") == "HomeButton") children.erase(i);
         },
         R"(object "HUD/PauseCanvas/HomeButton": the game needs this object, with a Button component, and the file names no object)"},
        {"a prefab that places itself",
         [](json& doc) {
             doc["objects"].push_back({{"name", "Loop"}, {"prefab", "loop"}});
         },
         R"(object "Loop/Again": the prefab "loop" places itself (loop -> loop))"},
    };
    auto play = [](const fs::path& assets) {
        const fs::path data = test::freshDir("data");
        test::GameRun run = test::runGame(
            {"--headless", "--frames", "40", "--scene", "1", "--seed", "5", "--assets", assets.string(),
             "--data-dir", data.string(), "--clock", "2026-12-24T08:00:00Z", "--server", "http://127.0.0.1:1",
             "--script", test::writeFile("run.txt", "at 30 click TutorialCompleteButton\n").string()});
        std::ifstream in(data / "korvela.log");
        return std::make_pair(run, std::string(std::istreambuf_iterator<char>(in), {}));
    };
    const auto [good, goodLog] = play(shippedAssets());
    ASSERT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.state["run"]["tutorialShown"], false) << "the file's overlay answered its control";
    EXPECT_EQ(goodLog.find("run.json"), std::string::npos) << goodLog;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path assets = test::freshDir("assets");
        fs::copy(shippedAssets(), assets, fs::copy_options::recursive);
        json doc = shipped;
        c.edit(doc);
        std::ofstream(assets / "scenes" / "run.json", std::ios::trunc) << doc.dump(2);
        std::ofstream(assets / "scenes" / "prefabs" / "loop.json")
            << R"({"name": "Loop", "children": [{"name": "Again", "prefab": "loop"}]})";
        const auto [run, log] = play(assets);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string file = (assets / "scenes" / "run.json").string();
        const std::string shownFile = std::string(c.what) == "a prefab that places itself"
                                          ? (assets / "scenes" / "prefabs" / "loop.json").string()
                                          : file;
        EXPECT_NE(log.find(shownFile + ": " + c.problem), std::string::npos) << log;
        // The built-in scene: the same state as the file's, frame for frame to the dump.
        EXPECT_EQ(run.state, good.state);
    }
}

// The run from its file and the run as compiled in (the file taken away) dump the same state every
// few frames, and the same objects with the same fields at the end, through a scripted run that crashes,
// revives, pauses, crashes again and ends, for two seeds: the file holds what the code held, and the code's
// order of making things is the file's.
TEST(SceneFilesTest, TheRunFromItsFilePlaysFrameForFrameAsTheBuiltInRun) {
    const fs::path withoutFile = test::freshDir("assets");
    fs::copy(shippedAssets(), withoutFile, fs::copy_options::recursive);
    fs::remove(withoutFile / "scenes" / "run.json");
    std::string script =
        "at 5 click TutorialCompleteButton\nat 300 click PauseButton\nat 340 click ResumeButton\n"
        "at 600 swipe up\nat 900 swipe left\nat 1450 click gemsButton\n"
        "at 1900 click SkipReviveButton\n";
    for (int f = 0; f < 2400; f += 4) script += "at " + std::to_string(f) + " dump\n";
    const fs::path scriptFile = test::writeFile("run.txt", script);
    for (const char* seed : {"1", "2"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        auto play = [&](const fs::path& assets) {
            const fs::path data = test::freshDir("data");
            test::GameRun run = test::runGame(
                {"--headless", "--frames", "2400", "--scene", "1", "--seed", seed, "--assets",
                 assets.string(), "--data-dir", data.string(), "--clock", "2026-12-24T08:00:00Z", "--server",
                 "http://127.0.0.1:1", "--script", scriptFile.string(), "--dump-objects"});
            std::ifstream in(data / "korvela.log");
            return std::make_pair(run, std::string(std::istreambuf_iterator<char>(in), {}));
        };
        const auto [fromFile, fileLog] = play(shippedAssets());
        const auto [builtIn, builtInLog] = play(withoutFile);
        ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
        ASSERT_EQ(builtIn.exitCode, 0) << builtIn.err;
        EXPECT_EQ(fileLog.find("the run scene is built in"), std::string::npos) << fileLog;
        EXPECT_NE(
            builtInLog.find("run.json: the file is missing or is not a file; the run scene is built in"),
            std::string::npos)
            << builtInLog;
        const json& a = fromFile.state["snapshots"];
        const json& b = builtIn.state["snapshots"];
        ASSERT_EQ(a.size(), 600u);
        ASSERT_EQ(b.size(), a.size());
        // The script reaches the screens over the run, so the comparison covers them.
        bool crashed = false, paused = false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            crashed = crashed || a[i]["run"]["reviveOffered"] == true;
            paused = paused || a[i]["paused"] == true;
            if (a[i] != b[i]) {
                ADD_FAILURE() << "the runs part at frame " << a[i]["frame"] << ":\n"
                              << a[i].dump() << "\n"
                              << b[i].dump();
                break;
            }
        }
        EXPECT_TRUE(crashed) << "the run never crashed: the revive offer went unchecked";
        EXPECT_TRUE(paused) << "the run never paused";
        // Every object and every registered field, as the two made them, at the end of the run.
        const json& objects = fromFile.state["objects"];
        ASSERT_TRUE(objects.is_array());
        bool pauseButton = false;
        for (const json& o : objects)
            if (o["path"] == "HUD/PauseButton")
                pauseButton = o["components"][0]["label"] == "II" && o["components"][0]["back"] == true;
        EXPECT_TRUE(pauseButton) << "the pause control with its fields";
        EXPECT_EQ(objects, builtIn.state["objects"]);
        EXPECT_EQ(fromFile.state, builtIn.state);
    }
}

}  // namespace
}  // namespace kv
