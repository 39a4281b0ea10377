/*
 * Keeps the wheel screen's controls in step with the wheel by polling its state in update. A prize
 * on show brings up the collect control and its caption, while a running spin locks the close
 * control. Opening goes through ShowWheel, so a disc hidden by an earlier prize comes back.
 */
#include "rewards/wheel_screen.h"

namespace kv {

void WheelScreen::OpenWheel() {
    if (screen) screen->setActive(true);
    ShowWheel();
}

void WheelScreen::CloseWheel() {
    if (screen) screen->setActive(false);
}

void WheelScreen::ShowWheel() {
    // With a prize on show the disc stays hidden, so reopening the screen does not turn it on
    // again.
    if (!wheel || wheel->prizeShown()) return;
    for (GameObject* child : wheel->gameObject().children())
        if (!child->destroying()) child->setActive(true);
}

void WheelScreen::update() {
    const bool prize = wheel && wheel->prizeShown();
    if (collectControl && collectControl->activeSelf() != prize) collectControl->setActive(prize);
    if (closeControl) closeControl->interactable = !(wheel && wheel->spinning());
    if (!prizeText) return;
    std::string caption;
    // The index is checked because wheelItems is public and may have changed since the pick.
    if (prize && wheel->winningItem && *wheel->winningItem < wheel->wheelItems.size())
        caption = prizeCaption(wheel->wheelItems[*wheel->winningItem]);
    else if (wheel && wheel->spinning())
        caption = "GOOD LUCK!";
    if (prizeText->text != caption) prizeText->text = caption;
}

std::string WheelScreen::prizeCaption(const WheelItem& item) {
    switch (item.itemType) {
        case ITEM_TYPES::Gem:
            return "YOU WON " + std::to_string(item.itemValue) + (item.itemValue == 1 ? " GEM!" : " GEMS!");
        case ITEM_TYPES::Gear:
            return "YOU WON " + std::to_string(item.itemValue) + (item.itemValue == 1 ? " GEAR!" : " GEARS!");
        case ITEM_TYPES::Vehicle:
            return "YOU WON THE " + std::string(wheelPrizeVehicleName) + "!";
        case ITEM_TYPES::None:
            break;
    }
    return "NO LUCK THIS TIME";
}

}  // namespace kv
