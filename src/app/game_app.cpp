#include "app/game_app.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/command_line.h"
#include "app/session.h"
#include "app/state_dump.h"
#include "app/verify_run.h"
#include "build_info.h"
#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "menus/controls_menu.h"
#include "online/run_upload.h"
#include "platform/adservice/ad_service.h"
#include "platform/backend/backend.h"
#include "platform/backend/device_id.h"
#include "platform/clock/clock.h"
#include "platform/core/assets.h"
#include "platform/core/component_fields.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_file.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/input/run_tape.h"
#include "platform/net/web_request.h"
#include "platform/notify/notify.h"
#include "platform/store/setting.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "platform/window/sdl_library.h"
#include "rewards/wheel_manager.h"
#include "scenes/scene_fields.h"
#include "scenes/scenes.h"

namespace kv {
namespace {

bool writeDump(const Options& o, Session& session) {
    nlohmann::json dump = dumpState(session.engine);
    if (!session.snapshots.empty()) dump["snapshots"] = std::move(session.snapshots);
    if (o.dumpObjects && session.engine.hasScene()) dump["objects"] = describeObjects(session.engine.scene());
    // A stored key or text that is not UTF-8 (a damaged or hand-edited store) is written with
    // U+FFFD in its place, so the dump is still JSON and the rest of it is still written.
    const std::string text = dump.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (*o.dumpState == "-") {
        std::cout << text << std::flush;
        return true;
    }
    std::ofstream out(*o.dumpState, std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "korvela: cannot write the state dump to " << *o.dumpState << "\n";
        return false;
    }
    return true;
}

// KORVELA_LOG_LEVEL=debug brings back the lines a bug hunt may want and a bug report does not.
void applyLogLevelFromEnvironment() {
    const char* name = std::getenv("KORVELA_LOG_LEVEL");
    if (!name || !*name) return;
    if (const auto level = log::parseLevel(name))
        log::setLevel(*level);
    else
        log::warning("KORVELA_LOG_LEVEL is not one of debug, info, warning, error: logging at info");
}

// The back-end: the command line's address, else the stored one, else a server on this machine.
void configureOnline(const Options& o) {
    static constexpr StringSetting serverSetting{"serverUrl", ""};
    BackendSettings online;
    if (!o.server.empty())
        online.baseUrl = o.server;
    else if (const std::string stored = serverSetting.get(); !stored.empty())
        online.baseUrl = stored;
    backend().configure(online);
    setDeviceIdOverride(o.deviceId);

    // House advertisements come from the same server.
    static constexpr StringSetting adsGameIdSetting{"adsGameId", ""};
    AdServiceSettings ads;
    ads.baseUrl = online.baseUrl;
    if (!o.adsGameId.empty())
        ads.gameId = o.adsGameId;
    else if (const std::string stored = adsGameIdSetting.get(); !stored.empty())
        ads.gameId = stored;
    ads.openLinks = !o.headless;
    advertisement().configure(ads);
}

// The wheel's weights put to the test on the menu scene's own wheel, in a store of its own: the
// player's data is not touched.
int simulateWheel(const Options& o) {
    installSettings(SettingsStore::inMemory());
    Random::seedAll(o.seed.value_or(0));
    setAssetDir(o.assets);
    Engine engine;
    registerGameScenes(engine);
    engine.loadScene(menuSceneIndex);
    WheelManager* wheel = engine.scene().findComponent<WheelManager>();
    if (!wheel) {
        std::cerr << "korvela: the menu scene has no reward wheel\n";
        return 1;
    }
    std::cout << wheel->SimulateTheWheel(*o.simulateWheel) << std::flush;
    engine.unloadScene();
    return 0;
}

// The scene files a designer changed, checked against the field registry without starting the game.
int checkScenes(const Options& o) {
    setAssetDir(o.assets);
    registerSceneFields();
    const std::filesystem::path folder = assetPath("scenes");
    const std::vector<std::string> problems = checkSceneFolder(folder, sceneFileNeeds());
    for (const std::string& p : problems) std::cout << p << "\n";
    if (problems.empty()) std::cout << "the scene files in " << folder.string() << " have no problems\n";
    std::cout << std::flush;
    return problems.empty() ? 0 : 1;
}

}  // namespace

int runGame(const std::vector<std::string>& args) {
    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.error.empty()) {
        // The error and where the options are listed: the whole list after every mistake buried the
        // one line that says what was wrong.
        std::cerr << "korvela: " << parsed.error << "\n"
                  << "korvela --help lists the options\n";
        return 2;
    }
    Options o = parsed.options;
    if (o.help) {
        std::cout << usageText();
        return 0;
    }
    if (o.version) {
        std::cout << "korvela " KORVELA_VERSION "\n";
        return 0;
    }
    if (o.simulateWheel) return simulateWheel(o);
    if (o.checkScenes) return checkScenes(o);
    if (o.describeComponents) {
        registerSceneFields();
        std::cout << describeComponentClasses().dump(2) << "\n" << std::flush;
        return 0;
    }
    if (o.verifyRun) return verifyRun(o, std::cin, std::cout);
    // Every way out of here waits for the HTTP library's loading to end first, if it started.
    struct PreloadEnd {
        PreloadEnd() = default;
        PreloadEnd(const PreloadEnd&) = delete;
        PreloadEnd& operator=(const PreloadEnd&) = delete;
        ~PreloadEnd() { WebClient::finishPreload(); }
    } preloadEnd;

