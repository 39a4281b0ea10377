// A frame with an advertisement on screen against a plain menu frame, side by side in one run:
// the game's frame alone, and (under a display) the window's whole frame at 1280x720 with the
// creative's picture drawn over the menu. A real korvela-server serves the advertisement.
//   xvfb-run -a -s "-screen 0 1280x720x24" ./bench_ads_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ads/ads_manager.h"
#include "platform/adservice/ad_service.h"
#include "platform/backend/backend.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/input.h"
#include "platform/net/web_request.h"
#include "platform/store/settings_store.h"
#include "scenes/scenes.h"
#include "support/frame_times.h"
#include "support/summary.h"
#include "support/window_frame.h"

namespace {

// Passed to the engine as the step of every frame, so the scene advances by the same simulated
// time however long a frame really takes.
constexpr float frameTime = 1.0f / 60;
// At 1/60 s a step, 600 frames are 10 simulated seconds, well inside the campaign's 120, so the
// advertisement is not meant to run out while it is measured.
constexpr int measuredFrames = 600;
using Clock = std::chrono::steady_clock;

using kv::bench::median;
using kv::bench::millisecondsSince;

// korvela-server beside this program on a free loopback port, with one long advertisement.
class Server {
public:
    // Writes the configuration, starts the server as a child process and reads the first line of
    // its output to learn the port. When a step fails, url stays empty, which is what main tests.
    Server() {
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("korvela-ads-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child that reads it is started.
        std::ofstream(folder / "ads.json") << R"({"games": ["4471903"],
            "placements": {"Banner_Android": {"kind": "banner"}, "Interstitial_Android": {"kind": "interstitial"},
                           "Rewarded_Android": {"kind": "rewarded"}},
            "campaigns": [{"id": "long", "title": "Vedo roz Uvevi - yours for three ads", "picture": "rickshaw",
                           "link": "https://korvela.example/", "seconds": 120, "skipAfter": 120,
                           "placements": ["Interstitial_Android", "Rewarded_Android", "Banner_Android"]}]})";
        // Resolving this program's own path finds the server next to it whatever the working
        // directory is.
        const std::string binary =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "korvela-server";
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            const std::string data = (folder / "data").string(), config = (folder / "ads.json").string();
            execl(binary.c_str(), binary.c_str(), "--listen", "127.0.0.1:0", "--data-dir", data.c_str(),
                  "--ads-config", config.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and the unflushed stdio
            // buffers that the child inherited from the parent.
            _exit(127);
        }
        // The parent must drop its copy of the write end. Otherwise a child that dies without
        // printing would never give end of file, and the read below would block for good.
        close(out[1]);
        std::string line;
        // Reading blocks until the server has printed a whole line, so the constructor waits for
        // start-up without polling or sleeping.
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        const std::size_t colon = line.rfind(':');
        if (line.find("listening") != std::string::npos && colon != std::string::npos)
            url = "http://127.0.0.1:" + line.substr(colon + 1);
    }
    ~Server() {
        // The guard matters because pid is -1 when nothing was started, and kill with -1 signals
        // every process the user may signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Waiting for the child to end comes before the folder is removed, since the server's
            // data directory lies inside it.
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    pid_t pid = -1;
    std::string url;
};

// The menu scene with fresh in-memory settings, connected to the server at url. The constructor
// sets up settings, input, back-end and advertising before it loads the scene, so the scene's
// first frames already find them configured.
struct Menu {
    kv::Engine engine;
    explicit Menu(const std::string& url) {
        kv::installSettings(kv::SettingsStore::inMemory());
        kv::settings().setInt("FirstTime", 1);
        kv::Input::current().reset();
        kv::backend().configure({url});
        kv::advertisement().reset();
        kv::AdServiceSettings ads;
        ads.baseUrl = url;
        kv::advertisement().configure(ads);
        kv::registerGameScenes(engine);
        engine.loadScene(kv::menuSceneIndex);
        // Half a simulated second of frames, so the work of loading the scene stays out of the
        // measurement.
        frames(30);
    }
    ~Menu() {
        engine.unloadScene();
        kv::advertisement().reset();
        kv::webClient().poll();
    }
    // One whole game frame, web requests included: the callers time this method, so the polling
    // and the waiting count in their figures.
    void frame() {
        kv::webClient().poll();
        kv::Input::current().beginFrame(engine.time().unscaledTime);
        engine.frame(frameTime);
        kv::webClient().waitForAll();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Needs the loaded menu scene, since the component it looks up there is used without a test.
    // Five frames pass before it reports whether an advertisement is up.
    bool showAd() {
        engine.scene().findComponent<kv::AdsManager>()->ShowRewardedAd();
        frames(5);
        return kv::advertisement().showing().has_value();
    }
};

// Points at main's local Server, set before the benchmarks run; that object outlives them because
// main returns only after the run.
Server* server = nullptr;
// The window figures start at -1 to mean not measured, and the summary prints them only when both
// are 0 or more.
double plainMs = 0, adMs = 0, plainWindowMs = -1, adWindowMs = -1;

// The scene and the advertisement are set up before the loop, so only frames are timed. If the
// advertisement does not show, result keeps its starting value. The median keeps a few slow frames
// from moving the figure.
void measure(benchmark::State& state, bool withAd, double& result) {
    Menu m(server->url);
    if (withAd && !m.showAd()) {
        state.SkipWithError("the advertisement did not show");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        m.frame();
        ms.push_back(millisecondsSince(start));
    }
    result = median(ms);
    state.counters["median_ms"] = result;
}

void BM_MenuFrame(benchmark::State& state) {
    measure(state, false, plainMs);
}
void BM_MenuFrameWithAd(benchmark::State& state) {
    measure(state, true, adMs);
}
BENCHMARK(BM_MenuFrame)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuFrameWithAd)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

// The window is created before the menu, so on return the scene is torn down first, while the
// window still exists.
void windowFrames(benchmark::State& state, bool withAd, double& result) {
    kv::bench::WindowFrame w;
    if (!w.ok()) {
        state.SkipWithError(("no window to draw in: " + w.error).c_str());
        return;
    }
    Menu m(server->url);
    if (withAd && !m.showAd()) {
        state.SkipWithError("the advertisement did not show");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        m.frame();
        // As the window loop does: the scene is not drawn under an advertisement that covers it.
        w.draw(m.engine.scene(), !kv::advertisement().coversScreen());
        ms.push_back(millisecondsSince(start));
    }
    result = median(ms);
    state.counters["median_ms"] = result;
}

void BM_MenuWindowFrame(benchmark::State& state) {
    windowFrames(state, false, plainWindowMs);
}
void BM_MenuWindowFrameWithAd(benchmark::State& state) {
    windowFrames(state, true, adWindowMs);
}

}  // namespace

