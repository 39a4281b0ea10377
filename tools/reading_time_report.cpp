// How long each hazard can be read before it reaches the vehicle: plays the real run scene headless
// with the perfect autopilot, every vehicle of the catalogue, boosting whenever a boost can be fired,
// at the five window shapes, and for every hazard the vehicle passes (in any lane, but for those it
// flies high over) measures how long before it reached the vehicle it had stood at least 40 px tall
// on a 1280x720 screen (the same share of any screen's height), seen through the run's camera and
// bent as the curved world draws it, and not hidden behind the track's crest. Prints, per band of
// follow speed and shape, the worst reading time and the hazard's kind, the worst by kind, and the
// worst overall.
//
//   korvela-reading-time [--seeds N] [--seconds S] [--vehicles N] [--shape WxH] [--bend V]
//                        [--no-boost] [--require SECONDS] [--assets DIR]
//
// Each run plays until its vehicle has held its top speed for 30 s, or for --seconds when given (the
// autopilot may die before); --vehicles takes the first N of the catalogue; --shape measures one
// shape only (repeatable); --bend replaces the run scene's bend value (0 draws the world flat) to try
// a tuning; --require makes the exit status 1 when any row is below SECONDS.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "garage/vehicle_data.h"
#include "menus/curved_world.h"
#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "reading_time.h"
#include "run/level_speed.h"
#include "support/autopilot.h"
#include "track/hazard_kinds.h"

namespace {

using namespace kv;

constexpr float frameTime = 1.0f / 60;
constexpr float speedBand = 5;  // units/s of follow speed per row
// A run with no --seconds plays on until its vehicle has driven this long at its top speed (boosts
// come on top), or until runCap: the speed climbs slowly, and the fastest vehicle is the last there.
constexpr double topSpeedHold = 30;
constexpr double runCap = 900;
// A hazard passed with the vehicle this far above its top was flown over, out of its reach.
constexpr float overFlight = 2;

struct Shape {
    int width = 0, height = 0;
};
const Shape defaultShapes[] = {{720, 1280}, {1280, 720}, {800, 600}, {2560, 1080}, {540, 1260}};

struct Worst {
    double seconds = std::numeric_limits<double>::infinity();
    const char* kind = "";
    std::string vehicle;
    float atZ = 0;
    long hazards = 0;
};

struct Options {
    int seeds = 1;
    double seconds = 0;  // 0: until the vehicle has driven at its top speed for topSpeedHold
    int vehicles = 0;    // 0: all
    std::vector<Shape> shapes;
    std::optional<float> bend;
    bool boost = true;
    std::optional<double> require;
};

bool parseNumber(const char* text, double& out) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

bool parseShape(const char* text, Shape& out) {
    int w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 || w > 16384 || h > 16384)
        return false;
    out = {w, h};
    return true;
}

// The hazards of the live pieces (laid out and placed): their objects, which laying out of them, and
// their kind.
struct Hazard {
    const GameObject* object;
    long layout;
    const char* kind;
};

// The name a kind's row gives it: by what the player does about it (a variant reads as its base).
const char* kindLabel(HazardBehaviour b) {
    switch (b) {
        case HazardBehaviour::Gate:
            return "laser gate";
        case HazardBehaviour::Beam:
            return "low beam";
        case HazardBehaviour::Bar:
            return "overhead bar";
        case HazardBehaviour::Ramp:
            break;
    }
    return nullptr;  // a ramp is driven onto, not read as a hazard
}

std::vector<Hazard> liveHazards(const LevelGenerator& level, const HazardKinds& kinds) {
    std::vector<Hazard> out;
    for (std::size_t i = 0; i < level.pieceCount(); ++i) {
        const LevelPiece& piece = level.piece(i);
        if (!piece.placed()) continue;
        const auto add = [&](const std::vector<Ref<GameObject>>& objects, const char* kind) {
            for (const Ref<GameObject>& o : objects)
                if (o && o->activeInHierarchy()) out.push_back({o.get(), piece.index(), kind});
        };
        for (std::size_t k = 0; k < kinds.kinds.size(); ++k)
            if (const char* label = kindLabel(kinds.kinds[k].behaviour)) add(piece.hazards(k), label);
        // A gap reads by its warning on the ground before it (marks and beacons that stand up over the
        // bend), one for each lane with a gap ahead: the pits in it lie flat at the track's level.
        add(piece.warnings(), "gap");
    }
    return out;
}

// Where a hazard begins along the track (its nearest drawn point) and how high it reaches.
struct Reach {
    float nearZ = std::numeric_limits<float>::infinity();
    float topY = -std::numeric_limits<float>::infinity();
};

void addReach(const GameObject& o, Reach& reach) {
    if (!o.activeInHierarchy()) return;
    const glm::mat4 model = o.localToWorld();
    for (const auto& c : o.components())
        if (const auto* r = dynamic_cast<const Renderer*>(c.get()); r && r->enabled() && r->mesh)
            for (const Vertex& v : r->mesh->vertices) {
                const glm::vec3 p(model * glm::vec4(v.position, 1.0f));
                reach.nearZ = std::min(reach.nearZ, p.z);
                reach.topY = std::max(reach.topY, p.y);
            }
    for (const GameObject* child : o.children()) addReach(*child, reach);
}

