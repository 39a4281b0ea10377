#pragma once
// The house-advertisement service under /ads/v1: the game's own campaigns, served the way an
// advertising network serves a game. Its config decides which games may ask, which placements
// exist, whether they fill and whether creatives download, so every path of the game's
// advertising code can be played against a real server.
//
//   POST /ads/v1/init    {"gameId"}                          -> {"placements": [...]}
//   POST /ads/v1/load    {"gameId", "placement"}             -> {"fill": true, "creative": {...}}
//                                                               or {"fill": false}
//   GET  /ads/v1/creatives/ID.png                            -> the creative's picture
//   POST /ads/v1/report  {"gameId", "placement", "creativeId",
//                         "event": "start"|"click"|"complete",
//                         "completion": "completed"|"skipped"|"unknown" (with "complete")}
// Errors answer {"error", "message"} with a 4xx status; a refused report writes nothing.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kvs {

class HttpServer;

class Storage;
class FloodGuard;

struct AdCampaign {
    std::string id;       // [a-z0-9-], 1 to 32 characters: also the picture's file name
    std::string title;    // shown over the picture
    std::string picture;  // which of the service's generated pictures: "rickshaw", "wheel", "racer"
    std::string link;     // https address a click opens
    int seconds = 10;     // length of the advertisement
    int skipAfter = 5;    // seconds before it may be skipped; >= seconds: never skippable
    std::set<std::string, std::less<>> placements;
};

struct AdPlacement {
    std::string kind;  // "banner", "interstitial", "rewarded"
    bool fill = true;  // false: every load answers no fill
};

struct AdsConfig {
    std::set<std::string, std::less<>> games;  // 7-digit game identifiers that may ask
    std::map<std::string, AdPlacement, std::less<>> placements;
    std::vector<AdCampaign> campaigns;
    bool creativesFail = false;  // true: every picture download answers 503
};

struct AdsConfigResult {
    AdsConfig config;
    std::string error;  // names the file and the field; empty on success
};

AdsConfigResult loadAdsConfig(const std::filesystem::path& file);

// A game identifier is 7 digits; a campaign's, 1 to 32 of a-z, 0-9 and '-' (it names a file).
bool isGameId(std::string_view text);
bool isCampaignId(std::string_view text);

// Installs the routes; reports are kept in `storage`, the store that keeps the players, so servers
// sharing one database share the reports too. A report is taken under `guard`'s limit for its
// player (with a session ticket) or its address (without). `storage` and `guard` outlive the
// server's requests.
void installAds(HttpServer& http, const AdsConfig& config, Storage& storage, FloodGuard& guard);

// The PNG of one of the generated pictures (empty for an unknown name).
std::string adPicturePng(const std::string& picture, int width, int height);

}  // namespace kvs
