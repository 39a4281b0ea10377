#include "app/game_app.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <chrono>

#include "app/command_line.h"
#include "app/state_dump.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "scenes/scenes.h"

namespace kv {
namespace {

constexpr float headlessFrameTime = 1.0f / 60.0f;

// Presses and releases the active button whose object has this name.
bool clickButtonNamed(Engine& engine, const std::string& name) {
    if (!engine.hasScene()) return false;
    for (Button* b : engine.scene().findComponents<Button>(false)) {
        if (b->gameObject().name != name) continue;
        if (!b->click()) log::info("click " + name + ": the button does not answer now");
        return true;
    }
    return false;
}

bool writeDump(const Options& o, Engine& engine) {
    const std::string text = dumpState(engine).dump(2) + "\n";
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

}  // namespace

int runGame(const std::vector<std::string>& args) {
    const ParseResult parsed = parseCommandLine(args);
    if (!parsed.error.empty()) {
        std::cerr << "korvela: " << parsed.error << "\n" << usageText();
        return 2;
    }
    const Options& o = parsed.options;
    if (o.help) {
        std::cout << usageText();
        return 0;
    }

    std::optional<InputScript> script;
    if (!o.script.empty()) {
        std::ifstream in(o.script);
        if (!in) {
            std::cerr << "korvela: cannot read the input script " << o.script.string() << "\n";
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        ScriptParseResult r = parseInputScript(text.str());
        if (!r.error.empty()) {
            std::cerr << "korvela: " << o.script.string() << " " << r.error << "\n";
            return 2;
        }
        script.emplace(std::move(r.events));
    }

    const std::filesystem::path dataDir = o.dataDir.empty() ? defaultDataDir() : o.dataDir;
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (!std::filesystem::is_directory(dataDir)) {
        std::cerr << "korvela: cannot use the data folder " << dataDir.string() << "\n";
        return 1;
    }
    if (!log::openFile(dataDir / "korvela.log"))
        log::warning("cannot open the log file in " + dataDir.string());
    installSettings(SettingsStore::open(dataDir / "settings.db"));

    const std::uint64_t seed =
        o.seed ? *o.seed
               : (o.headless ? 0
                             : static_cast<std::uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
    Random::seedAll(seed);

    Engine engine;
    registerGameScenes(engine);
    if (!engine.hasSceneIndex(o.scene)) {
        std::cerr << "korvela: --scene " << o.scene << " is not a scene of the game (0 menu, 1 run)\n";
        return 2;
    }

    if (!o.headless) {
        std::cerr << "korvela: this build has no window yet; run it with --headless\n";
        return 1;
    }

    Input& input = Input::current();
    input.reset();
    engine.loadScene(o.scene);
    auto click = [&](const std::string& name) { return clickButtonNamed(engine, name); };
    for (std::int64_t frame = 0; !o.frames || frame < *o.frames; ++frame) {
        input.beginFrame(engine.time().unscaledTime);
        if (script) script->apply(frame, input, click);
        engine.frame(headlessFrameTime);
    }

    int code = 0;
    if (o.dumpState && !writeDump(o, engine)) code = 1;
    settings().flush();
    log::closeFile();
    return code;
}

}  // namespace kv
