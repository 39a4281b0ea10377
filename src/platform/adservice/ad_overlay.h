#pragma once
// Private to the advertising client: the scene objects that show an advertisement over the game,
// and the banner.
#include <functional>

#include <glm/glm.hpp>

#include "platform/adservice/ad_service.h"
#include "platform/core/scene.h"
#include "platform/ui/controls.h"

namespace kv {

// Keeps the overlay in step with the advertisement: progress in real time (the game behind it
// stands still), the skip control once skipping is allowed, the close control at the end.
class AdOverlay : public ComponentOf<AdOverlay> {
public:
    Ref<Slider> progress;
    Ref<TextLabel> countdown;
    Ref<TextLabel> title;
    Ref<GameObject> skipButton;
    Ref<GameObject> closeButton;

    void update() override;
    // Fits the overlay to the screen's shape: the title between the corner controls on a wide screen,
    // under them on a tall one (a long title would run under them), the progress bar across the width.
    void fitToScreen();
    void onDestroy() override;
    // Shows the controls for `elapsed` seconds watched.
    void refresh(float elapsed);
};

// "AdOverlay": the creative over the whole screen, its title, progress bar, "AdSkipButton" and
// "AdCloseButton"; created last, so it is drawn over everything and takes the presses.
GameObject& buildAdOverlay(Scene& scene, const AdCreative& creative);
// "AdBanner": the banner's picture at `anchor` of the screen; a press on it calls `onClick`.
GameObject& buildBanner(Scene& scene, const AdCreative& creative, glm::vec2 anchor,
                        std::function<void()> onClick);

}  // namespace kv
