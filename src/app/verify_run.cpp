/*
 * Replays a posted run and answers with one line of JSON and an exit code. The version, seed,
 * recording and start time are checked before the process's globals are touched; then the settings
 * store, vehicle data, clock and random streams are set up from the post, and only after that is
 * the run scene loaded and driven by runHeadless. The distance is read from the scene after the
 * last frame, not from the post. A missing or mistyped field throws inside the try block and ends
 * as invalid_run.
 */
#include "app/verify_run.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/session.h"
#include "build_info.h"
#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrades.h"
#include "platform/clock/clock.h"
#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/input/run_tape.h"
#include "platform/net/web_request.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "scenes/scenes.h"

namespace kv {
namespace {

using nlohmann::json;

// Ten minutes at 60 frames a second, and half as much again for slower frames and the end panel.
constexpr std::size_t maxRunFrames = 54'000;
constexpr std::size_t maxEventBytes = 4u << 20;
constexpr std::size_t maxPostBytes = 1u << 20;
// Bounds the upgrade loop below: at most 999 steps for each stat.
constexpr int maxLevel = 1000;

struct Refusal {
    std::string code, message;
};

// Hands the exit code back, so a caller can answer and leave in one return statement.
int refuse(std::ostream& out, int exitCode, const std::string& code, const std::string& message) {
    out << json{{"error", code}, {"message", message}}.dump() << "\n" << std::flush;
    return exitCode;
}

// Sixteen digits fill each word, the highest first: digit 17 (counting from 0) goes to words[1],
// and "a" adds 10 after the shift by four bits. Uppercase digits are refused, as is a length other
// than 64.
std::optional<std::array<std::uint64_t, 4>> parseSeed(const std::string& hex) {
    if (hex.size() != 64) return std::nullopt;
    std::array<std::uint64_t, 4> words{};
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = hex[i];
        int v = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
        if (v < 0) return std::nullopt;
        words[i / 16] = (words[i / 16] << 4) | static_cast<std::uint64_t>(v);
    }
    if (words == std::array<std::uint64_t, 4>{}) return std::nullopt;  // a stream of all zeros never moves
    return words;
}

}  // namespace

