/*
 * Turns the advertising config, a JSON file, into an AdsConfig or into one message naming what is
 * wrong. `loadAdsConfig` parses the file, then reads games, placements and campaigns in that
 * order. The helpers throw ConfigError at the first bad field, and `loadAdsConfig` catches it, so
 * its caller gets either a complete config or an empty one with an error.
 */
#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ads.h"

namespace kvs {
namespace {

using nlohmann::json;

struct ConfigError {
    std::string text;
};

// Returns a reference into `object`, so the parsed document must outlive its use. A missing field
// and one of the wrong type give the same message.
const json& member(const json& object, const char* name, const std::string& at, json::value_t type,
                   const char* what) {
    auto it = object.find(name);
    // The parser stores 10 as an unsigned number and -10 as a signed one, so whole numbers are
    // tested by `is_number_integer`, which takes both but refuses 10.0.
    const bool ok = it != object.end() &&
                    (type == json::value_t::number_integer ? it->is_number_integer() : it->type() == type);
    if (!ok) throw ConfigError{at + "." + name + " must be " + what};
    return *it;
}

std::string text(const json& object, const char* name, const std::string& at) {
    return member(object, name, at, json::value_t::string, "a text").get<std::string>();
}

// Only an absent field takes the fallback; one that is present but null or a text is an error.
bool flag(const json& object, const char* name, const std::string& at, bool fallback) {
    if (!object.contains(name)) return fallback;
    return member(object, name, at, json::value_t::boolean, "true or false").get<bool>();
}

void readPlacements(const json& doc, const std::string& where, AdsConfig& c) {
    const json& list = member(doc, "placements", where, json::value_t::object, "an object of placements");
    for (const auto& [name, p] : list.items()) {
        const std::string at = where + ": placements." + name;
        if (!p.is_object()) throw ConfigError{at + " must be an object"};
        AdPlacement placement;
        placement.kind = text(p, "kind", at);
        if (placement.kind != "banner" && placement.kind != "interstitial" && placement.kind != "rewarded")
            throw ConfigError{at + ".kind must be \"banner\", \"interstitial\" or \"rewarded\""};
        placement.fill = flag(p, "fill", at, true);
        c.placements.emplace(name, placement);
    }
}

void readCampaigns(const json& doc, const std::string& where, AdsConfig& c) {
    const json& list = member(doc, "campaigns", where, json::value_t::array, "a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& k = list[i];
        const std::string at = where + ": campaigns[" + std::to_string(i) + "]";
        if (!k.is_object()) throw ConfigError{at + " must be an object"};
        AdCampaign a;
        a.id = text(k, "id", at);
        if (!isCampaignId(a.id)) throw ConfigError{at + ".id must be 1 to 32 of a-z, 0-9 and -"};
        // The identifier keys the picture and names its address, so two campaigns cannot share
        // one.
        for (const AdCampaign& other : c.campaigns)
            if (other.id == a.id) throw ConfigError{at + ".id \"" + a.id + "\" is used twice"};
        a.title = text(k, "title", at);
        a.picture = text(k, "picture", at);
        // Draws a tiny picture just to learn whether the name is known, so the drawing code
        // decides which names exist; only the message repeats them.
        if (adPicturePng(a.picture, 8, 8).empty())
            throw ConfigError{at + ".picture must be \"rickshaw\", \"wheel\" or \"racer\""};
        a.link = text(k, "link", at);
        if (a.link.rfind("https://", 0) != 0) throw ConfigError{at + ".link must be an https address"};
        a.seconds = member(k, "seconds", at, json::value_t::number_integer, "a whole number").get<int>();
        a.skipAfter = member(k, "skipAfter", at, json::value_t::number_integer, "a whole number").get<int>();
        if (a.seconds < 1 || a.seconds > 120) throw ConfigError{at + ".seconds must be from 1 to 120"};
        // There is no upper limit: skipAfter 10 with seconds 10 is how a campaign says it cannot
        // be skipped.
        if (a.skipAfter < 0) throw ConfigError{at + ".skipAfter must not be negative"};
        for (const json& p : member(k, "placements", at, json::value_t::array, "a list")) {
            // The type is tested first because `get` on a non-text throws the JSON library's own
            // exception, which the handler for ConfigError would not catch.
            if (!p.is_string() || !c.placements.count(p.get<std::string>()))
                throw ConfigError{at + ".placements must name placements of the config"};
            a.placements.insert(p.get<std::string>());
        }
        c.campaigns.push_back(std::move(a));
    }
}

}  // namespace

bool isGameId(std::string_view text) {
    return text.size() == 7 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isCampaignId(std::string_view text) {
    // The empty text needs its own test, since `all_of` is true for an empty range.
    return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

AdsConfigResult loadAdsConfig(const std::filesystem::path& file) {
    AdsConfigResult r;
    const std::string where = file.string();
    std::ifstream in(file);
    if (!in) {
        r.error = "cannot read the advertising config file " + where;
        return r;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value.
    const json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        r.error = where + ": not a JSON object";
        return r;
    }
    try {
        for (const json& g : member(doc, "games", where, json::value_t::array, "a list")) {
            if (!g.is_string() || !isGameId(g.get<std::string>()))
                throw ConfigError{where + ": games must hold 7-digit game identifiers as texts"};
            r.config.games.insert(g.get<std::string>());
        }
        readPlacements(doc, where, r.config);
        // Must follow `readPlacements`, because campaigns may name only placements already in the
        // config.
        readCampaigns(doc, where, r.config);
        r.config.creativesFail = flag(doc, "creativesFail", where, false);
    } catch (const ConfigError& e) {
        r.error = e.text;
        // Drops whatever was read before the bad field.
        r.config = {};
    }
    return r;
}

}  // namespace kvs
