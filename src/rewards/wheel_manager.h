#pragma once
// The reward wheel: a weighted pick decides the prize before the disc moves; the disc is then turned
// so that the chosen section comes to rest under the pointer, the prize pops up and is paid.
//
// The component sits on the wheel's object; its first child is the disc that turns, and each
// section is an object on the disc whose local Z angle is its place on the wheel (angle 0 under the
// pointer on an unturned disc). Flow: the spin control calls SpinTheWheel; one second after the disc
// stops, onReward is raised, whose listener StartReward pays and shows the prize; the collect control
// calls ClaimReward, then LimitWheel, which closes the screen from the second claim of the scene on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "garage/vehicle_shop.h"
#include "platform/anim/curve.h"
#include "platform/core/event.h"
#include "platform/core/scene_object.h"

namespace kv {

class Cash;

// What a section pays. The names are printed in the simulation report.
enum class ITEM_TYPES : int { None = 0, Gem = 1, Gear = 2, Vehicle = 3 };
enum class SPIN_DIRECTION : int { Clockwise = 0, CounterClockwise = 1 };

std::string_view itemTypeName(ITEM_TYPES type);

// The vehicle the wheel's vehicle prize makes owned: the one the garage otherwise offers for
// advertisements.
inline constexpr std::string_view wheelPrizeVehicleName = adOfferVehicleName;

struct WheelItem {
    Ref<GameObject> itemObject;  // the section on the disc; also cloned to show the prize
    // Relative weight in the pick (authored 1 to 99; the values need not add up to 100).
    float dropChance = 1;
    ITEM_TYPES itemType = ITEM_TYPES::None;
    int itemValue = 1;  // gems or gears paid; ignored for the vehicle and for nothing
    std::string prefix = "x";
    std::string affix;
};

// What a simulation collects: the report lines and every win, in order.
struct WheelResults {
    std::string output;
    std::vector<std::size_t> itemsWon;  // indices into wheelItems
};

class WheelManager : public ComponentOf<WheelManager> {
public:
    Ref<Cash> cash;  // found in the scene before the first frame
    std::vector<WheelItem> wheelItems;
    SPIN_DIRECTION spinDirection = SPIN_DIRECTION::Clockwise;
    // Each maps spin time (0..1) to the fraction of the whole turn done (0..1); one is chosen at
    // random per spin. An empty list gets the sample curve at the first spin.
    std::vector<AnimationCurve> spinCurves;
    int minSpinTime = 3;  // seconds, inclusive
    int maxSpinTime = 4;  // seconds, exclusive
    Event<> onReward;     // once per spin, one second after the disc stops
    // Prize pop-up: the picture's resting height times rewardCurve, its scale plus rewardScale times
    // rewardScaleCurve, over one second. Missing curves become the sample curve when first needed.
    std::optional<AnimationCurve> rewardCurve;
    Ref<GameObject> rewardEffectTemplate;  // cloned onto the prize when its animation ends
    float rewardScale = 2;
    std::optional<AnimationCurve> rewardScaleCurve;
    // The current prize, an index into wheelItems; every pick overwrites it, simulated ones too.
    std::optional<std::size_t> winningItem;

    void start() override;

    void SpinTheWheel();
    void PickWinningItem(WheelResults* wheelResults);
    Routine AnimateSpin(float spinTime, std::size_t winningItem);
    static AnimationCurve CreateSampleAnimation();
    void StartReward();
    Routine AnimateReward(std::size_t winningItem);
    void ClaimReward();
    void ResetRotation();
    void LimitWheel();
    // Developer diagnostic of the weights: picks numberOfSpins times and logs how often each prize
    // kind won. Returns the logged report.
    std::string SimulateTheWheel(int numberOfSpins);

    // What the screen and the state dump read.
    bool spinning() const { return spinsRunning_ > 0; }
    bool prizeShown() const { return rewardDisplay && !rewardDisplay->destroying(); }
    // From the spin's start until its prize is collected: no other spin may start.
    bool busy() const { return spinning() || prizeShown(); }
    int timesAllowed() const { return timesAllowed_; }
    GameObject* disc() const { return gameObject().child(0); }
    // The rest angle of the disc and the spin's start: minus one section's span, 360 / n in whole
    // degrees.
    int sectionSpan() const;

private:
    Ref<GameObject> rewardDisplay;
    RoutineHandle rewardRoutine_;
    int timesAllowed_ = 0;  // claims since the scene loaded; not stored
    int spinsRunning_ = 0;
};

// The disc's rotation at the end of a spin (curve value 1), in degrees: the winning section then sits
// at angle 0, under the pointer, for an even section span. Shared with tests and the dump.
float landingAngle(int spinSeconds, SPIN_DIRECTION direction, float sectionAngle, int sectionCount);

}  // namespace kv