    std::optional<ScriptParseResult> scriptText;
    if (!o.script.empty()) {
        ScriptParseResult r = readInputScript(o.script);
        if (!r.error.empty()) {
            std::cerr << "korvela: " << o.script.string() << ": " << r.error << "\n";
            return 2;
        }
        // A recording says what it was made with; the command line still has the last word.
        if (!o.seed && r.seed) o.seed = r.seed;
        if (!o.sceneSet && r.scene) o.scene = *r.scene;
        if (!o.frames && r.frames) o.frames = r.frames;
        if (!o.clock && r.clock) o.clock = r.clock;
        scriptText = std::move(r);
    }

    std::error_code ec;
    if (!o.assets.empty() && !std::filesystem::is_directory(o.assets, ec)) {
        std::cerr << "korvela: --assets: " << o.assets.string() << " is not a folder\n";
        return 2;
    }
    const GameFolders folders = gameFolders(o.dataDir);
    const std::filesystem::path& dataDir = folders.data;
    std::filesystem::create_directories(dataDir, ec);
    if (!std::filesystem::is_directory(dataDir)) {
        std::cerr << "korvela: cannot use the data folder " << dataDir.string() << "\n";
        return 1;
    }
    if (!log::openFile(folders.state / "korvela.log"))
        log::warning("cannot open the log file in " + folders.state.string());
    setAssetDir(o.assets);
    // The session's first line: what a bug report's reader needs before anything else.
    log::info("korvela " KORVELA_VERSION " session: data folder " + dataDir.string() + ", log folder " +
              folders.state.string() + ", cache folder " + folders.cache.string() + ", assets " +
              assetDir().string());
    applyLogLevelFromEnvironment();
    installSettings(SettingsStore::open(dataDir / "settings.db"));
    checkStoredBalances();
    if (o.fullscreen) fullscreenSetting.set(*o.fullscreen ? 1 : 0);
    // The back-end login goes out with the first frame: its HTTP and crypto libraries load on a thread
    // of their own meanwhile. That starts once the store has started its threads (no thread can start
    // while another loads libraries) and a window's SDL is loaded (two loads take turns).
    if (!o.headless) openSdlLibraries();
    WebClient::preload(prepareDeviceIdentifier);
    // After the log file is open, so a bad asset is reported where a bug report finds it.
    loadGameVehicleData();
    loadKeyBindings();
    configureOnline(o);

    const std::uint64_t seed =
        o.seed ? *o.seed
               : (o.headless ? 0
                             : static_cast<std::uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffffff));
    Random::seedAll(seed);
    // Only a desktop session posts and schedules; headless runs keep the reminder in the store.
    NotifierConfig notify;
    notify.desktop = !o.headless;
    notify.picturesDir = assetPath("pictures");
    installNotifier(std::make_unique<Notifier>(notify));
    // Headless, the clock moves with the frames, from --clock or from now. A recording starts its
    // clock on a whole second and writes it down, so its replay reads the same times; its clock
    // moves by the frame times it writes, too: real time, less the start-up before the first frame,
    // which a loaded machine stretched past a second and a replay never sees.
    const bool framesDriveTheClock = o.headless || !o.record.empty();
    if (!o.clock && framesDriveTheClock) o.clock = formatUtc(gameClock().utcNow());
    if (o.clock) {
        const UtcTime start = *parseUtc(*o.clock);
        installGameClock(framesDriveTheClock ? GameClock::frameDriven(start) : GameClock::startingAt(start));
    }

    Session session(o, folders);
    registerGameScenes(session.engine);
    if (!session.engine.hasSceneIndex(o.scene)) {
        std::cerr << "korvela: " << (o.sceneSet ? "--scene " : o.script.string() + ": scene ") << o.scene
                  << " is not a scene of the game (0 menu, 1 run)\n";
        return 2;
    }
    if (scriptText) {
        session.script.emplace(std::move(scriptText->script));
        session.screen = scriptText->screen;
    }
    Input& input = Input::current();
    input.reset();
    if (session.screen) input.setScreenSize(*session.screen);
    if (!o.record.empty() && !session.recorder.start(o.record, input, seed, o.scene)) {
        std::cerr << "korvela: " << session.recorder.error() << "\n";
        return 1;
    }

    Button::clickObserver = [&session](Button& b) {
        session.recorder.click(b.gameObject().name);
        runTape().click(b.gameObject().name);
    };
    // Each run is recorded from the moment its scene starts to load, for its post.
    session.engine.sceneLoadingHook = [](int index) {
        if (index == runSceneIndex)
            beginRunRecording();
        else
            runTape().stop();
    };
    int code = 0;
    if (o.headless) {
        session.engine.loadScene(o.scene);
        runHeadless(session);
    } else {
        code = runWindow(session);
    }
    // A reminder still being scheduled reaches the store (and the dump); no systemd call outlives the game.
    notifier().finish();
    if (code != 0) return code;
    Button::clickObserver = nullptr;
    if (!session.recorder.stop()) {
        // What was recorded would not replay: it is not left under the recording's name.
        std::cerr << "korvela: " << session.recorder.error() << "\n";
        code = 1;
    }
    if (o.dumpState && !writeDump(o, session)) code = 1;
    settings().flush();
    // Closed before the log file, so what the store could not save reaches the log a bug report reads.
    installSettings(nullptr);
    log::closeFile();
    return code;
}

}  // namespace kv
