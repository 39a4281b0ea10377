#pragma once
// The offer after an achievement's claim: the reward just paid and twice it, a ring of five real
// seconds, and a button that asks for a rewarded advertisement whose end pays the reward once more,
// in the reward's own currency. The offer closes as its advertisement starts: one claim, one double.
#include "garage/cash.h"
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class AdsManager;

class DoubleReward : public ComponentOf<DoubleReward> {
public:
    Ref<TextLabel> _oldReward;
    Ref<TextLabel> _newReward;
    Ref<AdsManager> adsManager;
    Ref<Image> reviveCounterImage;
    // The currency of the reward on offer, written by the row before the amount.
    rewardType rewardType_ = rewardType::gem;

    // `oldReward`: written as decimal text, and read back from it (the label is its only store).
    int oldReward() const;
    void setOldReward(int value);
    void setNewReward(int value);

    void onEnable() override;
    void update() override;
    void ShowDoubleRewardAd();
};

}  // namespace kv
