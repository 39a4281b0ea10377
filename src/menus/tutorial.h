#pragma once
// A scene's tutorial overlay: shown, with time slowed to a fifth, until the player finishes it once;
// from then on never again for a scene of that name.
#include "platform/core/scene_object.h"

namespace kv {

class Tutorial : public ComponentOf<Tutorial> {
public:
    static constexpr float slowTimeScale = 0.2f;

    Ref<GameObject> tutorialCanvas;

    void start() override;
    // Bound to the overlay's finishing control.
    void TotorialComplete();
    bool shown() const { return tutorialCanvas && tutorialCanvas->activeInHierarchy(); }
};

}  // namespace kv
