#include "scenes/reminder_question.h"

#include "rewards/daily_spin.h"
#include "rewards/wheel_manager.h"
#include "scenes/ui_builders.h"

namespace kv {

void buildReminderQuestion(Scene& scene) {
    GameObject& panel = addModalScreen(scene, "ReminderCanvas", "FREE SPIN REMINDER", 0.75f, 120.0f, 40.0f);
    TextLabel& text = addLabel(scene, &panel, "ReminderText", {0.5f, 0.5f}, {0.0f, 40.0f},
                               "Shall we tell you when your next free spin is ready?");
    text.fontSize = 24.0f;
    text.rect.size = {660.0f, 40.0f};
    text.shrinkToFit = true;
    GameObject& holder = scene.createObject("ReminderQuestion");
    ReminderQuestion& question = holder.addComponent<ReminderQuestion>();
    question.panel = panel;
    question.wheel = scene.findComponent<WheelManager>();
    Button& yes = addButton(scene, &panel, "ReminderYesButton", {0.5f, 0.5f}, {-140.0f, -60.0f}, "YES");
    yes.rect.size = {240.0f, 64.0f};
    yes.confirm = true;
    yes.onClick.add(question, &ReminderQuestion::Yes);
    Button& no = addButton(scene, &panel, "ReminderNoButton", {0.5f, 0.5f}, {140.0f, -60.0f}, "NO");
    no.rect.size = {240.0f, 64.0f};
    no.back = true;
    no.normalColor = {0.25f, 0.27f, 0.32f, 0.9f};
    no.onClick.add(question, &ReminderQuestion::No);
}

}  // namespace kv
