// The track's tuning as data: the shipped file is the game's own tuning, a bad value is named with its
// file and field and replaced by the built-in one, and a changed file changes the track the game plays.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "support/run_game.h"
#include "track/track_tuning.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compares the numbers and the flag by their bytes, the template names with ==, and the variants
// only as empty or not. A field added to TrackTuning goes unnoticed here until it joins one of the
// lists below.
bool sameTuning(TrackTuning a, TrackTuning b) {
    // Through the bytes of each value: a float that reads back a hair off would change every run.
    const auto bits = [](const TrackTuning& t) {
        std::string out;
        // Appends the raw bytes with an explicit length, so zero bytes inside a number are kept.
        // Both sides add their values in the same order, which lines each field up with its
        // counterpart.
        auto add = [&out](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
        for (float v : {t.pieceLength,
                        t.retireDistance,
                        t.trackStart,
                        t.platformThickness,
                        t.maxPlannedSpeed,
                        t.minPlannedLaneSwitchSpeed,
                        t.laneChangeMargin,
                        t.jumpClearLength,
                        t.dropDistance,
                        t.safeLaneChangeChance,
                        t.laserChance,
                        t.gapChance,
                        t.rampChance,
                        t.gemLineChance,
                        t.beamShare,
                        t.difficultyRampLength,
                        t.hardSafeLaneChangeChance,
                        t.hardLaserChance,
                        t.hardGapChance,
                        t.hardDoubleLaneChangeChance,
                        t.hardJumpRowChance,
                        t.hardFillerChance,
                        t.hardDropRowChance,
                        t.dropFromDifficulty,
                        t.gemHeight,
                        t.laserHeight,
                        t.rampHeight,
                        t.propsSideOffset})
            add(v);
        // The counts need a loop of their own because a braced list in a range-for must hold a
        // single type.
        for (int v :
             {t.cellsPerPiece, t.piecesAhead, t.piecesBehind, t.safePieces, t.minFreeCells, t.extraFreeCells,
              t.maxGapCells, t.hardMinFreeCells, t.hardExtraFreeCells, t.gemsPerLine})
            add(v);
        add(t.firstRowLeavesStartLane);
        return out;
    };
    // Comparing bytes is stricter than == on floats: 0.0 and -0.0 count as different here.
    return bits(a) == bits(b) && a.templates == b.templates && a.variants.empty() == b.variants.empty();
}

// Parses the file anew on each call, so a test may change its copy without touching another's. A
// file that is missing or is not JSON makes the parse throw, which fails the calling test.
json shippedFile() {
    std::ifstream in(assetPath("data/track.json"));
    return json::parse(in);
}

TEST(TrackTuningTest, TheShippedFileIsTheBuiltInTuningAndNamesEveryValue) {
    // The capture has to exist before the load, or warnings from the load would not be in it.
    LogCapture log;
    const TrackTuning file = loadTrackTuning(assetPath("data/track.json"));
    // The streamed text is evaluated only when the check fails, that is when there is an entry, so
    // front() is not reached on an empty log.
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().text;
    EXPECT_TRUE(sameTuning(file, builtInTrackTuning()));
    // Every value of the table is in the file, so a designer sees all there is to change.
    const json shipped = shippedFile();
    // The section is tested before it is indexed: on a const json, operator[] with a key that
    // isn't there is undefined, and && stops before that.
    for (const TrackTuningField& f : trackTuningFields())
        EXPECT_TRUE(shipped.contains(f.section) && shipped[f.section].contains(f.key)) << f.path();
    // The count is exact, so adding or removing a template name in the shipped file fails here
    // until the number is changed with it.
    EXPECT_EQ(shipped["templates"].size(), 10u);
}

TEST(TrackTuningTest, BadValuesAreNamedWithFileAndFieldAndGetTheBuiltInValue) {
    const TrackTuning& own = builtInTrackTuning();
    struct Case {
        const char* name;
        std::function<void(json&)> change;  // of the shipped file, which also sets safePieces to 7
        // Matched as the start of the message, so a row may stop early where the rest of the
        // wording doesn't matter to it.
        const char* says;                   // in the warning after the file's name
        std::function<void(const TrackTuning&)> check;
        // False only for the row whose top level is a list: there no field can be read, so
        // safePieces falls back to the built-in value as well.
        bool restCounts = true;  // the file's other values still count
    };
    // Each row breaks one thing and expects one warning. The count past int is 4294967301, which
    // is 2^32 + 5: cut to 32 bits it would become 5, a believable number of pieces, so the row
    // proves that the range is checked before any narrowing.
    const Case cases[] = {
        {"chance above 1", [](json& j) { j["chances"]["laserChance"] = 1.5; },
         "field \"chances.laserChance\" must be a number from 0 to 1 (found 1.5); using 0.35",
         [&](const TrackTuning& t) { EXPECT_EQ(t.laserChance, own.laserChance); }},
        {"negative speed", [](json& j) { j["spacing"]["maxPlannedSpeed"] = -3; },
         "field \"spacing.maxPlannedSpeed\" must be a number from 1 to 1000",
         [&](const TrackTuning& t) { EXPECT_EQ(t.maxPlannedSpeed, own.maxPlannedSpeed); }},
        {"count not whole", [](json& j) { j["layout"]["cellsPerPiece"] = 2.5; },
         "field \"layout.cellsPerPiece\" must be a whole number from 1 to 32 (found 2.5); using 6",
         [&](const TrackTuning& t) { EXPECT_EQ(t.cellsPerPiece, own.cellsPerPiece); }},
        {"count as text", [](json& j) { j["layout"]["piecesAhead"] = "5"; }, "field \"layout.piecesAhead\"",
         [&](const TrackTuning& t) { EXPECT_EQ(t.piecesAhead, own.piecesAhead); }},
        {"count past int", [](json& j) { j["layout"]["piecesAhead"] = 4294967301ull; },
         "field \"layout.piecesAhead\" must be a whole number",
         [&](const TrackTuning& t) { EXPECT_EQ(t.piecesAhead, own.piecesAhead); }},
        {"no free cell", [](json& j) { j["difficultyRamp"]["hardMinFreeCells"] = 0; },
         "field \"difficultyRamp.hardMinFreeCells\"",
         [&](const TrackTuning& t) { EXPECT_EQ(t.hardMinFreeCells, 1); }},
        {"null chance", [](json& j) { j["chances"]["gapChance"] = nullptr; }, "field \"chances.gapChance\"",
         [&](const TrackTuning& t) { EXPECT_EQ(t.gapChance, own.gapChance); }},
        {"rule not a truth", [](json& j) { j["rules"]["firstRowLeavesStartLane"] = 0; },
         "field \"rules.firstRowLeavesStartLane\" must be true or false",
         [&](const TrackTuning& t) { EXPECT_TRUE(t.firstRowLeavesStartLane); }},
        {"template not a name", [](json& j) { j["templates"]["ramp"] = 7; },
         "field \"templates.ramp\" must be a template's name (found 7); using \"Ramp\"",
         [&](const TrackTuning& t) { EXPECT_EQ(t.templates.ramp, "Ramp"); }},
        {"misspelt key", [](json& j) { j["chances"]["laserChanse"] = 0.9; },
         "field \"chances.laserChanse\" is not a track tuning value",
         [&](const TrackTuning& t) { EXPECT_EQ(t.laserChance, own.laserChance); }},
        {"value left out", [](json& j) { j["placement"].erase("gemHeight"); },
         "field \"placement.gemHeight\" is missing; using 1",
         [&](const TrackTuning& t) { EXPECT_EQ(t.gemHeight, own.gemHeight); }},
        {"section left out", [](json& j) { j.erase("rules"); },
         "field \"rules\" is missing; using the built-in values of its fields",
         [&](const TrackTuning& t) { EXPECT_TRUE(t.firstRowLeavesStartLane); }},
        {"section not an object", [](json& j) { j["chances"] = json::array(); },
         "field \"chances\" must be an object",
         [&](const TrackTuning& t) { EXPECT_EQ(t.gemLineChance, own.gemLineChance); }},
        {"variant without a base",
         [](json& j) {
             j["variants"] = json::array({json::object({{"name", "Wide"}})});
         },
         "field \"variants[0].base\" must be a name",
         [&](const TrackTuning& t) { EXPECT_TRUE(t.variants.empty()); }},
        {"variant too large",
         [](json& j) {
             // Only the middle number, 99, is outside 0.1 to 10, yet the whole variant is dropped
             // rather than clamped, so the list ends up empty.
             j["variants"] =
                 json::array({json::object({{"name", "W"}, {"base", "Laser"}, {"scale", {1, 99, 1}}})});
         },
         "field \"variants[0].scale\" must be three numbers from 0.1 to 10",
         [&](const TrackTuning& t) { EXPECT_TRUE(t.variants.empty()); }},
        {"top level a list", [](json& j) { j = json::array({j}); }, "the top level must be a JSON object",
         [&](const TrackTuning& t) { EXPECT_TRUE(sameTuning(t, own)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json file = shippedFile();
        // Set before the row's change, because the last row turns the file into a list, and
        // indexing a list by "layout" would throw. The 7 differs from the built-in 3, so reading
        // it back shows that the file's good values were kept.
        file["layout"]["safePieces"] = 7;
        c.change(file);
        const fs::path path = test::writeFile("track.json", file.dump(2));
        // A new capture for each row starts the count at zero, so warnings from earlier rows can't
        // add to it.
        LogCapture log;
        const TrackTuning t = loadTrackTuning(path);
        // Exactly one line also means that a section left out is reported once, not once more for
        // each field in it.
        EXPECT_EQ(log.count(path.string() + ": "), 1) << "one line, naming the file";
        EXPECT_TRUE(log.contains(path.string() + ": " + c.says))
            << (log.entries().empty() ? std::string("nothing logged") : log.entries().front().text);
        c.check(t);
        EXPECT_EQ(t.safePieces, c.restCounts ? 7 : own.safePieces);
    }
    // A file that is not JSON at all is the built-in tuning whole.
    const fs::path broken = test::writeFile("track.json", R"({"layout": {"safePieces": 7)");
    LogCapture log;
    // The text breaks off after a readable safePieces of 7. Equality with the built-in tuning
    // shows that nothing is taken from the part before the break.
    EXPECT_TRUE(sameTuning(loadTrackTuning(broken), own));
    EXPECT_TRUE(log.contains(broken.string() + ": malformed JSON"));
}

// The game itself, headless in the run scene past the tutorial, with no input, reading the assets
// from `assets` when it is given.
struct Played {
    json state;
    // The text of korvela.log from the run's data folder, not what the game wrote to stderr.
    std::string log;
};
// Seed, scene and script are fixed, so two calls with the same frame count differ only in the
// assets they read. State and log are both in memory on return, so a later call that uses the same
// folder names doesn't disturb an earlier result.
Played playIdle(int frames, const fs::path& assets = {}) {
    const fs::path data = test::freshDir("track-data");
    const fs::path script = test::writeFile("gotit.txt", "at 0 click TutorialCompleteButton\n");
    std::vector<std::string> args = {"--headless",           "--scene",    "1",          "--frames",
                                     std::to_string(frames), "--seed",     "5",          "--script",
                                     script.string(),        "--data-dir", data.string()};
    // An empty path leaves the option out, and the game then reads its default assets.
    if (!assets.empty()) {
        args.push_back("--assets");
        args.push_back(assets.string());
    }
    const test::GameRun run = test::runGame(args);
    // EXPECT rather than ASSERT, because a fatal gtest check can only be used in a function that
    // returns void.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::ifstream in(data / "korvela.log");
    return {run.state, std::string(std::istreambuf_iterator<char>(in), {})};
}

// A copy of the game's assets with its track.json changed.
fs::path assetsWith(const std::function<void(json&)>& change) {
    const fs::path dir = test::freshDir("track-assets");
    // The whole tree is copied, so the game finds its other assets too and the shipped ones stay
    // untouched. It also creates the data folder, which the stream below would not do.
    fs::copy(assetDir(), dir, fs::copy_options::recursive);
    json file = shippedFile();
    change(file);
    // The temporary stream is closed at the end of this statement, so the file is complete on disk
    // before a game is started on the folder.
    std::ofstream(dir / "data/track.json") << file.dump(2);
    return dir;
}

// The shipped track ends an idle run at its first row (a gate across the start lane); 1500 frames is
// well past that and well short of the end of twelve safe pieces.
constexpr int idleFrames = 1500;

TEST(TrackTuningTest, AChangedValueInTheAssetsChangesTheTrackTheGamePlays) {
    const Played shipped = playIdle(idleFrames);
    // Fatal, since the lines below index these keys on a const object and can't go on without
    // them.
    ASSERT_TRUE(shipped.state.contains("run") && shipped.state.contains("track")) << shipped.state.dump();
    EXPECT_EQ(shipped.state["run"]["alive"], false) << "no input: the first row's gate ends the run";
    // Warnings about the tuning start with the file's path and a colon, so this text in the log
    // would mean that the shipped file was complained about.
    EXPECT_EQ(shipped.log.find("track.json:"), std::string::npos) << shipped.log;

    const Played longer = playIdle(idleFrames, assetsWith([](json& j) { j["layout"]["safePieces"] = 12; }));
    EXPECT_EQ(longer.state["run"]["alive"], true) << "twelve pieces of nothing but gems";
    EXPECT_GT(longer.state["run"]["distanceCovered"].get<double>(),
              shipped.state["run"]["distanceCovered"].get<double>());
}

TEST(TrackTuningTest, ABadValueOrTemplateNameInTheAssetsIsLoggedAndTheGamePlaysTheBuiltInTrack) {
    const Played shipped = playIdle(idleFrames);
    // Two bad values at once: each must get its own warning. "NoSuchGate" is a proper string, so
    // it fails only when it is looked up among the track's templates, unlike the 7 in the table
    // above, which fails on its type.
    const fs::path assets = assetsWith([](json& j) {
        j["layout"]["safePieces"] = -12;
        j["templates"]["laser"] = "NoSuchGate";
    });
    const Played bad = playIdle(idleFrames, assets);
    const std::string file = (assets / "data/track.json").string();
    EXPECT_NE(
        bad.log.find(file + ": field \"layout.safePieces\" must be a whole number from 0 to 1000 (found "
                            "-12); using 3"),
        std::string::npos)
        << bad.log;
    EXPECT_NE(
        bad.log.find(file + ": field \"templates.laser\" names no track template (\"NoSuchGate\"); using "
                            "\"Laser\""),
        std::string::npos)
        << bad.log;
    // Compares the whole JSON subtree, so any difference in the run's reported state fails, not
    // just the distance.
    EXPECT_EQ(bad.state["run"], shipped.state["run"]) << "the same run as on the shipped track";
    EXPECT_EQ(bad.state["track"], shipped.state["track"]);
}

TEST(TrackTuningTest, AHazardVariantMadeInDataAloneIsOnTheTrack) {
    // A wider, taller gate: a copy of the laser gate under a name of its own, and the lasers cloned from it.
    const fs::path assets = assetsWith([](json& j) {
        j["variants"] = json::array(
            {json::object({{"name", "WideGate"}, {"base", "Laser"}, {"scale", {1.0, 1.5, 2.0}}})});
        // Defining the variant doesn't put it on the track by itself; the laser entry must name it
        // for the gates to be cloned from it.
        j["templates"]["laser"] = "WideGate";
    });
    // Thirty frames are enough, because the check is on gates already laid at the start, not on
    // how the run goes.
    const Played played = playIdle(30, assets);
    EXPECT_EQ(played.log.find("track.json:"), std::string::npos) << played.log;
    const json& laser = played.state["track"]["kinds"]["laser"];
    EXPECT_EQ(laser["template"], "WideGate");
    EXPECT_GT(laser["onTrack"].get<int>(), 0) << "the first rows' gates are clones of the variant";
    // The control run: with the shipped assets the same entry reads "Laser", so the new name above
    // can only come from the changed data.
    const Played shipped = playIdle(30);
    EXPECT_EQ(shipped.state["track"]["kinds"]["laser"]["template"], "Laser");
}

}  // namespace
}  // namespace kv
