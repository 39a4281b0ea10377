#pragma once
// After a crash: the revive offer with its countdown, and the ways out of it (a revive for gems, or
// the end screen and back to the menu).
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class AdsManager;
class Cash;
class MainPlayer;
class Revive;

class ReviveUI : public ComponentOf<ReviveUI> {
public:
    Ref<Button> adsButton;
    Ref<Button> gemsButton;
    Ref<TextLabel> gemsCount;
    int requiredGemsForRevive = 0;
    int respawnCount = 0;
    Ref<Image> reviveCounterImage;
    Ref<Revive> revive;
    Ref<GameObject> leaderboardUI;

    // Each time the screen is shown, one offer.
    void onEnable() override { CheckGems(); }
    void CheckGems();
    void update() override;
    // "NO THANKS": the countdown ends now, as if it had run out.
    void SkipRevive();

private:
    void EndOffer();
};

class Revive : public ComponentOf<Revive> {
public:
    Ref<MainPlayer> mainPlayer;
    Ref<ReviveUI> reviveUI;
    Ref<Cash> cash;
    Ref<AdsManager> adsManager;

    void RevivePlayer();
    void OpenMainMenu();
    void ShowInGameAd();
    void OpenScene();
};

}  // namespace kv
