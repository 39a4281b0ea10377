/*
 * Puts the free-spin reminder question on a scene. The objects come from data, or from the in-code
 * builder when the data cannot be used, and both routes end in the same lookups by object path.
 * The answers and the wheel are connected after that, so the connections are written once.
 */
#include "scenes/reminder_question.h"

#include <vector>

#include "rewards/daily_spin.h"
#include "rewards/wheel_manager.h"
#include "scenes/screen_files.h"
#include "scenes/ui_builders.h"

namespace kv {

namespace {

// The question as the game built it before it was data: what is used when its file is missing or has
// a problem. The holder comes after the screen's objects, as a file lists them.
void buildReminderQuestionInCode(Scene& scene) {
    GameObject& panel = addModalScreen(scene, "ReminderCanvas", "FREE SPIN REMINDER", 0.75f, 120.0f, 40.0f);
    TextLabel& text = addLabel(scene, &panel, "ReminderText", {0.5f, 0.5f}, {0.0f, 40.0f},
                               "Shall we tell you when your next free spin is ready?");
    text.fontSize = 24.0f;
    text.rect.size = {660.0f, 40.0f};
    text.shrinkToFit = true;
    // YES takes the confirm key and NO the back key. The centres are 280 apart and each button is
    // 240 wide, which leaves a gap of 40.
    Button& yes = addButton(scene, &panel, "ReminderYesButton", {0.5f, 0.5f}, {-140.0f, -60.0f}, "YES");
    yes.rect.size = {240.0f, 64.0f};
    yes.confirm = true;
    Button& no = addButton(scene, &panel, "ReminderNoButton", {0.5f, 0.5f}, {140.0f, -60.0f}, "NO");
    no.rect.size = {240.0f, 64.0f};
    no.back = true;
    no.normalColor = {0.25f, 0.27f, 0.32f, 0.9f};
    GameObject& holder = scene.createObject("ReminderQuestion");
    holder.addComponent<ReminderQuestion>().panel = panel;
}

}  // namespace

void buildReminderQuestion(Scene& scene) {
    // These are the paths and types fetched with get below; keep the two in step when renaming an
    // object.
    const std::vector<ScreenPart> parts = {{"ReminderQuestion", "ReminderQuestion"},
                                           {"ReminderCanvas/ReminderYesButton", "Button"},
                                           {"ReminderCanvas/ReminderNoButton", "Button"}};
    const LoadedScene screen = loadScreens(scene, "reminder", "the reminder question's objects are built in",
                                           parts, buildReminderQuestionInCode);
    ReminderQuestion& question = screen.get<ReminderQuestion>("ReminderQuestion");
    // Searched for at build time, so the wheel has to be in the scene by then.
    question.wheel = scene.findComponent<WheelManager>();
    screen.get<Button>("ReminderCanvas/ReminderYesButton").onClick.add(question, &ReminderQuestion::Yes);
    screen.get<Button>("ReminderCanvas/ReminderNoButton").onClick.add(question, &ReminderQuestion::No);
}

}  // namespace kv
