#include "rewards/rewards_fields.h"

#include "platform/core/component_fields.h"
#include "rewards/achievements.h"
#include "rewards/daily_spin.h"
#include "rewards/wheel_manager.h"
#include "rewards/wheel_screen.h"

namespace kv {
namespace {

// A fixed list of pictures (a row's icons by task): a file names each of them, no more and no fewer,
// because the row picks them by index.
template <std::size_t N>
ComponentField pictureList(std::string name, std::string (AchievementsUI::*member)[N]) {
    ComponentField f;
    f.name = std::move(name);
    f.type = "list<string>[" + std::to_string(N) + "]";
    f.read = [member](Component& c, const nlohmann::json& v, FieldRefs& refs, std::string& why) {
        std::vector<std::string> list;
        if (!FieldCodec<std::vector<std::string>>::read(v, list, {}, refs, why)) return false;
        if (list.size() != N)
            return why = "must name " + std::to_string(N) + " pictures (found " +
                         std::to_string(list.size()) + ")",
                   false;
        for (std::size_t i = 0; i < N; ++i) (static_cast<AchievementsUI&>(c).*member)[i] = list[i];
        return true;
    };
    f.write = [member](const Component& c) {
        const auto& list = static_cast<const AchievementsUI&>(c).*member;
        return nlohmann::json(std::vector<std::string>(std::begin(list), std::end(list)));
    };
    return f;
}

}  // namespace

void registerRewardsFields() {
    // The wheel's prizes, spin times and curves come from the wheel's data file, not from a scene file.
    fieldsOf<WheelManager>("WheelManager").field("rewardEffectTemplate", &WheelManager::rewardEffectTemplate);
    fieldsOf<WheelScreen>("WheelScreen")
        .field("screen", &WheelScreen::screen)
        .field("wheel", &WheelScreen::wheel)
        .field("collectControl", &WheelScreen::collectControl)
        .field("prizeText", &WheelScreen::prizeText)
        .field("closeControl", &WheelScreen::closeControl);
    fieldsOf<DailySpinActivator>("DailySpinActivator")
        .field("objectToActivate", &DailySpinActivator::objectToActivate)
        .field("stopWatch", &DailySpinActivator::stopWatch)
        .field("buttonStopWatch", &DailySpinActivator::buttonStopWatch)
        .field("wheel", &DailySpinActivator::wheel);
    fieldsOf<BasicNotification>("BasicNotification");
    // The wheel it asks about is the menu's, found when the question is made.
    fieldsOf<ReminderQuestion>("ReminderQuestion").field("panel", &ReminderQuestion::panel);
    fieldsOf<AchievementsUI>("AchievementsUI")
        .field("_icon", &AchievementsUI::_icon)
        .custom(pictureList("iconSprites", &AchievementsUI::iconSprites))
        .field("_claimIcon", &AchievementsUI::_claimIcon)
        .custom(pictureList("claimIconSprites", &AchievementsUI::claimIconSprites))
        .field("_task", &AchievementsUI::_task)
        .field("_progress", &AchievementsUI::_progress)
        .field("slider", &AchievementsUI::slider)
        .field("claimButton", &AchievementsUI::claimButton)
        .field("claimControl", &AchievementsUI::claimControl)
        .field("claimButtonText", &AchievementsUI::claimButtonText)
        .field("twoXReward", &AchievementsUI::twoXReward);
    fieldsOf<AchievementManager>("AchievementManager")
        .field("AchievementTemplate", &AchievementManager::AchievementTemplate);
}

}  // namespace kv
