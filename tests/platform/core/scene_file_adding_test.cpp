// What a scene's code asks of a scene file beyond the format: the files that add to a scene, found by
// their "addsTo", and the objects the code acts on, which a file must hold to be used at all.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/log.h"
#include "platform/core/scene_file.h"
#include "platform/ui/ui_fields.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Puts the files straight into one folder and creates no subfolders, so a name here must be a
// plain file name. Binary mode writes the JSON byte for byte on platforms that would otherwise
// translate line ends.
fs::path writeScenes(const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path dir = test::freshDir("scenes");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the next file is written and before a caller reads the folder.
    for (const auto& [name, text] : files) std::ofstream(dir / name, std::ios::binary) << text;
    return dir;
}

TEST(SceneFileAddingTest, TheFilesThatAddToASceneAreFoundByTheirKeyInTheOrderOfTheirNames) {
    // Holds a key and its value without the braces, so that an entry can place it after an
    // "addsTo" key or alone: "{" + empty + "}" gives {"objects": []}.
    const std::string empty = R"("objects": [])";
    // panel_b.json is written before panel_a.json, so the order expected below can't come from the
    // order of writing.
    const fs::path dir = writeScenes({
        {"panel_b.json", R"({"addsTo": "Menu", )" + empty + "}"},
        {"panel_a.json", R"({"addsTo": "Menu", )" + empty + "}"},
        {"hud.json", R"({"addsTo": "Run", )" + empty + "}"},
        {"menu.json", "{" + empty + "}"},                            // the scene's own file
        {"listed.json", R"({"addsTo": ["Menu"], )" + empty + "}"},   // no scene's name
        {"broken.json", R"({"addsTo": "Menu", "objects": [)"},       // not JSON
        {"notes.txt", R"({"addsTo": "Menu", )" + empty + "}"},       // not a scene file
        {"menu_case.json", R"({"addsTo": "menu", )" + empty + "}"},  // names are exact
    });
    // Drops the folder, which differs from run to run, but keeps the order, since the order is
    // part of what is tested.
    const auto names = [](const std::vector<fs::path>& files) {
        std::vector<std::string> out;
        for (const fs::path& f : files) out.push_back(f.filename().string());
        return out;
    };
    // Comparing the whole list also proves what is left out: listed.json, broken.json, notes.txt
    // and menu_case.json each mention the menu in some form, and none may appear.
    EXPECT_EQ(names(sceneFilesAddingTo(dir, "Menu")),
              (std::vector<std::string>{"panel_a.json", "panel_b.json"}));
    EXPECT_EQ(names(sceneFilesAddingTo(dir, "Run")), (std::vector<std::string>{"hud.json"}));
    // A scene that no file adds to and a folder that doesn't exist both give an empty list, not an
    // error.
    EXPECT_TRUE(sceneFilesAddingTo(dir, "Garage").empty());
    EXPECT_TRUE(sceneFilesAddingTo(dir / "missing", "Menu").empty());
    // The check reports the key that names no scene; the reader takes the one that does.
    const std::vector<std::string> listed = checkSceneFile(dir / "listed.json");
    // Stops the test here if the list is empty, because listed[0] is read next.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].find(R"("addsTo" must be the name of a scene (found ["Menu"]))"), std::string::npos)
        << listed[0];
    EXPECT_TRUE(checkSceneFile(dir / "panel_a.json").empty());
}

class SceneFileNeedsTest : public test::EngineFixture {
protected:
    // The field registration is what lets the reader know "Button" and "TextLabel" by name;
    // without it the test's JSON would name unknown types.
    void SetUp() override {
        EngineFixture::SetUp();
        registerUiFields();
    }
};

// Runs one valid file against three lists of needs, so a refusal comes from the needs and not from
// the file's own content.
TEST_F(SceneFileNeedsTest, AFileWithoutAnObjectOrComponentTheCodeActsOnMakesNothing) {
    const fs::path dir = writeScenes({{"panel.json", R"({"objects": [
        {"name": "Panel", "children": [
            {"name": "Ok", "components": [{"type": "Button", "label": "OK"}]},
            {"name": "Caption", "components": [{"type": "TextLabel", "text": "hello"}]}]}]})"}});
    // A need is an object's path and a component's type; an empty type, as in {"Panel", ""}, asks
    // only that the object exists. An empty list of problems marks the case in which the file must
    // load.
    const struct {
        const char* what;
        std::vector<SceneFileNeed> needs;
        std::vector<std::string> problems;  // after the file's name
    } cases[] = {
        {"all there", {{"Panel/Ok", "Button"}, {"Panel/Caption", "TextLabel"}, {"Panel", ""}}, {}},
        {"an object the file lacks",
         {{"Panel/Ok", "Button"}, {"Panel/Cancel", "Button"}},
         {R"(object "Panel/Cancel": the game needs this object, with a Button component, and the file names no object ("Panel/Cancel": nothing is called "Cancel" there))"}},
        {"a component the object lacks",
         {{"Panel/Caption", "Button"}, {"Panel/Ok", "Image"}},
         {R"(object "Panel/Caption": the game needs this object, with a Button component, and it has none)",
          R"(object "Panel/Ok": the game needs this object, with a Image component, and it has none)"}},
    };
    // The cases share this scene, so each gets its own holder object; the count of children then
    // shows what that case alone has made.
    Scene& s = loadEmpty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameObject& holder = s.createObject(c.what);
        const fs::path logFile = test::freshDir("log") / "korvela.log";
        ASSERT_TRUE(log::openFile(logFile));
        // The last argument is the object under which the file's objects are placed, which is why
        // the result can be counted through holder's children.
        const std::optional<LoadedScene> file =
            loadSceneFile(s, dir / "panel.json", "built in", c.needs, &holder);
        // The log is read back from disk, so its lines must be written out and the file closed
        // before the stream below opens it.
        log::flush();
        log::closeFile();
        // The file's lines, without their time and level.
        std::vector<std::string> logged;
        std::ifstream in(logFile);
        // Cuts a line at the scene file's path and drops lines without it. What is left starts
        // with the path, then ": ", the problem and "; built in".
        for (std::string line; std::getline(in, line);)
            if (const std::size_t at = line.find((dir / "panel.json").string()); at != std::string::npos)
                logged.push_back(line.substr(at));
        std::vector<std::string> expected;
        for (const std::string& p : c.problems)
            expected.push_back((dir / "panel.json").string() + ": " + p + "; built in");
        // In the case that loads, both lists are empty, so this also checks that a usable file
        // logs nothing under its own name.
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(file.has_value(), c.problems.empty());
        // The file has one root, "Panel", so a load adds exactly one direct child; Ok and Caption
        // hang below it and aren't counted.
        EXPECT_EQ(holder.children().size(), c.problems.empty() ? 1u : 0u)
            << "a file is used whole or not at all";
        if (file) {
            // Paths start at the file's own root even though Panel now sits under holder, so the
            // holder's name isn't part of them.
            EXPECT_EQ(file->get<Button>("Panel/Ok").label, "OK");
        }
    }
}

}  // namespace
}  // namespace kv
