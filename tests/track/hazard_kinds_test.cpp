// The hazard kinds as data: the shipped file is the game's own kinds, every bad entry is one warning naming
// the file and the entry, a bad built-in kind is kept as built in, and a bad variant is left out.
#include "track/hazard_kinds.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parsed anew on each call, so a test can change its copy without touching another's. Malformed
// JSON throws and fails the test.
json shippedFile() {
    std::ifstream in(assetPath("data/hazards.json"));
    return json::parse(in);
}

// Keeps the order of the kinds, so comparing the lists checks their places as well as their names.
std::vector<std::string> names(const HazardKinds& k) {
    std::vector<std::string> out;
    for (const HazardKind& kind : k.kinds) out.push_back(kind.name);
    return out;
}

// A red copy of the laser gate, a third of the gates.
json redGate() {
    // Gives no behaviour, model or collider size, so those have to come from laser. Pushed after
    // the four shipped kinds, it becomes kinds[4].
    return {{"name", "redGate"},
            {"base", "laser"},
            {"template", "RedGate"},
            {"colour", {1, 0.2, 0.2, 1}},
            {"share", 0.5}};
}

TEST(HazardKindsTest, TheShippedFileIsTheBuiltInKindsAndGivesEveryField) {
    LogCapture log;
    const HazardKinds file = loadHazardKinds(assetPath("data/hazards.json"));
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().text;
    // An ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ(file.kinds.size(), builtInHazardKinds().kinds.size());
    for (std::size_t i = 0; i < file.kinds.size(); ++i)
        EXPECT_TRUE(file.kinds[i] == builtInHazardKinds().kinds[i]) << file.kinds[i].name;
    // Every field of the table is in every entry, so a designer sees all there is to change.
    const json shipped = shippedFile();
    for (const json& entry : shipped["kinds"])
        for (const HazardKindField& f : hazardKindFields()) EXPECT_TRUE(entry.contains(f.key)) << f.key;
}

TEST(HazardKindsTest, AVariantCopiesItsBaseAndChangesWhatItGives) {
    json file = shippedFile();
    // Both variants go after the shipped kinds, since a base must stand before the entry that
    // names it. They are read as kinds[4] and kinds[5].
    file["kinds"].push_back(redGate());
    file["kinds"].push_back({{"name", "longRamp"},
                             {"base", "ramp"},
                             {"template", "LongRamp"},
                             {"colliderDepth", 8},
                             {"scale", {1, 1, 2}}});
    const fs::path path = test::writeFile("hazards.json", file.dump());
    LogCapture log;
    const HazardKinds k = loadHazardKinds(path);
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().text;
    // Stops the test on a different list, because the indexes below count on these six kinds in
    // this order.
    ASSERT_EQ(names(k),
              (std::vector<std::string>{"laser", "beam", "overhead", "ramp", "redGate", "longRamp"}));
    const HazardKind& laser = k.kinds[0];
    // The fields redGate leaves out must equal those of laser, and the ones it gives must hold its
    // own values.
    const HazardKind& red = k.kinds[4];
    EXPECT_EQ(red.behaviour, HazardBehaviour::Gate);
    EXPECT_EQ(red.model, laser.model);
    EXPECT_EQ(red.colliderHeight, laser.colliderHeight);
    EXPECT_EQ(red.templateName, "RedGate");
    EXPECT_EQ(red.colour, glm::vec4(1.0f, 0.2f, 0.2f, 1.0f));
    EXPECT_EQ(red.share, 0.5f);
    const HazardKind& longRamp = k.kinds[5];
    EXPECT_EQ(longRamp.behaviour, HazardBehaviour::Ramp);
    EXPECT_EQ(longRamp.colliderDepth, 8.0f);
    // kinds[3] is the ramp. The variant gives a depth of 8 but no width, so the width must be the
    // ramp's.
    EXPECT_EQ(longRamp.colliderWidth, k.kinds[3].colliderWidth);
    EXPECT_EQ(longRamp.scale, glm::vec3(1.0f, 1.0f, 2.0f));
}

