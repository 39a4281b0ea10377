#include "menus/tutorial.h"

#include "platform/core/engine.h"
#include "platform/store/settings_store.h"

namespace kv {
namespace {
void showCanvas(const Ref<GameObject>& canvas, bool visible) {
    if (GameObject* o = canvas.get()) o->setActive(visible);
}
}  // namespace

void Tutorial::start() {
    // The flag's key is the scene's name, so each scene's tutorial is finished on its own.
    const bool done = settings().getInt(scene().name(), 0) != 0;
    showCanvas(tutorialCanvas, !done);
    setTimeScale(done ? 1.0f : slowTimeScale);
}

void Tutorial::TotorialComplete() {
    showCanvas(tutorialCanvas, false);
    settings().setInt(scene().name(), 1);
    setTimeScale(1.0f);
}

}  // namespace kv
