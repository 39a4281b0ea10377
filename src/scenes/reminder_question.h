#pragma once
// The question after the player's first spin of the wheel: a reminder when the free spin is back?
namespace kv {

class Scene;

void buildReminderQuestion(Scene& scene);

}  // namespace kv
