#pragma once
// Reading a JSON data asset the way every loader of the game does: a problem is one warning in the
// log that names the file and the field, the loader's default is used, and nothing throws.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kv {

// Writes one warning per problem, each starting with the file, so a player's log says which asset to fix.
class AssetReport {
public:
    explicit AssetReport(const std::filesystem::path& file) : prefix_(file.string() + ": ") {}
    void problem(const std::string& text) const;

private:
    std::string prefix_;
};

// A found value for a log line, cut short so a whole misplaced object does not flood the log.
std::string shortDump(const nlohmann::json& value);
// `field "name"`, as the log lines write a field.
std::string quotedField(const std::string& field);

// The file's top-level object, or nothing after reporting why it can't be used; `fallback` says what the
// caller uses instead.
std::optional<nlohmann::json> readJsonObject(const std::filesystem::path& file, const AssetReport& report,
                                             const std::string& fallback);

}  // namespace kv
