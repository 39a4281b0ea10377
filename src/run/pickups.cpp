#include "run/pickups.h"

#include <algorithm>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/physics/physics.h"
#include "run/level_speed.h"
#include "run/main_player.h"

namespace kv {

Routine Collectable::MoveTo(Ref<GameObject> target) {
    float elapsed = 0;
    const glm::vec3 startScale = gameObject().localScale();
    const glm::vec3 targetScale(0.0f);
    while (elapsed < 1) {
        GameObject& gem = gameObject();
        if (target)
            gem.setPosition(glm::mix(gem.position(), target->position(), std::clamp(elapsed, 0.0f, 1.0f)));
        gem.setLocalScale(glm::mix(startScale, targetScale, std::clamp(elapsed * 2, 0.0f, 1.0f)));
        elapsed += deltaTime() * speed;
        co_await nextFrame();
    }
    gameObject().setActive(false);
}

void Booster::onTriggerEnter(Collider& other) {
    GameObject& o = other.gameObject();
    if (!o.compareTag("MainPlayer")) return;
    if (MainPlayer* player = o.getComponent<MainPlayer>()) player->JumpStunt();
}

void Props::onEnable() {
    // The scene's one distance counter: looked up again only if the one found before has gone, since
    // a scene-wide search for every recycled piece would cost more than the rest of its frame.
    if (!distance) distance = scene().findComponent<Distance>();
    if (!distance || distance->distanceCovered <= 200) return;
    const int r = Random::gameplay().range(0, 20);
    auto show = [&](std::size_t i) {
        if (i < props.size() && props[i]) props[i]->setActive(true);
    };
    if (r >= 5 && r <= 15)
        show(static_cast<std::size_t>(Random::gameplay().range(1, 3)));
    else if (r <= 4)
        log::info("Not spawning Prop: " + std::to_string(r));
    else
        show(0);
}

}  // namespace kv
