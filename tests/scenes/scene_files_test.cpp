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

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path shippedAssets() {
    return fs::path(KORVELA_BINARY).parent_path() / "assets";
}

json readJson(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

// The first object of `list` (and their children, depth first) named `name`.
json* findObject(json& list, const std::string& name) {
    for (json& o : list) {
        if (o.value("name", "") == name) return &o;
        if (o.contains("children"))
            if (json* found = findObject(o["children"], name)) return found;
    }
    return nullptr;
}

TEST(SceneFilesTest, EveryShippedSceneAndPrefabFileChecksClean) {
    registerSceneFields();
    const fs::path folder = shippedAssets() / "scenes";
    ASSERT_TRUE(fs::is_regular_file(folder / "run.json")) << "the run scene's file is shipped";
    for (const std::string& problem : checkSceneFolder(folder)) ADD_FAILURE() << problem;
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

}  // namespace
}  // namespace kv
