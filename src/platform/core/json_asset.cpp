/*
 * Turns a data asset on disk into a JSON object, or into one logged warning and an empty result.
 * readJsonObject checks file type, size, opening, syntax and top-level type in that order, and the
 * first failure ends the read with the caller's fallback text in the message.
 */
#include "platform/core/json_asset.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/json_text.h"
#include "platform/core/log.h"

namespace kv {

using nlohmann::json;

void AssetReport::problem(const std::string& text) const {
    log::warning(prefix_ + text);
}

std::string shortDump(const json& value) {
    // With the replace handler, invalid UTF-8 in a value becomes a replacement character; the
    // default handler would throw.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    constexpr std::size_t limit = 40;
    // Keeps 37 bytes and adds three dots, so the result is 40 bytes at most.
    if (text.size() > limit) text = text.substr(0, limit - 3) + "...";
    return text;
}

std::string quotedField(const std::string& field) {
    return "field \"" + field + "\"";
}

std::optional<json> readJsonObject(const std::filesystem::path& file, const AssetReport& report,
                                   const std::string& fallback) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        report.problem("the file is missing or is not a file; " + fallback);
        return std::nullopt;
    }
    // A data asset is a few kilobytes: a larger file is not one, and is not read whole into memory.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // If the size query fails, the size is meaningless and this check is passed over;
    // parseJsonWithin applies the same limit to the text itself.
    if (!ec && size > assetJsonLimits.maxTextBytes) {
        report.problem("the file is " + std::to_string(size) + " bytes, more than the " +
                       std::to_string(assetJsonLimits.maxTextBytes) + " a data asset may have; " + fallback);
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        report.problem("the file cannot be opened; " + fallback);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();  // an empty file reads as "" and is reported as malformed below
    std::string why;
    std::optional<json> parsed = parseJsonWithin(text.str(), assetJsonLimits, &why);
    if (!parsed) {
        report.problem("malformed JSON (" + why + "); " + fallback);
        return std::nullopt;
    }
    // Valid JSON such as a list or a bare number is still refused, so callers can look up fields
    // by name without checking the type again.
    if (!parsed->is_object()) {
        report.problem("the top level must be a JSON object, found " + shortDump(*parsed) + "; " + fallback);
        return std::nullopt;
    }
    return parsed;
}

}  // namespace kv