Reach reachOf(const GameObject& o) {
    Reach reach;
    addReach(o, reach);
    return reach;
}

float centreX(const GameObject& o) {
    return o.position().x;
}

// The bend the track's platforms are drawn with.
float trackBend(const LevelGenerator& level) {
    for (std::size_t i = 0; i < level.pieceCount(); ++i) {
        const LevelPiece& piece = level.piece(i);
        for (int c = 0; c < piece.cellCount(); ++c)
            for (int lane = 1; lane <= level.laneCount(); ++lane)
                if (const GameObject* p = piece.platform(c, lane))
                    if (const Renderer* r = p->getComponentInChildren<Renderer>()) return rendererBend(*r);
    }
    return 0;
}

// One run of one vehicle at one shape: every hazard passed, its reading time by band of speed.
void playRun(const Options& opt, std::uint64_t seed, int vehicle, const std::string& vehicleName, Shape shape,
             std::map<int, Worst>& bands, std::map<std::string, Worst>& kinds, Worst& overall, int& deaths) {
    Input::current().setScreenSize({static_cast<float>(shape.width), static_cast<float>(shape.height)});
    bench::AutopilotRun run(seed, vehicle);
    if (opt.bend)
        if (auto* bend = run.engine.scene().findComponent<GlobalCurvedShaderController>())
            bend->rotationValue = *opt.bend;
    const Camera* camera = run.engine.scene().findComponent<Camera>();
    if (!camera) return;
    reading::ReadingClock clock;
    const glm::ivec2 viewport(shape.width, shape.height);
    const LevelGenerator& level = *run.level;
    // The kinds the run scene made its templates from, in the generator's order.
    const HazardKinds hazardKinds = loadHazardKinds();
    const long frames = std::lround((opt.seconds > 0 ? opt.seconds : runCap) / frameTime);
    const LevelSpeed* levelSpeed = run.player->levelSpeed.get();
    double atTopSince = -1;
    double now = 0;
    bool spacePressed = false;
    for (long f = 0; f < frames && run.player->alive; ++f) {
        const float zBefore = run.player->gameObject().position().z;
        run.prepareFrame();
        Input& input = Input::current();
        if (spacePressed) {
            input.keyRelease(Key::Space);
            spacePressed = false;
        } else if (opt.boost && run.player->canBoost && run.player->OnTrack()) {
            input.keyPress(Key::Space);  // the keyboard's boost: fired again as soon as one ends
            spacePressed = true;
        }
        run.engine.frame(frameTime);
        const double before = now;
        now += frameTime;
        const float z = run.player->gameObject().position().z;
        const float speed = run.player->runner->followSpeed;
        if (opt.seconds <= 0 && levelSpeed && run.player->speed >= levelSpeed->runnerMaxSpeed) {
            if (atTopSince < 0) atTopSince = now;
            if (now - atTopSince >= topSpeedHold) break;
        }
        const EyeView eye = eyeView(*camera, viewport);
        const float bend = trackBend(level);
        const auto ground = [&](float x) {
            return [&level, x](float at) {
                const TrackCell* cell = level.cellAt(at);
                if (!cell) return false;
                int lane = 1;
                float best = std::numeric_limits<float>::infinity();
                for (int l = 1; l <= level.laneCount(); ++l)
                    if (const float d = std::abs(level.laneCenterX(l) - x); d < best) best = d, lane = l;
                return cell->has(cell->ground, lane);
            };
        };
        for (const Hazard& h : liveHazards(level, hazardKinds)) {
            const reading::ReadingClock::Key key{h.object, h.layout};
            const Reach reach = reachOf(*h.object);
            const float near = reach.nearZ;
            if (near <= zBefore) {
                clock.arrive(key, now);  // passed before it was followed (the run's first frame)
                continue;
            }
            if (near <= z) {
                // The vehicle flew over it, well out of its reach (off a ramp): nothing to read then.
                if (run.player->gameObject().position().y > reach.topY + overFlight) {
                    clock.arrive(key, now);
                    continue;
                }
                // It reached the vehicle within this frame: when, by the distance covered.
                const double at = before + frameTime * (near - zBefore) / std::max(z - zBefore, 1e-6f);
                const double seconds = clock.arrive(key, at);
                const int band = static_cast<int>(speed / speedBand);
                for (Worst* w : {&bands[band], &kinds[h.kind], &overall}) {
                    ++w->hazards;
                    if (seconds < w->seconds) *w = {seconds, h.kind, vehicleName, near, w->hazards};
                }
                continue;
            }
            bool readable = false;
            if (const auto span = reading::screenSpan(eye, *h.object)) {
                const float x = centreX(*h.object);
                const float crestY = reading::crest(eye, x, 0.0f, bend, eye.position.z, near, ground(x));
                readable = reading::seenHeight(*span, crestY) >= reading::readableHeight;
            }
            clock.see(key, readable, now);
        }
    }
    if (!run.player->alive) ++deaths;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        double number = 0;
        Shape shape;
        bool ok = true;
        if (arg == "--no-boost") {
            opt.boost = false;
            continue;
        }
        if (arg == "--assets" && value && std::filesystem::is_directory(value))
            kv::setAssetDir(value);
        else if (arg == "--shape" && value && parseShape(value, shape))
            opt.shapes.push_back(shape);
        else if (!value || !parseNumber(value, number))
            ok = false;
        else if (arg == "--seeds" && number >= 1 && number <= 1000 && number == std::floor(number))
            opt.seeds = static_cast<int>(number);
        else if (arg == "--vehicles" && number >= 1 && number <= 1000 && number == std::floor(number))
            opt.vehicles = static_cast<int>(number);
        else if (arg == "--seconds" && number > 0 && number <= 24 * 3600)
            opt.seconds = number;
        else if (arg == "--bend" && std::abs(number) < 1)
            opt.bend = static_cast<float>(number);
        else if (arg == "--require" && number >= 0)
            opt.require = number;
        else
            ok = false;
        if (!ok) {
            std::fprintf(
                stderr,
                "usage: korvela-reading-time [--seeds N] [--seconds S] [--vehicles N] [--shape WxH]... "
                "[--bend V] [--no-boost] [--require SECONDS] [--assets DIR]\n");
            return 2;
        }
        ++i;
    }
    loadGameVehicleData();  // the catalogue of the assets folder, as the game reads it at start-up
    if (opt.shapes.empty()) opt.shapes.assign(std::begin(defaultShapes), std::end(defaultShapes));
    kv::log::setStderrLevel(kv::LogLevel::Warning);

    const VehicleBaseStats& catalogue = gameVehicleData().baseStats;
    int vehicles = garageVehicleCount(catalogue);
    if (opt.vehicles > 0) vehicles = std::min(vehicles, opt.vehicles);

    std::vector<std::map<int, Worst>> bands(opt.shapes.size());
    std::vector<std::map<std::string, Worst>> kinds(opt.shapes.size());
    Worst overall;
    int deaths = 0, runs = 0;
    for (std::size_t s = 0; s < opt.shapes.size(); ++s)
        for (int v = 0; v < vehicles; ++v)
            for (int seed = 1; seed <= opt.seeds; ++seed) {
                std::fprintf(stderr, "\r%dx%d, vehicle %d of %d, seed %d ...   ", opt.shapes[s].width,
                             opt.shapes[s].height, v + 1, vehicles, seed);
                playRun(opt, static_cast<std::uint64_t>(seed), v, vehicleName(catalogue, v), opt.shapes[s],
                        bands[s], kinds[s], overall, deaths);
                ++runs;
            }
    std::fprintf(stderr, "\r%*s\r", 60, "");

    char length[64];
    if (opt.seconds > 0)
        std::snprintf(length, sizeof length, "of up to %.0f s", opt.seconds);
    else
        std::snprintf(length, sizeof length, "each until %.0f s at its top speed", topSpeedHold);
    std::printf("reading time: %d runs %s (%d vehicles, %d seeds, %s; the autopilot died in %d)\n", runs,
                length, vehicles, opt.seeds, opt.boost ? "boosting" : "no boost", deaths);
    std::printf(
        "a hazard reads from 40 px tall on 720 (the same share of every screen), above the crest\n\n");
    std::printf("speed (units/s)  shape        hazards  worst (s)  kind           vehicle        at z\n");
    bool below = false;
    for (std::size_t s = 0; s < opt.shapes.size(); ++s)
        for (const auto& [band, w] : bands[s]) {
            const bool low = opt.require && w.seconds < *opt.require;
            below = below || low;
            char shape[24];
            std::snprintf(shape, sizeof shape, "%dx%d", opt.shapes[s].width, opt.shapes[s].height);
            std::printf("%5.0f - %-5.0f    %-11s  %7ld  %9.2f  %-13s  %-13s  %6.0f%s\n", band * speedBand,
                        (band + 1) * speedBand, shape, w.hazards, w.seconds, w.kind, w.vehicle.c_str(), w.atZ,
                        low ? "  below" : "");
        }
    std::printf("\nworst by kind (seconds, over how many hazards):\n");
    for (std::size_t s = 0; s < opt.shapes.size(); ++s) {
        std::printf("%5dx%-5d", opt.shapes[s].width, opt.shapes[s].height);
        for (const auto& [kind, w] : kinds[s])
            std::printf("  %s %.2f (%ld)", kind.c_str(), w.seconds, w.hazards);
        std::printf("\n");
    }
    if (overall.hazards == 0) {
        std::printf("\nno hazard reached the vehicle\n");
        return opt.require ? 1 : 0;
    }
    std::printf("\noverall worst: %.2f s (%s, %s, at z %.0f) over %ld hazards\n", overall.seconds,
                overall.kind, overall.vehicle.c_str(), overall.atZ, overall.hazards);
    if (opt.require) {
        std::printf("required: %.2f s: %s\n", *opt.require,
                    below ? "some rows are below" : "every row meets it");
        if (below) return 1;
    }
    return 0;
}
