#pragma once
// Achievements: goals over the gem balance, the lifetime distance, the longest life and the boosts
// fired, authored in assets/data/achievements.json. The list screen shows one row per goal; a reached
// goal is claimed once, pays into the wallet and opens the double-reward offer. The only state of its
// own is one claimed flag per achievement, stored under the achievement's text.
#include <filesystem>
#include <string>
#include <vector>

#include "garage/cash.h"
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class Cash;

enum class achievementTask { gem = 0, duration = 1, dash = 2, distance = 3 };
enum class statusType { Progress = 0, Claim = 1, Done = 2 };

struct AchievementDefinition {
    achievementTask taskType = achievementTask::gem;
    // The stored figure of the progress, named as the kind: "gem", "duration", "dash", "distance".
    std::string playerPreffString;
    std::string task;  // the row's text and the key of the claimed flag
    float totalProgress = 0;
    int reward = 0;
    kv::rewardType rewardType = kv::rewardType::gem;

    float currentProgress() const;
    int achievementStatus() const;
    void setAchievementStatus(int value) const;
};

struct AchievementDefinitionHolder {
    std::vector<AchievementDefinition> achievementDefinitions;
};

inline constexpr const char* ACHIEVEMENTS_ASSET = "data/achievements.json";

// The definitions of `file`; on any problem one warning naming the file and the field, and the
// built-in definitions.
AchievementDefinitionHolder loadAchievements(const std::filesystem::path& file);
AchievementDefinitionHolder loadAchievements();
const AchievementDefinitionHolder& builtInAchievements();

// One row of the list.
class AchievementsUI : public ComponentOf<AchievementsUI> {
public:
    Ref<Cash> cash;
    Ref<Image> _icon;
    std::string iconSprites[4];  // pictures by achievementTask
    Ref<Image> _claimIcon;
    std::string claimIconSprites[2];  // [0] a gem reward, [1] a key (gear) reward
    Ref<TextLabel> _task;
    Ref<TextLabel> _progress;
    Ref<Slider> slider;
    Ref<Image> claimButton;  // the claim button's background; its Button is `claimControl`
    Ref<Button> claimControl;
    Ref<TextLabel> claimButtonText;
    Ref<GameObject> twoXReward;
    int reward = 0;
    rewardType rewardType_ = rewardType::gem;
    statusType shownStatus = statusType::Progress;  // the state last shown

    std::string task() const { return _task ? _task->text : std::string(); }
    void setTask(const std::string& v) {
        if (_task) _task->text = v;
    }
    void setTaskType(int value);
    rewardType Rewardtype() const { return rewardType_; }
    void setRewardtype(int value);
    void setStatus(statusType s);
    int achievementStatus() const;
    void setAchievementStatus(int value);

    void LoadAchievement(const std::string& task, achievementTask taskType, float sliderValue,
                         float sliderMaxValue, int reward, rewardType rewardtype);
    void CheckAchievementStatus();
    void Claim();
    void Reward();
};

// The list screen: rebuilds its rows from the definitions each time it opens.
class AchievementManager : public ComponentOf<AchievementManager> {
public:
    Ref<GameObject> AchievementTemplate;
    AchievementDefinitionHolder achievementHolder;
    std::vector<Ref<GameObject>> tempDataToBeDeleted;

    void GetAchievementData();
    void ClearTemp();
    void PopulateUI(AchievementsUI& achievementsUI, const std::string& task, achievementTask taskType,
                    float sliderValue, float sliderMaxValue, int reward, rewardType rewardtype);
};

// The shortest plain decimal form of a progress figure: 1500 for 1500.0, 2.5 for 2.5, 100000 for
// 1e5 (never an exponent).
std::string shortNumber(float value);

}  // namespace kv
