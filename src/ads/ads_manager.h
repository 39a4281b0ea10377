#pragma once
// The single contact with the advertising service. Until the service is wired in, showing an
// interstitial is recorded in the log only.
#include "platform/core/scene_object.h"

namespace kv {

class AdsManager : public ComponentOf<AdsManager> {
public:
    // Shows one interstitial advertisement and returns at once.
    void ShowNonRewardedAd();
    int interstitialsShown = 0;
};

}  // namespace kv
