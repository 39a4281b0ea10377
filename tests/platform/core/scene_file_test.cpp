// Scene files: what the reader makes of a file (objects in the file's order, fields through the
// registry, references by path, prefab copies with their own keys laid over), and the problems it
// refuses a file for, each named with file, object and field.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/component_fields.h"
#include "platform/core/log.h"
#include "platform/core/scene_file.h"
#include "platform/ui/ui_fields.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A component of the test's own, with a field of every kind the registry reads.
class Gauge : public ComponentOf<Gauge> {
public:
    // These initial values are what a field keeps when neither the prefab nor the scene sets it.
    // They differ from the values in the test files (3 here, 7 in the dial), so a check can tell
    // where a value came from.
    int count = 3;
    float level = 0.5f;
    std::string caption = "gauge";
    glm::vec4 tint{1.0f};
    // Both kinds of reference are written as an object's path. This one resolves to the TextLabel
    // on that object, so an object without one is a problem; target resolves to the object itself.
    Ref<TextLabel> label;
    Ref<GameObject> target;
    std::vector<Ref<GameObject>> others;
};

// Ties the JSON keys to the members. The third argument is the allowed range, which the reader
// enforces and quotes in its message: {0, 10} gives "from 0 to 10". For tint the range applies to
// each number of the vector, so a bad one is reported by its index.
void registerTestFields() {
    registerUiFields();
    fieldsOf<Gauge>("Gauge")
        .field("count", &Gauge::count, {0, 10})
        .field("level", &Gauge::level, unitRange)
        .field("caption", &Gauge::caption)
        .field("tint", &Gauge::tint, unitRange)
        .field("label", &Gauge::label)
        .field("target", &Gauge::target)
        .field("others", &Gauge::others);
}

// A scenes folder of the given files (name relative to it, e.g. "prefabs/dial.json").
fs::path folderWith(const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path dir = test::freshDir("scenes");
    for (const auto& [name, text] : files) {
        // A file stream doesn't create folders, so "prefabs" must exist before "prefabs/dial.json"
        // can be opened. For a plain name the parent is dir itself and the call changes nothing.
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    return dir;
}

// A dial: a gauge whose label is its own child, named from the prefab's own object.
const std::string dialPrefab = R"({"name": "Dial",
    "components": [{"type": "Gauge", "count": 7, "label": "Face", "target": "."}],
    "children": [{"name": "Face", "components": [{"type": "TextLabel", "text": "0"}]}]})";

class SceneFileTest : public test::EngineFixture {
protected:
    // Gauge and the UI components must be registered before a test reads a file, since a type is
    // found by its registered name.
    void SetUp() override {
        EngineFixture::SetUp();
        registerTestFields();
    }
};

