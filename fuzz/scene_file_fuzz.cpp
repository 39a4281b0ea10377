// A scene file holding anything: the reader reports every problem and makes nothing, or makes the
// file's objects; it never crashes, and its check and its loading agree on whether a file is usable.
#include "fuzz_support.h"
#include "platform/adservice/ad_service.h"
#include "platform/backend/backend.h"
#include "platform/core/engine.h"
#include "platform/core/scene_file.h"
#include "platform/store/settings_store.h"
#include "scenes/scene_fields.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// The scene folder the inputs are read in: a plain prefab, and one that places itself.
const std::filesystem::path& sceneFolder() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = kv::fuzz::scratchDir() / "scenes";
        std::filesystem::create_directories(d / "prefabs");
        std::ofstream(d / "prefabs" / "card.json")
            << R"({"name": "Card", "components": [{"type": "Image", "picture": "panel"}],
                  "children": [{"name": "Label", "components": [{"type": "TextLabel", "text": "x"}]}]})";
        std::ofstream(d / "prefabs" / "loop.json") << R"({"name": "Loop", "children": [{"prefab": "loop"}]})";
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzz::quietLog();
    // Components of any kind may wake: a store of their own, and services that reach nobody.
    static const bool registered = [] {
        kv::registerSceneFields();
        kv::installSettings(kv::SettingsStore::inMemory());
        kv::backend().configure({"http://127.0.0.1:1"});
        kv::advertisement().configure({"http://127.0.0.1:1"});
        return true;
    }();
    (void)registered;
    const std::filesystem::path file = sceneFolder() / "input.json";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const bool clean = kv::checkSceneFile(file).empty();
    kv::Engine engine;
    bool made = false;
    engine.registerScene(0, "Fuzz",
                         [&](kv::Scene& s) { made = kv::loadSceneFile(s, file, "none").has_value(); });
    engine.loadScene(0);
    check(made == clean);
    check(made || engine.scene().objects().empty());
    engine.frame(1.0f / 60.0f);
    engine.unloadScene();
    return 0;
}
