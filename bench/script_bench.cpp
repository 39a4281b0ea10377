// What an input script costs to load: parse speed and the heap the parsed script holds per byte of
// its text, for a recorded session (a frame time and a touch position every frame) and for a
// script of the shortest lines that play longest (swipes). The game loads scripts up to 64 MB, so
// the heap per byte bounds what a replay costs before its first frame.
//
//   bench_script_bench [google benchmark flags]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "platform/input/input_script.h"

namespace {

using kv::parseInputScript;

constexpr std::size_t scriptBytes = 8u << 20;

std::string recordingText() {
    std::string text = "seed 1\nscene 1\nscreen 1280 720\n";
    char line[96];
    for (long frame = 0; text.size() < scriptBytes; ++frame) {
        std::snprintf(line, sizeof line, "at %ld frametime 0.0166666675\nat %ld touch move 0.%06ld 0.%06ld\n",
                      frame, frame, (frame * 7919) % 1000000, (frame * 104729) % 1000000);
        text += line;
    }
    return text;
}

std::string swipeText() {
    std::string text;
    for (long frame = 0; text.size() < scriptBytes; frame += 7)
        text += "at " + std::to_string(frame) + " swipe up\n";
    return text;
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

void parse(benchmark::State& state, const std::string& text) {
    double heapPerByte = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto parsed = parseInputScript(text);
        heapPerByte = static_cast<double>(heapInUse() - before) / static_cast<double>(text.size());
        benchmark::DoNotOptimize(parsed);
        if (!parsed.error.empty()) state.SkipWithError(parsed.error.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["heap_per_script_byte"] = heapPerByte;
}

void BM_ParseRecording(benchmark::State& state) {
    static const std::string text = recordingText();
    parse(state, text);
}
BENCHMARK(BM_ParseRecording)->Unit(benchmark::kMillisecond);

void BM_ParseSwipes(benchmark::State& state) {
    static const std::string text = swipeText();
    parse(state, text);
}
BENCHMARK(BM_ParseSwipes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
