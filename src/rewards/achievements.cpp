#include "rewards/achievements.h"

#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "ads/double_reward.h"
#include "garage/cash.h"
#include "platform/core/assets.h"
#include "platform/core/json_asset.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/store/settings_store.h"

namespace kv {
namespace {

using nlohmann::json;

// Carries the reason a definition was refused from the parsing helpers up to loadAchievements,
// which puts the file name before the text and falls back to the built-in list.
struct AssetError {
    std::string text;
};

// The index in names is cast straight to the enum, so the names must stay in the order of
// achievementTask: "dash" at index 2 becomes the value 2. A value that is not a string equals none
// of them and ends in the throw.
achievementTask taskNamed(const json& v, const std::string& at) {
    static const char* names[] = {"gem", "duration", "dash", "distance"};
    for (int i = 0; i < 4; ++i)
        if (v == names[i]) return static_cast<achievementTask>(i);
    throw AssetError{"field \"" + at + ".taskType\" must be \"gem\", \"duration\", \"dash\" or \"distance\""};
}

rewardType rewardNamed(const json& v, const std::string& at) {
    if (v == "key") return rewardType::key;
    if (v == "gem") return rewardType::gem;
    throw AssetError{"field \"" + at + ".rewardType\" must be \"key\" (gears) or \"gem\""};
}

// Builds one definition or throws at the first bad field. The at prefix locates the entry, so a
// bad reward in the third one is reported as "achievementDefinitions[2].reward".
AchievementDefinition definitionFrom(const json& d, const std::string& at) {
    if (!d.is_object()) throw AssetError{"field \"" + at + "\" must be an object"};
    // Returns a reference into d, not a copy, so the results are valid only as long as d is.
    auto need = [&](const char* name) -> const json& {
        auto it = d.find(name);
        if (it == d.end()) throw AssetError{"field \"" + at + "." + name + "\" is missing"};
        return *it;
    };
    AchievementDefinition a;
    a.taskType = taskNamed(need("taskType"), at);
    const json& key = need("playerPreffString");
    const json& task = need("task");
    if (!key.is_string()) throw AssetError{"field \"" + at + ".playerPreffString\" must be a text"};
    if (!task.is_string() || task.get<std::string>().empty())
        throw AssetError{"field \"" + at + ".task\" must be a text that is not empty"};
    a.playerPreffString = key.get<std::string>();
    a.task = task.get<std::string>();
    const json& goal = need("totalProgress");
    // The range is checked as a double, before the value is narrowed to float.
    if (!goal.is_number() || goal.get<double>() < 0 || goal.get<double>() > 1e9)
        throw AssetError{"field \"" + at + ".totalProgress\" must be a number from 0 to 1000000000"};
    a.totalProgress = goal.get<float>();
    const json& reward = need("reward");
    // A number written with a fraction, even 20.0, is not an integer to the JSON library and is
    // refused. The range check on long long comes before the narrowing to int.
    if (!reward.is_number_integer() || reward.get<long long>() < 0 || reward.get<long long>() > 1000000)
        throw AssetError{"field \"" + at + ".reward\" must be a whole number from 0 to 1000000"};
    a.reward = reward.get<int>();
    a.rewardType = rewardNamed(need("rewardType"), at);
    return a;
}

}  // namespace

std::string shortNumber(float value) {
    // Fixed notation: a goal of 100000 reads 100000, never 1e+05. Every float up to the largest goal
    // fits (1000000000 is ten digits).
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

float AchievementDefinition::currentProgress() const {
    // Each kind reads the one stored figure that measures it, named as the kind is: the gem balance,
    // the lifetime distance, the longest life in seconds and the boosts fired (the last two counted by
    // the run). Any other key reads 0.
    static constexpr const char* keys[] = {"gem", "duration", "dash", "distance"};
    const char* key = keys[static_cast<int>(taskType)];
    if (playerPreffString != key) return 0.0f;
    return static_cast<float>(settings().getInt(key, 0));
}

// 1 means claimed; a task not in the store reads as 0. As the task text is the key, rewording a
// task makes it unclaimed again, and two definitions with the same text share one claim.
int AchievementDefinition::achievementStatus() const {
    return settings().getInt(task, 0);
}

void AchievementDefinition::setAchievementStatus(int value) const {
    settings().setInt(task, value);
}

const AchievementDefinitionHolder& builtInAchievements() {
    static const AchievementDefinitionHolder holder = [] {
        AchievementDefinitionHolder h;
        using T = achievementTask;
        using R = rewardType;
        h.achievementDefinitions = {
            {T::gem, "gem", "Hold 100 gems", 100, 20, R::key},
            {T::distance, "distance", "Drive 1000 m in all", 1000, 50, R::gem},
            {T::gem, "gem", "Hold 500 gems", 500, 50, R::key},
            {T::distance, "distance", "Drive 5000 m in all", 5000, 150, R::gem},
            {T::gem, "gem", "Hold 1500 gems", 1500, 100, R::key},
            {T::distance, "distance", "Drive 20000 m in all", 20000, 400, R::gem},
            {T::gem, "gem", "Hold 5000 gems", 5000, 250, R::key},
            {T::distance, "distance", "Drive 100000 m in all", 100000, 1000, R::gem},
            {T::duration, "duration", "Stay alive for 5 minutes", 300, 100, R::gem},
            {T::dash, "dash", "Boost 50 times", 50, 50, R::key},
        };
        return h;
    }();
    return holder;
}

AchievementDefinitionHolder loadAchievements(const std::filesystem::path& file) {
    const std::string fallback = "the built-in achievements are used";
    const AssetReport report(file);
    const std::optional<json> root = readJsonObject(file, report, fallback);
    if (!root) return builtInAchievements();
    try {
        if (!root->contains("achievementDefinitions") || !(*root)["achievementDefinitions"].is_array())
            throw AssetError{"field \"achievementDefinitions\" must be a list"};
        AchievementDefinitionHolder h;
        const json& list = (*root)["achievementDefinitions"];
        for (std::size_t i = 0; i < list.size(); ++i)
            h.achievementDefinitions.push_back(
                definitionFrom(list[i], "achievementDefinitions[" + std::to_string(i) + "]"));
        return h;
    } catch (const AssetError& e) {
        report.problem(e.text + "; " + fallback);
        return builtInAchievements();
    }
}

AchievementDefinitionHolder loadAchievements() {
    return loadAchievements(assetPath(ACHIEVEMENTS_ASSET));
}

// ---------------------------------------------------------------- a row

void AchievementsUI::setTaskType(int value) {
    if (value < 0 || value > 3 || !_icon) return;
    _icon->picture = iconSprites[value];
}

// Sprite 0 belongs to gem and sprite 1 to key. Another value leaves both the picture and
// rewardType_ as they were.
void AchievementsUI::setRewardtype(int value) {
    if (value == static_cast<int>(rewardType::gem)) {
        if (_claimIcon) _claimIcon->picture = claimIconSprites[0];
        rewardType_ = rewardType::gem;
    } else if (value == static_cast<int>(rewardType::key)) {
        if (_claimIcon) _claimIcon->picture = claimIconSprites[1];
        rewardType_ = rewardType::key;
    }
}

// The label uses reward, so that must be set before. With a reward of 20 it reads "x20" in Claim
// and Progress, in white and black respectively, and "DONE" once claimed.
void AchievementsUI::setStatus(statusType s) {
    shownStatus = s;
    if (claimButton) claimButton->setEnabled(s != statusType::Done);
    if (claimButtonText) {
        claimButtonText->color = s == statusType::Claim ? glm::vec4(1, 1, 1, 1) : glm::vec4(0, 0, 0, 1);
        claimButtonText->text = "x";  // the format "x{0}"
        claimButtonText->text += std::to_string(reward);
        if (s == statusType::Done) claimButtonText->text = "DONE";
    }
    // This only switches the control off; nothing here switches it on again, so a claimable row
    // depends on the state it was cloned with.
    if (claimControl && s != statusType::Claim) claimControl->interactable = false;
}

int AchievementsUI::achievementStatus() const {
    return settings().getInt(task(), 0);
}

void AchievementsUI::setAchievementStatus(int value) {
    settings().setInt(task(), value);
}

// The order matters: the task must be set before the status lookup that uses it as key, and the
// slider and reward before CheckAchievementStatus, which compares the one and prints the other.
void AchievementsUI::LoadAchievement(const std::string& task, achievementTask taskType, float sliderValue,
                                     float sliderMaxValue, int reward_, rewardType rewardtype) {
    setTask(task);
    setTaskType(static_cast<int>(taskType));
    if (slider) {
        slider->setRange(slider->minValue(), sliderMaxValue);
        slider->setValue(sliderValue);
    }
    if (_progress) _progress->text = shortNumber(sliderValue) + "/" + shortNumber(sliderMaxValue);
    reward = reward_;
    setRewardtype(static_cast<int>(rewardtype));
    CheckAchievementStatus();
}

// A stored claim wins over the slider. Otherwise the slider decides: 60 of 100 is Progress, 100 of
// 100 is Claim. The test for Claim is equality, so a value above the maximum would match neither
// branch and leave the status alone, as does a row without a slider.
void AchievementsUI::CheckAchievementStatus() {
    if (achievementStatus() == 1) {
        if (CanvasGroup* group = getComponent<CanvasGroup>()) group->alpha = 0.5f;
        setStatus(statusType::Done);
    } else if (slider && slider->value() == slider->maxValue()) {
        setStatus(statusType::Claim);
    } else if (slider && slider->value() < slider->maxValue()) {
        setStatus(statusType::Progress);
    }
}

void AchievementsUI::Claim() {
    // Once, and only for a reached goal: a second press in the frame of the first (a click and a key
    // together) finds the row done.
    if (shownStatus != statusType::Claim || achievementStatus() == 1) return;
    setAchievementStatus(1);
    Reward();
    CheckAchievementStatus();
}

// The type key is paid as gears. The doubling offer is optional: if its panel exists it is shown
// and told the same type and amount that were just paid.
void AchievementsUI::Reward() {
    if (cash) {
        if (rewardType_ == rewardType::gem)
            cash->Addgem(reward);
        else
            cash->Addgear(reward);
    }
    if (GameObject* panel = twoXReward.get()) {
        panel->setActive(true);
        if (DoubleReward* offer = panel->getComponent<DoubleReward>()) {
            offer->rewardType_ = rewardType_;
            offer->setOldReward(reward);
        }
    }
}

// ---------------------------------------------------------------- the list

void AchievementManager::ClearTemp() {
    // Out of the list at once (it goes at the end of the frame), so the new rows take its place now.
    for (Ref<GameObject>& row : tempDataToBeDeleted)
        if (GameObject* o = row.get()) {
            o->setActive(false);
            o->setParent(nullptr, false);
            scene().destroy(*o);
        }
    // Dropping the references keeps the next call from handling the same rows again.
    tempDataToBeDeleted.clear();
}

// Rebuilds the list from scratch, so it can be called repeatedly without doubling rows. Without a
// template the old rows are still removed and the list stays empty. Progress is read once per row
// here, so a row shows the value from the time it was built.
void AchievementManager::GetAchievementData() {
    ClearTemp();
    GameObject* templateRow = AchievementTemplate.get();
    if (!templateRow) return;
    int index = 0;
    for (const AchievementDefinition& d : achievementHolder.achievementDefinitions) {
        // The clone goes under the template's own parent and is activated explicitly, so the
        // template itself may stay inactive.
        GameObject& row = scene().instantiate(*templateRow, templateRow->parent());
        tempDataToBeDeleted.emplace_back(&row);
        row.setActive(true);
        AchievementsUI* ui = row.getComponent<AchievementsUI>();
        // Such a row stays in the list but takes no index, so the numbers in the Claim names count
        // only rows that have the component, starting with "Claim0".
        if (!ui) continue;
        // Scripts and tests press a row's claim by its place in the list.
        if (ui->claimControl) ui->claimControl->gameObject().name = "Claim" + std::to_string(index);
        ++index;
        PopulateUI(*ui, d.task, d.taskType, d.currentProgress(), d.totalProgress, d.reward, d.rewardType);
    }
}

void AchievementManager::PopulateUI(AchievementsUI& achievementsUI, const std::string& task,
                                    achievementTask taskType, float sliderValue, float sliderMaxValue,
                                    int reward, rewardType rewardtype) {
    achievementsUI.LoadAchievement(task, taskType, sliderValue, sliderMaxValue, reward, rewardtype);
}

}  // namespace kv
