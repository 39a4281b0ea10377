#include "ads/ads_fields.h"

#include "ads/double_reward.h"
#include "platform/core/component_fields.h"

namespace kv {

void registerAdsFields() {
    // The offer finds the scene's ads manager in code: that is a service of the scene, not of a file.
    fieldsOf<DoubleReward>("DoubleReward")
        .field("_oldReward", &DoubleReward::_oldReward)
        .field("_newReward", &DoubleReward::_newReward)
        .field("reviveCounterImage", &DoubleReward::reviveCounterImage);
}

}  // namespace kv
