#include "platform/core/json_text.h"

#include "platform/core/printable.h"

namespace kv {
namespace {

using nlohmann::json;

// Thrown from the parser's callback to stop it at the first value over a limit.
struct OverLimit {
    std::string what;
};

}  // namespace

std::optional<json> parseJsonWithin(std::string_view text, const JsonLimits& limits, std::string* error) {
    if (text.size() > limits.maxTextBytes) {
        *error = "the text is " + std::to_string(text.size()) + " bytes, more than the " +
                 std::to_string(limits.maxTextBytes) + " allowed";
        return std::nullopt;
    }
    // `depth` counts the containers around the event's value, so a container starting at depth
    // maxDepth would be one too many.
    const json::parser_callback_t limit = [&limits](int depth, json::parse_event_t event, json& parsed) {
        using E = json::parse_event_t;
        if ((event == E::object_start || event == E::array_start) &&
            static_cast<std::size_t>(depth) >= limits.maxDepth)
            throw OverLimit{"more than " + std::to_string(limits.maxDepth) +
                            " lists and objects inside each other"};
        if ((event == E::key || event == E::value) && parsed.is_string() &&
            parsed.get_ref<const std::string&>().size() > limits.maxStringBytes)
            throw OverLimit{"a quoted text longer than " + std::to_string(limits.maxStringBytes) +
                            " bytes (" + printable(parsed.get_ref<const std::string&>(), 24) + ")"};
        return true;
    };
    try {
        return json::parse(text.begin(), text.end(), limit);
    } catch (const OverLimit& e) {
        *error = e.what;
    } catch (const json::exception& e) {
        // The library's message quotes what it last read, which may be a megabyte of the bad text.
        *error = printable(e.what(), 160);
    }
    return std::nullopt;
}

}  // namespace kv
