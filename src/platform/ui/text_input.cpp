#include "platform/ui/text_input.h"

#include <algorithm>

#include "platform/input/input.h"

namespace kv {

std::size_t utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

void popUtf8(std::string& text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;  // the lead byte (or a plain byte) ends the character
    }
}

void TextInput::awake() {
    if (Button* panel = getComponent<Button>()) panel->onClick.add(*this, &TextInput::Focus);
    show();
}

void TextInput::Focus() {
    if (focused_ && focused_ != this) focused_->Blur();
    focused_ = this;
    Input::current().textInputWanted = true;
    show();
}

void TextInput::Blur() {
    if (focused_ != this) return;
    focused_ = nullptr;
    Input::current().textInputWanted = false;
    Input::current().setComposition({});
    show();
}

void TextInput::onDisable() {
    Blur();
}

void TextInput::onDestroy() {
    Blur();
}

void TextInput::update() {
    if (focused()) {
        Input& input = Input::current();
        // Typed text can hold anything the keyboard gives; only control characters are left out,
        // the rest goes as it is (what a name may be is the back-end's to say).
        for (std::size_t i = 0; i < input.typedText().size();) {
            const auto c = static_cast<unsigned char>(input.typedText()[i]);
            std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            len = std::min(len, input.typedText().size() - i);
            if (c >= 0x20 && c != 0x7F &&
                (characterLimit <= 0 || utf8Length(text) < static_cast<std::size_t>(characterLimit)))
                text += input.typedText().substr(i, len);
            i += len;
        }
        if (input.keyDown(Key::Backspace)) popUtf8(text);
        if (input.keyDown(Key::Enter)) {
            Blur();
            onSubmit.invoke();
        }
    }
    show();
}

void TextInput::show() {
    Button* panel = getComponent<Button>();
    if (!panel) return;
    if (focused())
        panel->label = text + Input::current().composition() + "|";
    else
        panel->label = text.empty() ? placeholder : text;
}

}  // namespace kv
