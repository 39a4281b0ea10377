/*
 * Settles the personal best and fills the end panel's labels when the panel is enabled, and lowers
 * a canvas group's alpha frame by frame after Begin.
 */
#include "run/run_result.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "run/level_speed.h"
#include "run/main_player.h"

namespace kv {

void RunResult::onEnable() {
    if (distance) {
        const int metres = distance->metres();
        const int best = bestDistance.get();
        newBest = metres > best;
        if (newBest) bestDistance.set(metres);
        if (bestText) {
            bestText->text = newBest ? "NEW BEST!" : "BEST " + std::to_string(best) + "m";
            bestText->color =
                newBest ? glm::vec4(1.0f, 0.8f, 0.2f, 1.0f) : glm::vec4(0.85f, 0.9f, 1.0f, 1.0f);
        }
    }
    if (runGemsText && mainPlayer) runGemsText->text = "+" + std::to_string(mainPlayer->runGems) + " GEMS";
}

void CanvasFade::update() {
    if (!running_ || !group) return;
    // Scaling by 1 - minAlpha makes a fade from alpha 1 last duration: at 0.35, half of it removes
    // 0.325. Zero duration ends at once.
    const float step = duration > 0 ? deltaTime() / duration : 1.0f;
    group->alpha = std::max(minAlpha, group->alpha - step * (1.0f - minAlpha));
}

}  // namespace kv
