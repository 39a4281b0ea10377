/*
 * Carries a run from its start to the back-end's answer through a queue in the settings store.
 * beginRunRecording fills `runStart` and starts the tape; finishRunRecording uses both up and
 * appends one post. RunUploads::flush sends the head of the queue, and `answered` removes it and
 * calls flush again, so the queue drains one post at a time. The stored text is the only copy of
 * the queue, read afresh for each operation.
 */
#include "online/run_upload.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "build_info.h"
#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrades.h"
#include "online/online_ids.h"
#include "platform/clock/clock.h"
#include "platform/core/checksum.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/run_tape.h"
#include "platform/store/settings_store.h"

namespace kv {
namespace {

using nlohmann::json;

// This order is the order of the `stats` and `levels` arrays in the post. Each kind's numeric
// value also indexes `catalogue` in beginRunRecording, so the two must agree.
constexpr StatKind allStatKinds[] = {StatKind::MaxSpeed, StatKind::LaneShiftSpeed, StatKind::DashAmount,
                                     StatKind::HoverStrength};

// What the run starts from, taken as its scene starts to load.
std::optional<json> runStart;

// Zero-padded to 16 digits, so joined words keep fixed boundaries: 255 gives 00000000000000ff. The
// 17th byte holds the terminator.
std::string hex64(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Parsing with exceptions off yields a discarded value for damaged text; that is not an array, so
// it reads as an empty queue.
json readQueue() {
    json q = json::parse(queuedRuns.get(), nullptr, false);
    return q.is_array() ? q : json::array();
}

void writeQueue(const json& q) {
    queuedRuns.set(q.dump());
    settings().flush();  // a run once queued survives the process being killed
}

}  // namespace

void beginRunRecording() {
    const VehicleData& data = gameVehicleData();
    const int vehicle = selectedVehicleSetting.get();
    const std::string name = vehicleName(data.baseStats, vehicle);
    const VehicleStats& entry = catalogueEntry(data.baseStats, vehicle);
    const int catalogue[] = {entry.maxSpeed, entry.laneShiftSpeed, entry.dashAmount, entry.hoverStrength};
    json stats = json::array(), levels = json::array();
    for (StatKind kind : allStatKinds) {
        // A saved stat wins over the catalogue's; without one the catalogue value is used, and the
        // level below falls back to 1.
        stats.push_back(settings().getFloat(name + std::string(statKeySuffix(kind)),
                                            static_cast<float>(catalogue[static_cast<int>(kind)])));
        levels.push_back(settings().getInt(name + std::string(levelKeySuffix(kind)), 1));
    }
    std::string seed;
    for (std::uint64_t word : Random::gameplay().state()) seed += hex64(word);
    const std::string startedAt = formatUtc(gameClock().utcNow());
    // Tutorial keeps its finished flag under the scene's name, so this name is the settings key
    // read for `tutorialDone`.
    const std::string& runScene = Engine::current().sceneName(1);
    // One key per run: the same run posted again is the same run.
    const std::string key =
        hex64(checksum64(seed + startedAt)) + hex64(checksum64(startedAt + seed, 0x84222325cbf29ce4ull));
    // Replaces the start of a run that was begun but never finished.
    runStart = json{{"runKey", key},
                    {"version", KORVELA_VERSION},
                    {"seed", seed},
                    {"vehicle", vehicle},
                    {"stats", stats},
                    {"levels", levels},
                    {"gems", gemBalance.get()},
                    {"tutorialDone", settings().getInt(runScene, 0) != 0},
                    {"timeScale", Engine::current().time().timeScale},
                    {"screen", {Input::current().screenSize().x, Input::current().screenSize().y}},
                    {"startedAt", startedAt}};
    runTape().start(Input::current());
}

std::optional<std::string> finishRunRecording(int distance) {
    // Without a key the leaderboard posts the bare distance instead.
    if (!runStart || !runTape().active()) return std::nullopt;
    runTape().stop();
    json post = std::move(*runStart);
    // Moving from the optional leaves it engaged; the reset is what makes a second call for the
    // same run return nullopt.
    runStart.reset();
    post["frames"] = runTape().frames();
    post["distance"] = distance;
    post["recording"] = base64Encode(runTape().encode());
    const std::string key = post["runKey"];
    json q = readQueue();
    for (const json& queued : q)
        if (queued.is_object() && queued.value("runKey", "") == key) return key;  // queued already
    if (static_cast<int>(q.size()) >= maxQueuedRuns) {
        log::warning("run " + key + ": " + std::to_string(maxQueuedRuns) +
                     " runs wait to be posted already; this one is not kept");
        // The key still goes back, so the caller treats the run as recorded and does not post it
        // as a plain statistic.
        return key;
    }
    q.push_back(std::move(post));
    writeQueue(q);
    return key;
}

int RunUploads::queued() const {
    return static_cast<int>(readQueue().size());
}

void RunUploads::flush() {
    if (posting_ || !backend().loggedIn()) return;
    const json q = readQueue();
    if (q.empty()) return;
    const json& head = q.front();
    const std::string key = head.is_object() ? head.value("runKey", "") : "";
    // Set before the call, so an answer delivered during it would still be the one to clear the
    // flag.
    posting_ = true;
    backend().postRun(
        {head.dump()}, anchor_, [this, key](const PostRunResult& r) { answered(key, &r, nullptr); },
        [this, key](const BackendError& e) { answered(key, nullptr, &e); });
}

void RunUploads::answered(const std::string& runKey, const PostRunResult* result, const BackendError* error) {
    // Cleared first, or the flush at the end would return at once.
    posting_ = false;
    // Kept for another try: no answer, the back-end's own trouble, or a login that ran out. Any
    // other refusal is final (the run cannot be counted), and the queue moves on.
    const bool again = error && (error->httpStatus == 0 || error->httpStatus >= 500 ||
                                 error->httpStatus == 401 || error->httpStatus == 429);
    // `onAnswer` hears nothing and no flush follows, so a back-end in trouble is not asked in a
    // loop. A 503 ends here; a 400 goes on and loses its place in the queue.
    if (again) return;
    // Read again because runs may have been queued while the post was out; the head goes only if
    // it is still the run that was answered.
    json q = readQueue();
    if (!q.empty() && q.front().is_object() && q.front().value("runKey", "") == runKey) {
        q.erase(q.begin());
        writeQueue(q);
    }
    if (error) log::info("run " + runKey + " refused: " + error->report());
    PostRunResult refused;
    if (error) {
        refused.status = "refused";
        refused.error = error->error;
    }
    // Called before the next post is sent, so answers are heard in queue order.
    if (onAnswer) onAnswer(runKey, result ? *result : refused);
    flush();
}

// Built on first use and kept until the program ends, so a post can outlast the scene that started
// it.
RunUploads& runUploads() {
    static RunUploads uploads;
    return uploads;
}

}  // namespace kv
