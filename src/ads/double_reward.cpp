#include "ads/double_reward.h"

#include <charconv>
#include <cstdint>

#include "ads/ads_manager.h"
#include "platform/core/engine.h"

namespace kv {

int DoubleReward::oldReward() const {
    if (!_oldReward) return 0;
    const std::string& t = _oldReward->text;
    int value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size() ? value : 0;
}

void DoubleReward::setOldReward(int value) {
    if (_oldReward) _oldReward->text = std::to_string(value);
    // A 32-bit doubling, as a shift: the offer's labels wrap where the wallet would.
    setNewReward(static_cast<int>(static_cast<std::uint32_t>(value) << 1));
}

void DoubleReward::setNewReward(int value) {
    if (_newReward) _newReward->text = std::to_string(value);
}

void DoubleReward::onEnable() {
    if (reviveCounterImage) reviveCounterImage->setFillAmount(1.0f);
}

void DoubleReward::update() {
    if (!reviveCounterImage) return;
    // Real seconds: an advertisement stands the game's time still, and a ring in game time would
    // wait behind it for as long as the player kept watching.
    reviveCounterImage->setFillAmount(reviveCounterImage->fillAmount() -
                                      Engine::current().time().unscaledDeltaTime / 5);
    if (reviveCounterImage->fillAmount() <= 0) gameObject().setActive(false);
}

void DoubleReward::ShowDoubleRewardAd() {
    AdsManager* ads = adsManager.get();
    if (!ads) return;
    // Only the reward's own currency is pending, so the advertisement pays it once more in kind.
    ads->gemAmount = rewardType_ == rewardType::gem ? oldReward() : 0;
    ads->gearAmount = rewardType_ == rewardType::key ? oldReward() : 0;
    ads->ShowRewardedAd();
    // The offer is one advertisement: once its advertisement is on screen the panel goes, so the
    // reward is paid once more and only once. A show that failed leaves the offer up (the ring runs
    // on) and the amount pending, as the ads manager keeps it for the next advertisement.
    if (advertisement().showing() == AdsManager::REWARDED_VIDEO_PLACEMENT) gameObject().setActive(false);
}

}  // namespace kv