TEST(HazardKindsTest, BadEntriesAreNamedWithFileAndEntry) {
    const HazardKinds& own = builtInHazardKinds();
    const std::vector<std::string> builtInNames = names(own);
    const std::vector<std::string> withRed = {"laser", "beam", "overhead", "ramp", "redGate"};
    // One fault per case, put into the shipped file with redGate added: indexes 0 to 3 are the
    // built-in kinds and 4 is the variant. The kinds expected are withRed where the variant
    // survives and builtInNames where it is dropped.
    struct Case {
        const char* name;
        std::function<void(json&)> change;  // of the shipped file with redGate after its kinds
        const char* says;                   // in the warning after the file's name
        std::vector<std::string> kinds;     // the kinds read, in order
        // Left empty where the names say enough; the loop tests it before the call, since calling
        // an empty std::function throws.
        std::function<void(const HazardKinds&)> check = {};
    };
    // Two cases move or add entries. Erasing index 1 takes beam out of the file, yet the result
    // must have it in second place again, before overhead. A second redGate lands at index 5, and
    // the first one is kept.
    const Case cases[] = {
        {"colour out of range on a built-in kind",
         [](json& j) {
             // Only the red component, 2, is over the limit of 1, but the check expects the whole
             // kind to equal the built-in one, not just its colour.
             j["kinds"][0]["colour"] = {2, 0, 0, 1};
         },
         "field \"kinds[0].colour\" must be four numbers from 0 to 1 (found [2,0,0,1]); using the built-in "
         "kind "
         "laser",
         withRed, [&](const HazardKinds& k) { EXPECT_TRUE(k.kinds[0] == own.kinds[0]); }},
        {"built-in kind with a new behaviour", [](json& j) { j["kinds"][3]["behaviour"] = "gate"; },
         "field \"kinds[3].behaviour\" must stay ramp for the built-in kind ramp; using the built-in kind "
         "ramp",
         withRed, [&](const HazardKinds& k) { EXPECT_EQ(k.kinds[3].behaviour, HazardBehaviour::Ramp); }},
        {"volume too thin", [](json& j) { j["kinds"][4]["colliderWidth"] = 0; },
         "field \"kinds[4].colliderWidth\" must be a number from 0.05 to 2 (found 0); the entry is left out",
         builtInNames},
        {"unknown behaviour", [](json& j) { j["kinds"][4]["behaviour"] = "spikes"; },
         "field \"kinds[4].behaviour\" must be one of gate, beam, bar, ramp (found \"spikes\"); the entry is "
         "left out",
         builtInNames},
        {"model outside the assets", [](json& j) { j["kinds"][4]["model"] = "../../etc/passwd"; },
         "field \"kinds[4].model\" must be a file in the assets folder", builtInNames},
        {"model at an absolute path", [](json& j) { j["kinds"][4]["model"] = "/tmp/gate.glb"; },
         "field \"kinds[4].model\" must be a file in the assets folder", builtInNames},
        {"misspelt field",
         [](json& j) {
             // An unknown field drops the variant, while an unknown section of the file, the last
             // case, is ignored and costs no kind.
             j["kinds"][4]["colur"] = {1, 0, 0, 1};
         },
         "field \"kinds[4].colur\" is not a field of a hazard kind; the entry is left out", builtInNames},
        {"base not before it", [](json& j) { j["kinds"][4]["base"] = "blueGate"; },
         "field \"kinds[4].base\" names no kind before it (found \"blueGate\")", builtInNames},
        {"new kind without a base or its fields", [](json& j) { j["kinds"][4].erase("base"); },
         "field \"kinds[4].behaviour\" is missing; the entry is left out", builtInNames},
        {"another kind's template", [](json& j) { j["kinds"][4]["template"] = "LowBeam"; },
         "field \"kinds[4].template\" is the template of the kind beam (\"LowBeam\"); the entry is left out",
         builtInNames},
        {"the gap's template", [](json& j) { j["kinds"][4]["template"] = "Pit"; },
         "field \"kinds[4].template\" is the name of the track's template of another kind (\"Pit\"); the "
         "entry is "
         "left out",
         builtInNames},
        {"no name", [](json& j) { j["kinds"][4].erase("name"); },
         "field \"kinds[4].name\" must be a name (found null); the entry is left out", builtInNames},
        {"entry not an object", [](json& j) { j["kinds"][4] = "redGate"; },
         "field \"kinds[4]\" must be an object (found \"redGate\"); the entry is left out", builtInNames},
        {"a name given twice", [](json& j) { j["kinds"].push_back(redGate()); },
         "field \"kinds[5]\" names a kind given before it (\"redGate\"); the entry is left out", withRed},
        {"a built-in kind left out", [](json& j) { j["kinds"].erase(1); },
         "the built-in kind beam is missing; using its built-in values", withRed,
         [&](const HazardKinds& k) { EXPECT_TRUE(k.kinds[1] == own.kinds[1]) << "in its place"; }},
        {"kinds not a list", [](json& j) { j["kinds"] = json::object(); },
         "field \"kinds\" must be a list of at most 16 kinds", builtInNames},
        {"unknown section", [](json& j) { j["hazards"] = json::array(); },
         "field \"hazards\" is not a section of the hazard kinds; ignored", withRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that the changes do not add up.
        json file = shippedFile();
        file["kinds"].push_back(redGate());
        c.change(file);
        const fs::path path = test::writeFile("hazards.json", file.dump(2));
        // Made anew for each case, just before the load, so the count below covers the warnings of
        // this file alone.
        LogCapture log;
        const HazardKinds k = loadHazardKinds(path);
        // The path with a colon begins each warning about the file. A count of 1 shows that one
        // fault brings no further warnings after it, such as a second one for the same entry.
        EXPECT_EQ(log.count(path.string() + ": "), 1) << "one line, naming the file";
        // Looks for a part of the text, so a case may give only the start of its warning, as the
        // two model cases do.
        EXPECT_TRUE(log.contains(path.string() + ": " + c.says))
            << (log.entries().empty() ? std::string("nothing logged") : log.entries().front().text);
        EXPECT_EQ(names(k), c.kinds);
        if (c.check) c.check(k);
    }
    // A file that is not JSON at all gives the built-in kinds.
    const fs::path broken = test::writeFile("hazards.json", R"({"kinds": [)");
    LogCapture log;
    EXPECT_EQ(names(loadHazardKinds(broken)), builtInNames);
    EXPECT_TRUE(log.contains(broken.string() + ": malformed JSON"));
}

// Each number's range as the table gives it: its ends are taken, a step past either end is not.
TEST(HazardKindsTest, EveryNumberIsHeldToTheRangeOfItsField) {
    for (const HazardKindField& f : hazardKindFields()) {
        // Names, paths and behaviours are not numbers, so there are no ends to try.
        if (f.type == HazardKindField::Type::Name || f.type == HazardKindField::Type::Path ||
            f.type == HazardKindField::Type::Behaviour)
            continue;
        SCOPED_TRACE(f.key);
        const std::size_t n = f.type == HazardKindField::Type::Vec3   ? 3
                              : f.type == HazardKindField::Type::Vec4 ? 4
                                                                      : 1;
        // A vector gets the same number in each component, so all of them sit at the end of the
        // range or past it together. A single number is written plain, not as a list of one.
        auto value = [&](double v) { return n == 1 ? json(v) : json(std::vector<double>(n, v)); };
        // One hundredth of the range plus 0.001, which keeps the step above zero even for a range
        // of no width. For colliderWidth, from 0.05 to 2, it is 0.0205, so 0.0295 and 2.0205 must
        // be refused.
        const double step = (f.max - f.min) * 0.01 + 0.001;
        for (const auto& [v, taken] : {std::pair{f.min, true}, std::pair{f.max, true},
                                       std::pair{f.min - step, false}, std::pair{f.max + step, false}}) {
            json file = shippedFile();
            // The variant carries the value, because a refused one then shows in the number of
            // kinds; a built-in kind would fall back and leave the number as it was. Setting the
            // key replaces a value redGate already has, such as its share.
            json variant = redGate();
            variant[f.key] = value(v);
            file["kinds"].push_back(variant);
            LogCapture log;
            const HazardKinds k = loadHazardKinds(test::writeFile("hazards.json", file.dump()));
            // A value taken gives the four built-in kinds and the variant with a silent log; a
            // refused one leaves four kinds and a warning.
            EXPECT_EQ(k.kinds.size(), taken ? 5u : 4u) << v;
            EXPECT_EQ(log.entries().empty(), taken) << v;
        }
    }
}

// The game with the shipped file and the game without it (the built-in kinds) play the same runs: the
// same state at every snapshot and the same track, for a run with no input (it ends at the first row's
// gate) and one with lane changes, jumps and a drop (it meets beams and gates, and ends in a gap).
TEST(HazardKindsTest, TheShippedFilePlaysTheRunsOfTheBuiltInKinds) {
    std::string dumps;
    // Frames 150, 300 and so on to 2850: 19 snapshots, the number asserted below.
    for (int f = 150; f < 3000; f += 150) dumps += "at " + std::to_string(f) + " dump\n";
    std::string moves = "at 5 click TutorialCompleteButton\n" + dumps;
    const char* swipes[] = {"left", "up", "right", "right", "up", "left", "down"};
    // Goes through the seven swipes twice, at frames 200, 410 and so on to 2930, so the last one
    // still falls within the 3000 frames.
    for (int i = 0; i < 14; ++i)
        moves += "at " + std::to_string(200 + 210 * i) + " swipe " + swipes[i % 7] + "\n";
    const fs::path without = test::freshDir("no-kinds") / "assets";
    // The whole assets folder is copied and one file removed, so the hazard file is the only
    // difference between the two sets of assets.
    fs::copy(assetDir(), without, fs::copy_options::recursive);
    fs::remove(without / "data/hazards.json");
    // Plays one script with the given assets and returns the final state; the game's log comes
    // back through the last parameter. Both sides use the same seed, and each run has a new data
    // folder, so nothing saved by one run reaches the next.
    auto play = [&](const fs::path& assets, const std::string& script, std::string& log) {
        const fs::path data = test::freshDir("kinds-run");
        const test::GameRun run =
            test::runGame({"--headless", "--scene", "1", "--frames", "3000", "--seed", "6", "--server",
                           "http://127.0.0.1:9", "--script", test::writeFile("script.txt", script).string(),
                           "--data-dir", data.string(), "--assets", assets.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::ifstream in(data / "korvela.log");
        log.assign(std::istreambuf_iterator<char>(in), {});
        return run.state;
    };
    for (const std::string& script : {"at 0 click TutorialCompleteButton\n" + dumps, moves}) {
        SCOPED_TRACE(script.substr(0, 60));
        std::string shippedLog, builtInLog;
        const json shipped = play(assetDir(), script, shippedLog);
        const json builtIn = play(without, script, builtInLog);
        // The log checks show that the two runs really took different paths: the first had no
        // complaint about the file, the second fell back to the built-in kinds. Without them, two
        // runs that loaded the same data would pass the comparison too.
        EXPECT_EQ(shippedLog.find("hazards.json:"), std::string::npos) << shippedLog;
        EXPECT_NE(builtInLog.find((without / "data/hazards.json").string() + ": "), std::string::npos);
        EXPECT_NE(builtInLog.find("using the built-in hazard kinds"), std::string::npos) << builtInLog;
        // The states are const, and reading a missing key of a const json with [] is undefined, so
        // the key is checked first.
        ASSERT_TRUE(shipped.contains("snapshots") && builtIn.contains("snapshots"));
        ASSERT_EQ(shipped["snapshots"].size(), 19u);
        ASSERT_EQ(builtIn["snapshots"].size(), 19u);
        for (std::size_t i = 0; i < 19; ++i) {
            // Puts the frame number into a failure's message, or -1 if the snapshot has none.
            SCOPED_TRACE(shipped["snapshots"][i].value("frame", -1));
            EXPECT_EQ(shipped["snapshots"][i]["run"], builtIn["snapshots"][i]["run"]);
            EXPECT_EQ(shipped["snapshots"][i]["track"], builtIn["snapshots"][i]["track"]);
        }
        // The last snapshot is at frame 2850; this compares the track as the final state gives it.
        EXPECT_EQ(shipped["track"], builtIn["track"]);
    }
}

}  // namespace
}  // namespace kv
