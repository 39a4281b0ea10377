#include "garage/cash.h"

#include <string>

namespace kv {
namespace {
// Balances wrap like 32-bit integers instead of overflowing: the wallet itself sets no bounds.
int plus(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}
int minus(int a, int b) {
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

void show(const Ref<TextLabel>& label, int value) {
    if (TextLabel* l = label.get()) l->text = std::to_string(value);
}
}  // namespace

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
