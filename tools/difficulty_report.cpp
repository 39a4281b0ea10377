// How hard the run is: plays the real run scene headless over many seeds and prints, minute by
// minute of play, the track's hazards per 100 m and the inputs a perfect player needs per minute (and
// how many of them are drops under an overhead bar), then how long a run lasts with no input at all.
//
//   korvela-difficulty [--seeds N] [--minutes M] [--assets DIR]
//
// --assets reads the data assets (the track's tuning, data/track.json) from DIR, as the game's option
// does, so a changed tuning is measured before it ships.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "support/autopilot.h"

namespace {

constexpr float frameTime = 1.0f / 60;

struct Band {
    double metres = 0;  // world units driven in this minute
    long hazards = 0;   // hazards passed: laser gates, low beams, gaps (each lane counted), overhead bars
    long inputs = 0;
    long drops = 0;  // of the inputs, drops under an overhead bar
    int runs = 0;    // seeds that played the whole minute
};

bool parseCount(const char* text, int& out) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end && out > 0;
}

// The hazards of the track's cells whose middle lies in [from, to), lane by lane.
long hazardsBetween(const kv::LevelGenerator& level, const std::vector<kv::HazardKind>& kinds, float from,
                    float to) {
    using kv::HazardBehaviour;
    long n = 0;
    const float cell = level.cellLength();
    const float first =
        std::ceil((from - level.trackStart - 0.5f * cell) / cell) * cell + level.trackStart + 0.5f * cell;
    for (float z = first; z < to; z += cell)
        if (const kv::TrackCell* c = level.cellAt(z))
            n += std::popcount(lanesWith(*c, kinds, HazardBehaviour::Gate) |
                               lanesWith(*c, kinds, HazardBehaviour::Beam)) +
                 std::popcount(c->gapAhead) + (lanesWith(*c, kinds, HazardBehaviour::Bar) ? 1 : 0);
    return n;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

}  // namespace

int main(int argc, char** argv) {
    int seeds = 20, minutes = 6;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--assets" && i + 1 < argc && std::filesystem::is_directory(argv[i + 1])) {
            kv::setAssetDir(argv[++i]);
            continue;
        }
        int* target = arg == "--seeds" ? &seeds : arg == "--minutes" ? &minutes : nullptr;
        if (!target || i + 1 >= argc || !parseCount(argv[i + 1], *target)) {
            std::fprintf(stderr,
                         "usage: korvela-difficulty [--seeds N] [--minutes M] [--assets DIR]  (N, M whole "
                         "numbers > 0, "
                         "DIR a folder holding data/)\n");
            return 2;
        }
        ++i;
    }
    kv::log::setStderrLevel(kv::LogLevel::Warning);

    std::vector<Band> bands(static_cast<std::size_t>(minutes));
    int pilotDeaths = 0;
    const long framesPerMinute = 60 * 60;
    for (int seed = 1; seed <= seeds; ++seed) {
        kv::bench::AutopilotRun run(static_cast<std::uint64_t>(seed));
        std::fprintf(stderr, "\rseed %d of %d: perfect player ...", seed, seeds);
        for (int m = 0; m < minutes && run.player->alive; ++m) {
            const float z0 = run.player->gameObject().position().z;
            const long inputs0 = run.swipes;
            const long drops0 = run.drops;
            long hazards = 0;
            float counted = z0;  // hazards are counted as the vehicle passes them, while their piece lives
            for (long f = 0; f < framesPerMinute && run.player->alive; ++f) {
                run.frame(frameTime);
                const float z = run.player->gameObject().position().z;
                hazards += hazardsBetween(*run.level, run.kinds(), counted, z);
                counted = z;
            }
            if (!run.player->alive) {
                ++pilotDeaths;
                std::fprintf(stderr, "\nseed %d: the perfect player died in minute %d at z %.0f\n", seed,
                             m + 1, run.player->gameObject().position().z);
                break;
            }
            const float z1 = run.player->gameObject().position().z;
            Band& b = bands[static_cast<std::size_t>(m)];
            b.metres += z1 - z0;
            b.hazards += hazards;
            b.inputs += run.swipes - inputs0;
            b.drops += run.drops - drops0;
            ++b.runs;
        }
    }

    std::vector<double> idle;
    for (int seed = 1; seed <= seeds; ++seed) {
        std::fprintf(stderr, "\rseed %d of %d: no input ...      ", seed, seeds);
        kv::bench::AutopilotRun run(static_cast<std::uint64_t>(seed));
        long f = 0;
        const long limit = framesPerMinute * minutes;
        while (run.player->alive && f < limit) {
            run.idleFrame(frameTime);
            ++f;
        }
        idle.push_back(static_cast<double>(f) * frameTime);
    }
    std::fprintf(stderr, "\r%*s\r", 40, "");

    std::printf("difficulty over %d seeds, %d minutes of play each (perfect player: %d deaths)\n\n", seeds,
                minutes, pilotDeaths);
    std::printf("minute  metres/run  hazards per 100 m  inputs per minute  of them drops\n");
    for (std::size_t m = 0; m < bands.size(); ++m) {
        const Band& b = bands[m];
        if (b.runs == 0) continue;
        std::printf("%4zu    %8.0f    %10.1f         %10.1f         %6.1f\n", m + 1, b.metres / b.runs,
                    b.metres > 0 ? 100.0 * static_cast<double>(b.hazards) / b.metres : 0.0,
                    static_cast<double>(b.inputs) / b.runs, static_cast<double>(b.drops) / b.runs);
    }
    std::printf(
        "\nno input: survives median %.1f s, shortest %.1f s, longest %.1f s (goal: median under 20 s)\n",
        median(idle), *std::min_element(idle.begin(), idle.end()),
        *std::max_element(idle.begin(), idle.end()));
    if (bands.size() >= 5 && bands[0].runs > 0 && bands[4].runs > 0 && bands[0].inputs > 0) {
        const double first = static_cast<double>(bands[0].inputs) / bands[0].runs;
        const double fifth = static_cast<double>(bands[4].inputs) / bands[4].runs;
        std::printf("inputs per minute in minute 5 against minute 1: %.2fx (goal: at least 3x)\n",
                    fifth / first);
    }
    return 0;
}
