#pragma once
// A one-line text field. It sits on an object with a Button: the button is the field's panel
// and shows its text, and a click on it gives the field the focus. While focused, the field takes
// the text typed (UTF-8, from the keyboard or an input method), Backspace removes the last
// character, and Enter submits. One field has the focus at a time.
#include <string>

#include "platform/core/event.h"
#include "platform/ui/controls.h"

namespace kv {

class TextInput : public ComponentOf<TextInput> {
public:
    std::string text;
    std::string placeholder;  // shown while the field is empty and not focused
    int characterLimit = 64;  // characters, not bytes; 0: no limit
    Event<> onSubmit;         // Enter, while focused

    bool focused() const { return focused_ == this; }
    void Focus();
    void Blur();

    void awake() override;
    void update() override;
    void onDisable() override;
    void onDestroy() override;

private:
    void show();
    static inline TextInput* focused_ = nullptr;
};

// The number of UTF-8 characters in `text`, and `text` without its last character.
std::size_t utf8Length(const std::string& text);
void popUtf8(std::string& text);

}  // namespace kv
