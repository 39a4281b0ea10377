#pragma once
// The wallet: the gem and gear balances and the two labels that show them. The balances live only in
// the settings store, so every Cash in every scene reads the same figures.
#include <cstdint>

#include "platform/core/scene_object.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

// The two currencies a reward is paid in: `key` is the gear. Here with the wallet, so the rewards
// and the advertisement that doubles a reward both name them without naming each other.
enum class rewardType { key = 0, gem = 1 };

inline constexpr IntSetting gemBalance{"gem", 0};
inline constexpr IntSetting gearBalance{"gear", 0};

// A balance moved by `amount`, held at the int32 limits: a full wallet stays full instead of wrapping
// round to a huge debt. Every change of a balance goes through it, also the callers that write the
// property directly (gem pickups, revives).
int movedBalance(int balance, std::int64_t amount);

// Run once as the game starts, on the balances the store holds from earlier sessions: the game's
// spenders check a balance before they spend, so no session leaves one below 0. A stored negative
// balance is a damaged or edited store (a gem balance of -2147483648 would never buy anything
// again); it is logged and set to 0. Within a session the wallet keeps its rules: no bounds but
// the int32 limits.
void checkStoredBalances();

class Cash : public ComponentOf<Cash> {
public:
    Ref<TextLabel> gemText;
    Ref<TextLabel> gearText;

    // The `gem` and `gear` properties: reads go to the store; writes store, then show the value on
    // their own label only.
    int gem() const { return gemBalance.get(); }
    void setGem(int value);
    int gear() const { return gearBalance.get(); }
    void setGear(int value);

    void UpdateUI();
    void Addgem(int amount);
    void Addgem();  // a scene button's action: one gem
    void Removegem(int amount);
    void Addgear(int amount);
    void Addgear();  // a scene button's action: one gear
    void Removegear(int amount);

    void start() override { UpdateUI(); }
};

}  // namespace kv
