#include "run/revive.h"

#include <cstdint>

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "platform/core/engine.h"
#include "run/main_player.h"

namespace kv {

void ReviveUI::CheckGems() {
    if (reviveCounterImage) reviveCounterImage->setFillAmount(1.0f);
    respawnCount += 1;
    requiredGemsForRevive = respawnCount * 50;
    if (gemsCount) gemsCount->text = std::to_string(requiredGemsForRevive);
    if (gemsButton) gemsButton->interactable = gemBalance.get() >= requiredGemsForRevive;
}

void ReviveUI::update() {
    if (!reviveCounterImage) return;
    reviveCounterImage->setFillAmount(reviveCounterImage->fillAmount() - deltaTime() / 5);
    if (reviveCounterImage->fillAmount() <= 0) EndOffer();
}

void ReviveUI::SkipRevive() {
    if (reviveCounterImage) reviveCounterImage->setFillAmount(0.0f);
    EndOffer();
}

void ReviveUI::EndOffer() {
    // A revive whose exit animation is still closing the screen goes on: the run is not over.
    MainPlayer* player = revive ? revive->mainPlayer.get() : nullptr;
    const bool revived = player && player->alive;
    if (leaderboardUI && !revived) {
        if (player) player->runOver = true;
        leaderboardUI->setActive(true);
    }
    gameObject().setActive(false);
}

void Revive::RevivePlayer() {
    // The gems pay for a revive that happens: a press while the vehicle is already back (the screen
    // still closing) costs nothing.
    if (!mainPlayer || mainPlayer->alive || mainPlayer->runOver) return;
    mainPlayer->Revive();
    const int price = reviveUI ? reviveUI->requiredGemsForRevive : 0;
    if (cash) cash->setGem(movedBalance(cash->gem(), -static_cast<std::int64_t>(price)));
}

void Revive::OpenMainMenu() {
    ShowInGameAd();
    invoke([this] { OpenScene(); }, 1.0f);
}

void Revive::ShowInGameAd() {
    if (inGameInterstitialShown.get() != 0) return;
    if (adsManager) adsManager->ShowNonRewardedAd();
    inGameInterstitialShown.set(1);
}

void Revive::OpenScene() {
    Engine::current().loadScene(0);
}

}  // namespace kv
