/*
 * Picks a prize by weight, turns the disc to it, then pays it and shows an enlarged clone of the
 * winning section. The pick is stored in winningItem before anything moves, so the animation only
 * acts out a result that is already fixed. The spin and the pop-up are routines that advance once
 * per frame, and the spin ends by raising onReward, through which the paying step is reached.
 * Claiming removes the clone, puts the disc back at its start angle and raises the counter that
 * LimitWheel reads, so the claim has to come first.
 */
#include "rewards/wheel_manager.h"

#include <charconv>

#include "garage/cash.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene.h"

namespace kv {
namespace {

// 45 as "45", 22.5 as "22.5": the shortest text that reads back as the same float.
std::string shortest(float value) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the string is built from the two pointers.
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

}  // namespace

std::string_view itemTypeName(ITEM_TYPES type) {
    switch (type) {
        case ITEM_TYPES::None:
            return "None";
        case ITEM_TYPES::Gem:
            return "Gem";
        case ITEM_TYPES::Gear:
            return "Gear";
        case ITEM_TYPES::Vehicle:
            return "Vehicle";
    }
    // Reached only by a value outside the enumerators, such as a number cast to the type.
    return "None";
}

// Gives one full turn per second plus the section's own angle, less the span the disc starts back
// by. With 6 sections, 3 seconds clockwise and a section at 90, that is 1080 + 90 - 60 = 1110;
// AnimateSpin goes from -60 to -60 - 1110 = -1170, which is -90 on the circle and brings the
// section to 0. sectionCount must not be 0.
float landingAngle(int spinSeconds, SPIN_DIRECTION direction, float sectionAngle, int sectionCount) {
    const int span = 360 / sectionCount;
    const int half = span / 2;
    const float turn = direction == SPIN_DIRECTION::Clockwise ? 360.0f : -360.0f;
    // For an odd span this takes off span - 1, not span: the section lands a degree short of 0.
    return static_cast<float>(spinSeconds) * turn + sectionAngle - static_cast<float>(2 * half);
}

int WheelManager::sectionSpan() const {
    // Whole degrees: 7 sections give 51, leaving 3 degrees of the circle over. The empty case
    // avoids a division by zero.
    return wheelItems.empty() ? 0 : 360 / static_cast<int>(wheelItems.size());
}

void WheelManager::start() {
    cash = scene().findComponent<Cash>();
}

// Draws a point on the summed weights and subtracts each weight until nothing is left. With
// weights 10, 30 and 60, a draw of 35 goes to 25, then to -5, so the second section wins. An empty
// wheel leaves winningItem as it was.
void WheelManager::PickWinningItem(WheelResults* wheelResults) {
    float total = 0;
    for (const WheelItem& item : wheelItems) total += item.dropChance;
    float r = Random::wheel().range(0.0f, total);
    if (wheelItems.empty()) return;
    std::size_t winner = wheelItems.size() - 1;
    for (std::size_t i = 0; i < wheelItems.size(); ++i) {
        r -= wheelItems[i].dropChance;
        // A draw on a boundary goes to the earlier section; one left above 0 by rounding, to the last.
        if (r <= 0) {
            winner = i;
            break;
        }
    }
    winningItem = winner;
    if (wheelResults) wheelResults->itemsWon.push_back(winner);
}

// busy() is not consulted here, so holding back a second spin is up to the caller.
void WheelManager::SpinTheWheel() {
    if (wheelItems.empty()) {
        log::warning("The wheel has no sections to spin");
        return;
    }
    PickWinningItem(nullptr);
    // Whole seconds matter: landingAngle adds a full turn for each, so the duration does not shift
    // the resting place. The default limits 3 and 4 give 3.
    const int seconds = Random::wheel().range(minSpinTime, maxSpinTime);
    startRoutine(AnimateSpin(static_cast<float>(seconds), *winningItem));
}

AnimationCurve WheelManager::CreateSampleAnimation() {
    return AnimationCurve::easeInOut(0.0f, 0.0f, 1.0f, 1.0f);
}

Routine WheelManager::AnimateSpin(float spinTime, std::size_t item) {
    // This reference is used only before the first co_await; keep it so, as wheelItems may change
    // while the routine is suspended.
    const WheelItem& won = wheelItems.at(item);
    const float z = won.itemObject ? won.itemObject->localEulerAngles().z : 0.0f;
    log::info("Winning item: " + std::string(itemTypeName(won.itemType)) + won.prefix +
              std::to_string(won.itemValue) + won.affix + "\nTarget angle: " + shortest(z));
    if (spinCurves.empty()) {
        log::warning("No spin animation curves defined! Creating and using an example curve...");
        spinCurves.push_back(CreateSampleAnimation());
    }
    const int count = static_cast<int>(spinCurves.size());
    // A copy: the list may be changed while the disc turns.
    const AnimationCurve randomSpinCurve =
        spinCurves[static_cast<std::size_t>(Random::wheel().range(0, count))];
    float spinTimer = 0;
    const Ref<GameObject> childToSpin = disc();
    const auto startAngle = static_cast<float>(-sectionSpan());
    const float landing =
        landingAngle(static_cast<int>(spinTime), spinDirection, z, static_cast<int>(wheelItems.size()));

    // The count drops when the routine's body is left, so spinning() still holds through the
    // one-second wait and while the onReward listeners run.
    ++spinsRunning_;
    struct Running {
        int& count;
        ~Running() { --count; }  // also when the routine is stopped with its component
    } running{spinsRunning_};
    while (spinTimer < spinTime) {
        if (childToSpin)
            childToSpin->setLocalEulerAngles(
                {0.0f, 0.0f, startAngle - landing * randomSpinCurve.evaluate(spinTimer / spinTime)});
        spinTimer += deltaTime();
        co_await endOfFrame();
    }
    co_await waitSeconds(1.0f);
    onReward.invoke();
}

void WheelManager::StartReward() {
    if (!winningItem || *winningItem >= wheelItems.size()) {
        log::warning("No prize to show: the wheel has not picked one");
        return;
    }
    // An earlier pop-up must not go on animating beside the new one.
    rewardRoutine_.stop();
    rewardRoutine_ = startRoutine(AnimateReward(*winningItem));
    // Payment happens in this call, whatever becomes of the animation. winningItem is not cleared,
    // so a further call would pay again.
    const WheelItem& won = wheelItems[*winningItem];
    switch (won.itemType) {
        case ITEM_TYPES::Gem:
            if (cash) cash->Addgem(won.itemValue);
            break;
        case ITEM_TYPES::Gear:
            if (cash) cash->Addgear(won.itemValue);
            break;
        case ITEM_TYPES::Vehicle:
            // The garage stores the marker and shows the vehicle owned at once if it is on show.
            grantVehicle(wheelPrizeVehicleName);
            break;
        case ITEM_TYPES::None:
            break;
    }
}

Routine WheelManager::AnimateReward(std::size_t item) {
    float animationTimer = 0;
    const float animationTime = 1;
    GameObject& wheel = gameObject();
    // Hiding comes before cloning, because the clone becomes a child of this same object and would
    // be hidden too.
    for (GameObject* child : wheel.children()) child->setActive(false);
    const WheelItem& won = wheelItems.at(item);
    if (!won.itemObject) {
        log::warning("The winning section has no object to show");
        co_return;
    }
    GameObject& display = scene().instantiate(*won.itemObject, &wheel);
    // The section's place and angle on the disc mean nothing here, so the clone is centred and set
    // upright.
    display.setLocalPosition(glm::vec3(0.0f));
    display.setLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    display.setLocalScale(glm::vec3(1.0f));
    rewardDisplay = display;
    const Ref<GameObject> rewardSprite = display.child(0);
    // Read once, before the loop, so that each frame works from the resting pose and not from the
    // previous frame's result.
    const glm::vec3 startPosition = rewardSprite ? rewardSprite->localPosition() : glm::vec3(0.0f);
    const glm::vec3 startScale = rewardSprite ? rewardSprite->localScale() : glm::vec3(1.0f);
    if (!rewardCurve) {
        log::info("Creating an example curve to use for the reward...");
        rewardCurve = CreateSampleAnimation();
    }
    if (!rewardScaleCurve) {
        log::info("Creating an example curve to use for the reward scale...");
        rewardScaleCurve = CreateSampleAnimation();
    }
    while (animationTimer < animationTime && prizeShown()) {
        const float u = animationTimer / animationTime;
        if (rewardSprite) {
            // With a resting height of 2, a scale of 1, rewardScale 2 and both curves at 0.5, the
            // picture is at height 1 and scale 2.
            rewardSprite->setLocalPosition({0.0f, startPosition.y * rewardCurve->evaluate(u), 0.0f});
            rewardSprite->setLocalScale(startScale + rewardScale * rewardScaleCurve->evaluate(u));
        }
        animationTimer += deltaTime();
        co_await endOfFrame();
    }
    if (rewardEffectTemplate && prizeShown()) scene().instantiate(*rewardEffectTemplate, rewardDisplay.get());
    co_await nextFrame();
}

void WheelManager::ClaimReward() {
    // Stopped first, so the pop-up routine does not run on after its clone is removed.
    rewardRoutine_.stop();
    ResetRotation();
    // Gone from now on, not only at the end of the frame: the next control bound to the claim may
    // show the disc again in this very press.
    if (prizeShown()) scene().destroy(*rewardDisplay);
    rewardDisplay.reset();
    ++timesAllowed_;
}

void WheelManager::ResetRotation() {
    // The same angle AnimateSpin starts from, so the next spin begins without a jump.
    if (GameObject* d = disc()) d->setLocalEulerAngles({0.0f, 0.0f, static_cast<float>(-sectionSpan())});
}

void WheelManager::LimitWheel() {
    if (timesAllowed_ <= 1) return;
    GameObject* parent = gameObject().parent();
    // The screen is two levels above the wheel; if either level is absent, nothing is closed.
    if (GameObject* screen = parent ? parent->parent() : nullptr) screen->setActive(false);
}

std::string WheelManager::SimulateTheWheel(int numberOfSpins) {
    WheelResults results;
    // These are real picks: they advance the wheel's random sequence and overwrite winningItem.
    for (int i = 0; i < numberOfSpins; ++i) PickWinningItem(&results);
    // Wins of None get no line but count in the total, so the lines may add up to less than it.
    for (ITEM_TYPES type : {ITEM_TYPES::Gem, ITEM_TYPES::Gear, ITEM_TYPES::Vehicle}) {
        std::size_t found = 0;
        for (std::size_t won : results.itemsWon) found += wheelItems[won].itemType == type;
        results.output +=
            "Found " + std::string(itemTypeName(type)) + " " + std::to_string(found) + " time(s).\n";
    }
    const std::string report =
        "Results from " + std::to_string(results.itemsWon.size()) + " won items:\n" + results.output;
    log::info(report);
    return report;
}

}  // namespace kv
