// JSON from outside read within limits: each limit holds at its value and refuses one past it, and
// every refusal is a short reason, never an exception.
#include <gtest/gtest.h>

#include "platform/core/json_text.h"

namespace kv {
namespace {

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonText, EachLimitHoldsAtItsValueAndRefusesOnePast) {
    const JsonLimits small{4, 8, 64};
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;  // nullptr: it parses
    } cases[] = {
        {"nesting at the limit", nested(4), nullptr},
        {"nesting one past", nested(5), "lists and objects inside each other"},
        {"objects count as nesting", R"({"a": {"b": {"c": [[1]]}}})", "inside each other"},
        {"a value at the limit", R"(["12345678"])", nullptr},
        {"a value one past", R"(["123456789"])", "a quoted text longer than 8 bytes"},
        {"a key one past", R"({"123456789": 1})", "a quoted text longer than 8 bytes"},
        {"the text one past", "[" + std::string(62, ' ') + "]1", "more than the 64 allowed"},
        {"a number beyond double range", "[1e400]", "number overflow"},
        {"broken syntax", "[1,", "syntax error"},
        {"bytes that are not UTF-8", "[\"\xff\"]", "invalid string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const std::optional<nlohmann::json> parsed = parseJsonWithin(c.text, small, &why);
        if (!c.refusal) {
            EXPECT_TRUE(parsed) << why;
            continue;
        }
        EXPECT_FALSE(parsed);
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        EXPECT_LE(why.size(), 200u) << why;
    }
    // The library's own message quotes what it last read: a megabyte of it stays out of the reason.
    std::string why;
    EXPECT_FALSE(parseJsonWithin("[\"" + std::string(1000, 'x'), JsonLimits{}, &why));
    EXPECT_LE(why.size(), 200u) << why;
}

}  // namespace
}  // namespace kv
