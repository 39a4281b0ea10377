/*
 * Loads a JSON file as an object, or logs one warning and returns nothing. readJsonObject stops at
 * the first check that fails, and its warnings go through AssetReport, which puts the file's name
 * in front.
 */
#include "platform/core/json_asset.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/log.h"

namespace kv {

using nlohmann::json;

void AssetReport::problem(const std::string& text) const {
    log::warning(prefix_ + text);
}

std::string shortDump(const json& value) {
    // By default dump() throws on invalid UTF-8; the replace handler keeps a bad string from
    // breaking the report about it.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    constexpr std::size_t limit = 40;
    // The dots count towards the limit: a 100-byte dump keeps 37 bytes plus "...", 40 in all.
    if (text.size() > limit) text = text.substr(0, limit - 3) + "...";
    return text;
}

std::string quotedField(const std::string& field) {
    return "field \"" + field + "\"";
}

std::optional<json> readJsonObject(const std::filesystem::path& file, const AssetReport& report,
                                   const std::string& fallback) {
    // With ec, a failed lookup gives false instead of an exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        report.problem("the file is missing or is not a file; " + fallback);
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        report.problem("the file cannot be opened; " + fallback);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();  // an empty file reads as "" and is reported as malformed below
    json root;
    try {
        root = json::parse(text.str());
    } catch (const json::parse_error& e) {
        report.problem(std::string("malformed JSON (") + e.what() + "); " + fallback);
        return std::nullopt;
    }
    if (!root.is_object()) {
        report.problem("the top level must be a JSON object, found " + shortDump(root) + "; " + fallback);
        return std::nullopt;
    }
    return root;
}

}  // namespace kv
