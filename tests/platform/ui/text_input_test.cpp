// The text field: focus by its panel's click, typing, Backspace by characters, Enter submits.
#include "platform/ui/text_input.h"
#include "support/engine_fixture.h"

namespace kv::test {
namespace {

// Drives two text fields through simulated input and checks what each holds and what its button
// shows. SetUp builds both with a limit of five characters and one shared submit counter; each
// type() call then feeds input and runs one engine frame, so a test checks results right after it.
class TextInputTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        load([&](Scene& s) {
            for (TextInput** slot : {&first, &second}) {
                GameObject& o = s.createObject("field");
                o.addComponent<Button>();
                *slot = &o.addComponent<TextInput>();
                (*slot)->placeholder = "name";
                (*slot)->characterLimit = 5;
                (*slot)->onSubmit.add(**slot, std::function<void()>([this] { ++submits; }));
            }
        });
        frame();
    }
    // Text goes in before the key, so type("ok", Key::Enter) enters and submits within one frame.
    // Press and release come together, so no key stays held into the next call.
    void type(const std::string& text, std::optional<Key> key = std::nullopt) {
        Input::current().beginFrame(engine.time().unscaledTime);
        if (!text.empty()) Input::current().typeText(text);
        if (key) Input::current().keyPress(*key), Input::current().keyRelease(*key);
        engine.frame(frameTime);
    }
    std::string shown(TextInput* t) { return t->getComponent<Button>()->label; }
    TextInput* first = nullptr;
    TextInput* second = nullptr;
    int submits = 0;
};

TEST_F(TextInputTest, TypingGoesToTheFocusedFieldOnly) {
    EXPECT_EQ(shown(first), "name");
    type("ignored");
    EXPECT_TRUE(first->text.empty());
    ASSERT_TRUE(first->getComponent<Button>()->click());
    EXPECT_TRUE(Input::current().textInputWanted);
    type("Zoë");
    EXPECT_EQ(shown(first), "Zoë|");
    // Focus moves here without a click, and the first field loses its "|" cursor but keeps its
    // text.
    second->Focus();
    type("ab");
    EXPECT_EQ(first->text, "Zoë");
    EXPECT_EQ(second->text, "ab");
    EXPECT_EQ(shown(first), "Zoë");
}

TEST_F(TextInputTest, BackspaceTakesWholeCharactersAndTheLimitCountsCharacters) {
    first->Focus();
    // These five kept characters take ten bytes in UTF-8, so a limit counted in bytes would cut
    // the text sooner.
    type("Łódź€x");  // six characters, a limit of five
    EXPECT_EQ(first->text, "Łódź€");
    type("", Key::Backspace);
    EXPECT_EQ(first->text, "Łódź");
    type("", Key::Backspace);
    type("\x01\x7f");  // control characters are not text
    EXPECT_EQ(first->text, "Łód");
    // Three characters are left, so the last two presses meet an empty field and must do nothing.
    for (int i = 0; i < 5; ++i) type("", Key::Backspace);
    EXPECT_TRUE(first->text.empty());
}

TEST_F(TextInputTest, EnterSubmitsOnceAndLeavesTheField) {
    first->Focus();
    type("ok", Key::Enter);
    EXPECT_EQ(submits, 1);
    EXPECT_FALSE(first->focused());
    EXPECT_FALSE(Input::current().textInputWanted);
    // The first Enter dropped the focus, so this one reaches no field and the count stays at 1.
    type("", Key::Enter);
    EXPECT_EQ(submits, 1);
}

}  // namespace
}  // namespace kv::test