int verifyRun(const Options& o, std::istream& in, std::ostream& out) {
    std::string text;
    {
        char buf[8192];
        // The last, short block makes read fail but still has a count, so gcount keeps it; the
        // next turn counts 0 and ends the loop.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
            text.append(buf, static_cast<std::size_t>(in.gcount()));
            if (text.size() > maxPostBytes)
                return refuse(out, verifyBadRun, "invalid_run", "the run is larger than 1 MiB");
        }
    }
    // With exceptions off, malformed text gives a discarded value, which is no object either, so
    // one test refuses both.
    const json run = json::parse(text, nullptr, false);
    if (!run.is_object()) return refuse(out, verifyBadRun, "invalid_run", "the run is not a JSON object");
    try {
        // Comes before the other fields, so a run of another version gets its own exit code even
        // if its fields differ.
        if (run.at("version").get<std::string>() != KORVELA_VERSION)
            return refuse(out, verifyOtherVersion, "other_version",
                          "this is " KORVELA_VERSION "; the run was driven on another version");
        const auto seed = parseSeed(run.at("seed").get<std::string>());
        if (!seed)
            return refuse(out, verifyBadRun, "invalid_run",
                          "seed must be 64 lowercase hex digits, not all 0");
        const auto bytes = base64Decode(run.at("recording").get<std::string>());
        if (!bytes) return refuse(out, verifyBadRun, "invalid_recording", "the recording is not base64");
        std::string error;
        const auto tape = decodeRunTape(*bytes, maxRunFrames, maxEventBytes, error);
        if (!tape) return refuse(out, verifyBadRun, "invalid_recording", error);
        if (static_cast<std::int64_t>(tape->frameTimes.size()) != run.at("frames").get<std::int64_t>())
            return refuse(out, verifyBadRun, "invalid_recording", "frames is not the recording's length");
        ScriptParseResult script = parseInputScript(tape->script());
        if (!script.error.empty()) return refuse(out, verifyBadRun, "invalid_recording", script.error);
        const auto startedAt = parseUtc(run.at("startedAt").get<std::string>());
        if (!startedAt) return refuse(out, verifyBadRun, "invalid_run", "startedAt is not a time");

        // From here on the process's globals change. The store in memory comes first, because the
        // stats, level, vehicle and gems below are written into it.
        installSettings(SettingsStore::inMemory());
        setAssetDir(o.assets);
        loadGameVehicleData();
        const VehicleData& data = gameVehicleData();
        const int vehicle = run.at("vehicle").get<int>();
        // Must precede the catalogue lookup, which takes this number as its index.
        if (vehicle < 0 || vehicle >= garageVehicleCount(data.baseStats))
            return refuse(out, verifyBadRun, "invalid_run", "no such vehicle");
        // The stats must be the ones its levels give: an upgrade bought in the garage, never a
        // number made up.
        const VehicleStats& entry = catalogueEntry(data.baseStats, vehicle);
        // The order matters: the same k picks the catalogue value, the StatKind, the level and the
        // claimed stat.
        const int catalogue[] = {entry.maxSpeed, entry.laneShiftSpeed, entry.dashAmount, entry.hoverStrength};
        const std::string name = vehicleName(data.baseStats, vehicle);
        for (int k = 0; k < 4; ++k) {
            const auto kind = static_cast<StatKind>(k);
            const int level = run.at("levels").at(static_cast<std::size_t>(k)).get<int>();
            const float claimed = run.at("stats").at(static_cast<std::size_t>(k)).get<float>();
            if (level < 1 || level > maxLevel)
                return refuse(out, verifyBadRun, "invalid_stats", "a level is out of range");
            float stat = static_cast<float>(catalogue[k]);
            // Level 1 is the catalogue's own value; level 3 applies upgradedStat twice, each time
            // to the result before.
            for (int l = 1; l < level; ++l) stat = upgradedStat(kind, stat, data.upgradeRates);
            // Compared exactly, without a tolerance, so the rates and the rounding of each step
            // must match those that gave the posted stat.
            if (stat != claimed)
                return refuse(out, verifyBadRun, "invalid_stats", "a stat is not what its level gives");
            settings().setFloat(name + std::string(statKeySuffix(kind)), stat);
            settings().setInt(name + std::string(levelKeySuffix(kind)), level);
        }
        selectedVehicleSetting.set(vehicle);
        gemBalance.set(std::max(0, run.at("gems").get<int>()));
        const glm::vec2 screen(run.at("screen").at(0).get<float>(), run.at("screen").at(1).get<float>());
        // Written as a negated range, so a NaN, which fails every comparison, is refused too.
        if (!(screen.x >= 1 && screen.y >= 1 && screen.x <= 16384 && screen.y <= 16384))
            return refuse(out, verifyBadRun, "invalid_run", "screen is out of range");
        // Optional: a run without it plays at 1, while one of the wrong type still throws.
        const float timeScale = run.value("timeScale", 1.0f);

        // Nothing the check does reaches the outside: no back-end, no advertising, no log file.
        webClient().setOffline(true);
        installGameClock(GameClock::frameDriven(*startedAt));
        // Session keeps a reference to its options, so this copy must outlive it. The frame count
        // is what ends runHeadless after the tape's last frame.
        Options replay = o;
        replay.headless = true;
        replay.frames = static_cast<std::int64_t>(tape->frameTimes.size());
        Session session(replay, gameFolders(std::filesystem::path(".")));
        registerGameScenes(session.engine);
        if (run.at("tutorialDone").get<bool>()) settings().setInt(session.engine.sceneName(runSceneIndex), 1);
        session.script.emplace(std::move(script.script));
        Input& input = Input::current();
        input.reset();
        input.setScreenSize(screen);
        // Session::beginFrame sets this size again each frame.
        session.screen = screen;
        // The order counts: the posted state goes in after the general seeding, so that it stands,
        // and before the scene loads, so that numbers drawn while loading come from it.
        Random::seedAll(0);
        Random::gameplay().setState(*seed);
        session.engine.setTimeScale(timeScale);
        session.engine.loadScene(runSceneIndex);
        runHeadless(session);

        MainPlayer* player = session.engine.scene().findComponent<MainPlayer>();
        Distance* distance = session.engine.scene().findComponent<Distance>();
        if (!distance) return refuse(out, verifyBadRun, "invalid_run", "the run scene has no distance");
        // The whole metres the end panel posts and shows.
        const int reached = distance->metres();
        // Without a player in the scene runOver is false; a missing distance was refused above.
        out << json{{"distance", reached},
                    {"frames", tape->frameTimes.size()},
                    {"runOver", player && player->runOver}}
                   .dump()
            << "\n"
            << std::flush;
        // The scene goes before the store is taken out, so its objects are torn down while their
        // settings are still there.
        session.engine.unloadScene();
        installSettings(nullptr);
        return verifyOk;
    } catch (const json::exception& e) {
        return refuse(out, verifyBadRun, "invalid_run",
                      std::string("a field is missing or of the wrong type: ") + e.what());
    }
}

}  // namespace kv
