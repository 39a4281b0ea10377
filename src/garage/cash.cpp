/*
 * Changes the gem and gear balances in the settings store and shows them on the wallet's labels.
 * An add or remove reads the stored figure, moves it through movedBalance and hands the result to
 * setGem or setGear, which store it before showing it. No copy is kept between calls, so UpdateUI
 * can rebuild both labels from the store at any time.
 */
#include "garage/cash.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/core/log.h"

namespace kv {
namespace {
int plus(int a, int b) {
    return movedBalance(a, b);
}
int minus(int a, int b) {
    // In 64 bits, so taking away the smallest int is still a plain addition.
    return movedBalance(a, -static_cast<std::int64_t>(b));
}

void show(const Ref<TextLabel>& label, int value) {
    if (TextLabel* l = label.get()) l->text = std::to_string(value);
}
}  // namespace

int movedBalance(int balance, std::int64_t amount) {
    // Clamp the amount first: balance + amount then fits in 64 bits whatever the caller passes.
    constexpr std::int64_t lowest = std::numeric_limits<int>::min();
    constexpr std::int64_t highest = std::numeric_limits<int>::max();
    // These bounds, -4294967295 and 4294967295, span the whole int range, so this clamp never
    // alters the outcome: 2147483647 plus 1 still ends at 2147483647.
    amount = std::clamp(amount, lowest - highest, highest - lowest);
    return static_cast<int>(std::clamp(balance + amount, lowest, highest));
}

void checkStoredBalances() {
    for (const IntSetting& balance : {gemBalance, gearBalance}) {
        if (!settings().hasKey(balance.key)) continue;
        const int stored = balance.get();
        if (stored >= 0) continue;
        log::warning("the stored " + std::string(balance.key) + " balance " + std::to_string(stored) +
                     " is out of its range (0 to " + std::to_string(std::numeric_limits<int>::max()) +
                     "); it is set to 0");
        balance.set(0);
    }
}

void Cash::setGem(int value) {
    gemBalance.set(value);
    show(gemText, value);
}

void Cash::setGear(int value) {
    gearBalance.set(value);
    show(gearText, value);
}

void Cash::UpdateUI() {
    show(gemText, gem());
    show(gearText, gear());
}

void Cash::Addgem(int amount) {
    setGem(plus(gem(), amount));
    UpdateUI();
}

void Cash::Addgem() {
    setGem(plus(gem(), 1));
}

void Cash::Removegem(int amount) {
    // There is no floor at 0: taking 50 from 20 stores -30, so the caller checks the balance
    // first.
    setGem(minus(gem(), amount));
    UpdateUI();
}

void Cash::Addgear(int amount) {
    setGear(plus(gear(), amount));
    UpdateUI();
}

void Cash::Addgear() {
    setGear(plus(gear(), 1));
    UpdateUI();
}

void Cash::Removegear(int amount) {
    setGear(minus(gear(), amount));
    UpdateUI();
}

}  // namespace kv
