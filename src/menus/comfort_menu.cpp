/*
 * Shows the comfort panel in place of the screen that opened it and flips one choice per press;
 * each handler ends in refresh(), which rereads the choices, so no copy of them is kept here that
 * could drift.
 */
#include "menus/comfort_menu.h"

#include "menus/comfort.h"

namespace kv {

void ComfortMenu::Open() {
    if (opener) opener->setActive(false);
    if (panel) panel->setActive(true);
    refresh();
}

void ComfortMenu::Close() {
    if (panel) panel->setActive(false);
    if (opener) opener->setActive(true);
}

void ComfortMenu::ToggleShake() {
    cameraShakeSetting.set(cameraShakeSetting.get() ? 0 : 1);
    refresh();
}

void ComfortMenu::ToggleReducedMotion() {
    reducedMotionSetting.set(reducedMotion() ? 0 : 1);
    refresh();
}

void ComfortMenu::ToggleReminder() {
    // Both callbacks must be set for a press to change anything; with no reader the label shows
    // OFF.
    if (reminderWanted && setReminderWanted) setReminderWanted(!reminderWanted());
    refresh();
}

void ComfortMenu::refresh() {
    if (shakeButton) shakeButton->label = cameraShakeSetting.get() ? "ON" : "OFF";
    if (reducedMotionButton) reducedMotionButton->label = reducedMotion() ? "ON" : "OFF";
    if (reminderButton) reminderButton->label = reminderWanted && reminderWanted() ? "ON" : "OFF";
    if (note)
        note->text = reducedMotion()
                         ? "Reduced motion: no camera shake, no speed lines, no crash burst."
                         : "Reduced motion leaves out the shake, speed lines and the crash burst.";
}

}  // namespace kv