int main(int argc, char** argv) {
    kv::log::setStderrLevel(kv::LogLevel::Warning);
    Server s;
    if (s.url.empty()) {
        std::fprintf(stderr, "korvela-server did not start beside this program\n");
        return 1;
    }
    server = &s;
    // Registered at run time rather than with the macro, because whether they can run depends on
    // the environment. Half of 600 gives 300 frames for each.
    if (std::getenv("DISPLAY")) {
        benchmark::RegisterBenchmark("BM_MenuWindowFrame", BM_MenuWindowFrame)
            ->Iterations(measuredFrames / 2)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_MenuWindowFrameWithAd", BM_MenuWindowFrameWithAd)
            ->Iterations(measuredFrames / 2)
            ->Unit(benchmark::kMillisecond);
    } else {
        std::printf("the window frames are skipped: no display (DISPLAY is unset)\n");
    }
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times&) {
        std::printf("\nadvertising, medians:\n");
        std::printf("  plain menu frame             %8.4f ms\n", plainMs);
        std::printf("  menu frame, ad on screen     %8.4f ms   %6.2fx a plain frame\n", adMs,
                    plainMs > 0 ? adMs / plainMs : 0.0);
        if (plainWindowMs >= 0 && adWindowMs >= 0) {
            std::printf("  plain menu window frame      %8.4f ms\n", plainWindowMs);
            std::printf("  window frame, ad on screen   %8.4f ms   %6.2fx a plain window frame\n", adWindowMs,
                        plainWindowMs > 0 ? adWindowMs / plainWindowMs : 0.0);
        }
    });
}