// Loads one scene with two copies of the dial prefab, one nearly bare and one with its own values,
// and an object whose references point into both copies.
TEST_F(SceneFileTest, ObjectsComponentsAndReferencesAreMadeAsTheFileSays) {
    // Left changes only the name, so its other values show what the prefab gives. Right repeats
    // the Gauge and Face to override them and adds Needle, which the prefab lacks.
    const fs::path dir = folderWith({{"prefabs/dial.json", dialPrefab}, {"test.json", R"({"objects": [
        {"name": "Panel", "position": [1, 2, 3], "active": false, "tag": "Board", "layer": 5,
         "children": [
            {"prefab": "dial", "name": "Left"},
            {"prefab": "dial", "name": "Right",
             "components": [{"type": "Gauge", "caption": "right", "tint": [0.5, 0.25, 1, 1]}],
             "children": [{"name": "Face", "components": [{"type": "TextLabel", "text": "R"}]},
                          {"name": "Needle"}]}]},
        {"name": "Meter", "components": [{"type": "Gauge", "level": 0.25, "label": "Panel/Left/Face",
                                          "target": "Panel/Right/Needle", "others": ["Panel", "Panel/Left"]}]}
    ]})"}});
    // Declared outside the callback because the scene is filled during load, while the paths are
    // looked up after it.
    std::optional<LoadedScene> file;
    Scene& s = load([&](Scene& scene) { file = loadSceneFile(scene, dir / "test.json", "none"); });
    ASSERT_TRUE(file);
    std::vector<std::string> names;
    for (const auto& o : s.objects()) names.push_back(objectPath(*o));
    // The file's order, each object before its children: what the frame's order of components follows.
    EXPECT_EQ(names, (std::vector<std::string>{"Panel", "Panel/Left", "Panel/Left/Face", "Panel/Right",
                                               "Panel/Right/Face", "Panel/Right/Needle", "Meter"}));
    // Panel was loaded with "active": false, so this also shows that an inactive object is still
    // found by its path.
    GameObject& panel = file->object("Panel");
    EXPECT_EQ(panel.localPosition(), glm::vec3(1, 2, 3));
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_EQ(panel.tag, "Board");
    EXPECT_EQ(panel.layer, 5);

    // Left's gauge passes through two layers, the constructor and then the prefab: count goes from
    // 3 to 7, and caption stays "gauge". Right's has a third, the scene file, which sets caption
    // and tint but leaves count at 7.
    Gauge& left = file->get<Gauge>("Panel/Left");
    Gauge& right = file->get<Gauge>("Panel/Right");
    EXPECT_EQ(left.count, 7) << "the prefab's value";
    EXPECT_EQ(left.caption, "gauge") << "the constructor's default";
    EXPECT_EQ(right.count, 7);
    EXPECT_EQ(right.caption, "right") << "the instance's own value over the prefab";
    EXPECT_EQ(right.tint, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
    // Each copy's references name its own objects, not the first copy's.
    EXPECT_EQ(left.label.get(), &file->get<TextLabel>("Panel/Left/Face"));
    EXPECT_EQ(right.label.get(), &file->get<TextLabel>("Panel/Right/Face"));
    // The dial's "target": "." means the prefab's own root, so in each copy it becomes that copy's
    // root, under the name the scene gave it.
    EXPECT_EQ(left.target.get(), &file->object("Panel/Left"));
    EXPECT_EQ(right.target.get(), &file->object("Panel/Right"));
    EXPECT_EQ(file->get<TextLabel>("Panel/Left/Face").text, "0");
    EXPECT_EQ(file->get<TextLabel>("Panel/Right/Face").text, "R") << "a child laid over the prefab's";
    EXPECT_EQ(file->object("Panel/Right").getComponents<Gauge>().size(), 1u) << "laid over, not added";

    Gauge& meter = file->get<Gauge>("Meter");
    // 0.25 has an exact binary form, so comparing with == is sound here, and again below where the
    // float is read back through JSON as a double.
    EXPECT_EQ(meter.level, 0.25f);
    // Meter is written in the scene file itself, so its paths start at the scene's root, unlike
    // "Face" inside the dial. They reach into the prefab copies as into any other object.
    EXPECT_EQ(meter.label.get(), &file->get<TextLabel>("Panel/Left/Face"));
    EXPECT_EQ(meter.target.get(), &file->object("Panel/Right/Needle"));
    // Checked with ASSERT because others[1] is read on the next line.
    ASSERT_EQ(meter.others.size(), 2u);
    EXPECT_EQ(meter.others[1].get(), &file->object("Panel/Left"));

    // The description reads the same fields back, references as paths.
    const nlohmann::json d = describeComponent(meter);
    EXPECT_EQ(d["type"], "Gauge");
    EXPECT_EQ(d["label"], "Panel/Left/Face");
    EXPECT_EQ(d["level"], 0.25);
    EXPECT_EQ(d["others"], nlohmann::json::array({"Panel", "Panel/Left"}));
}

TEST_F(SceneFileTest, AFileWithAProblemMakesNothingAndEachProblemIsLoggedWithFileObjectAndField) {
    // Holds two independent problems in one component: count 11 is above the registered limit of
    // 10, and "Nowhere" matches no object.
    const fs::path dir = folderWith({{"prefabs/dial.json", dialPrefab}, {"bad.json", R"({"objects": [
        {"name": "Meter", "components": [{"type": "Gauge", "count": 11, "label": "Nowhere"}]}]})"}});
    // Must exist before the load, or the warnings would be logged with nothing capturing them.
    LogCapture logs;
    // Starts as true so that the check below fails if the callback never runs.
    bool made = true;
    Scene& s =
        load([&](Scene& scene) { made = loadSceneFile(scene, dir / "bad.json", "built in").has_value(); });
    EXPECT_FALSE(made);
    EXPECT_TRUE(s.objects().empty()) << "half a file is no scene";
    // Keeps only the warnings, so lines that the load logs at other levels don't shift the indexes
    // used below.
    std::vector<std::string> warnings;
    for (const LogEntry& e : logs.entries())
        if (e.level == LogLevel::Warning) warnings.push_back(e.text);
    // Two warnings mean that reading goes on after the first problem, so someone fixing a file
    // sees both at once.
    ASSERT_EQ(warnings.size(), 2u);
    const std::string file = (dir / "bad.json").string();
    // The "built in" at the end is the third argument passed to loadSceneFile, which tells the
    // reader of the log what is used instead of the file.
    EXPECT_EQ(warnings[0], file +
                               R"(: object "Meter", component Gauge, field "count": must be a whole number )"
                               "from 0 to 10 (found 11); built in");
    EXPECT_EQ(warnings[1], file + R"(: object "Meter", component Gauge, field "label": names no object )"
                                  R"(("Nowhere": nothing is called "Nowhere" there); built in)");
}

// Each bad file, and the start of the one problem the check finds in it.
TEST_F(SceneFileTest, EachKindOfBadFileIsNamedWithItsObjectAndField) {
    // Each row is only a list of objects, which the loop wraps in a full file. The last member has
    // a default, so a row names a file only when the problem lies in another one, as with the
    // prefab that places itself.
    const struct {
        const char* what;
        std::string objects;            // the file's list of objects
        std::string problem;            // what the check says, after the file's name
        const char* file = "bad.json";  // the file it names
    } cases[] = {
        {"an unknown component", R"([{"name": "A", "components": [{"type": "Wobbler"}]}])",
         R"(object "A", component Wobbler: no component has this type)"},
        {"an unknown field", R"([{"name": "A", "components": [{"type": "Gauge", "colour": 1}]}])",
         R"(object "A", component Gauge, field "colour": the component has no such field)"},
        {"a wrong type", R"([{"name": "A", "components": [{"type": "Gauge", "caption": 5}]}])",
         R"(object "A", component Gauge, field "caption": must be text)"},
        {"a count written as a fraction",
         R"([{"name": "A", "components": [{"type": "Gauge", "count": 2.5}]}])",
         R"(object "A", component Gauge, field "count": must be a whole number from 0 to 10)"},
        {"a colour out of range",
         R"([{"name": "A", "components": [{"type": "Gauge", "tint": [1, 1, 2, 1]}]}])",
         R"(object "A", component Gauge, field "tint": [2] must be a number from 0 to 1 (found 2))"},
        {"a vector of the wrong length", R"([{"name": "A", "position": [1, 2]}])",
         R"(object "A", "position": must be a list of 3 numbers)"},
        {"a dangling reference", R"([{"name": "A", "components": [{"type": "Gauge", "target": "A/B"}]}])",
         R"(object "A", component Gauge, field "target": names no object ("A/B": nothing is called "B" there))"},
        {"a reference to an object without the component",
         R"([{"name": "A", "components": [{"type": "Gauge", "label": "A"}]}])",
         R"(object "A", component Gauge, field "label": names "A", which has no TextLabel component)"},
        {"a reference to two objects of one name",
         R"([{"name": "A", "components": [{"type": "Gauge", "target": "B"}]}, {"name": "B"}, {"name": "B"}])",
         R"(object "A", component Gauge, field "target": is not one object ("B": 2 objects are called "B" there))"},
        {"a bad list element", R"([{"name": "A", "components": [{"type": "Gauge", "others": ["A", 3]}]}])",
         R"(object "A", component Gauge, field "others": [1] must be an object path (text))"},
        {"an unknown key of an object", R"([{"name": "A", "colour": 1}])",
         R"(object "A": the key "colour" is not one an object has)"},
        {"a name with a slash", R"([{"name": "A/B"}])", R"(an object's "name" must be text)"},
        {"an object without a name", R"([{"tag": "x"}])", R"(an object has no "name")"},
        {"a prefab that places itself", R"([{"name": "A", "prefab": "loop_a"}])",
         R"(object "A/B/C": the prefab "loop_a" places itself (loop_a -> loop_b -> loop_a))",
         "prefabs/loop_b.json"},
        {"a missing prefab", R"([{"name": "A", "prefab": "nothing"}])",
         R"(object "A": the prefab "nothing" cannot be read)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both loop prefabs are written for each row, but only one row reaches them. There A
        // places loop_a, whose child B places loop_b, whose child C asks for loop_a again. Hence
        // the object path A/B/C, the chain loop_a -> loop_b -> loop_a, and prefabs/loop_b.json as
        // the file, since C is written there.
        const fs::path dir = folderWith(
            {{"prefabs/loop_a.json", R"({"name": "LoopA", "children": [{"name": "B", "prefab": "loop_b"}]})"},
             {"prefabs/loop_b.json", R"({"name": "LoopB", "children": [{"name": "C", "prefab": "loop_a"}]})"},
             {"bad.json", "{\"objects\": " + c.objects + "}"}});
        // The check reads the file without a scene to fill, so these cases need no load.
        const std::vector<std::string> problems = checkSceneFile(dir / "bad.json");
        ASSERT_FALSE(problems.empty());
        // A problem inside a prefab names the prefab's file; every other one the scene file.
        const std::string file = (dir / c.file).string();
        // The extra 2 takes in the ": " after the name, so the path must be followed directly by
        // the problem's text.
        EXPECT_EQ(problems[0].substr(0, file.size() + 2), file + ": ") << problems[0];
        // Searches for a part because the rows leave out the end of some messages, such as the
        // value found. Only the first problem is compared; a row may cause more.
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
}

TEST_F(SceneFileTest, TheFolderCheckCoversPrefabsNoSceneUses) {
    // good.json uses dial, and nothing uses broken, so broken.json is found only if the folder's
    // prefabs are checked for themselves. Its count of -1 is below the limit of 0. The object in
    // good.json has no "name", which is allowed here because the dial brings one.
    const fs::path dir = folderWith(
        {{"prefabs/dial.json", dialPrefab},
         {"prefabs/broken.json", R"({"name": "X", "components": [{"type": "Gauge", "count": -1}]})"},
         {"good.json", R"({"objects": [{"prefab": "dial"}]})"}});
    const std::vector<std::string> problems = checkSceneFolder(dir);
    // Exactly one problem also means that good.json and dial.json pass, and that broken.json is
    // reported once.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find((dir / "prefabs" / "broken.json").string() +
                               R"(: object "X", component Gauge, field "count")"),
              std::string::npos)
        << problems[0];
}

}  // namespace
}  // namespace kv
