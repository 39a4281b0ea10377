/*
 * Answers the house-advertisement routes from a fixed config: handlers name the placements, pick a
 * creative for one, return its picture and record what the player did with it. A handler refuses a
 * request by throwing ApiError from inside the answering() wrapper of its route. Pictures are
 * drawn before the routes are installed and only read afterwards, so the rotation counters are the
 * service's own changing state and the part kept behind a lock. A report passes its checks and
 * then the rate limit before it reaches the store.
 */
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ads.h"
#include "flood_guard.h"
#include "replies.h"
#include "secrets.h"
#include "storage.h"

namespace kvs {
namespace {

using nlohmann::json;

class AdsService : public std::enable_shared_from_this<AdsService> {
public:
    AdsService(const AdsConfig& config, Storage& storage, FloodGuard& guard)
        : config_(config), storage_(storage), guard_(guard) {
        // Pictures are drawn once; a banner's is wide and low.
        for (const AdCampaign& c : config_.campaigns) {
            // One banner placement is enough: a campaign on both a banner and a rewarded placement
            // gets the 640 by 100 picture for both. at() throws std::out_of_range when a campaign
            // names a placement the config lacks, and the service is then not built.
            const bool banner =
                std::any_of(c.placements.begin(), c.placements.end(),
                            [&](const std::string& p) { return config_.placements.at(p).kind == "banner"; });
            Picture& p = pictures_[c.id];
            p.width = banner ? 640 : 480;
            p.height = banner ? 100 : 270;
            p.png = adPicturePng(c.picture, p.width, p.height);
        }
    }

    // The routes share the service, so it lives as long as the server that calls them.
    void install(HttpServer& http) {
        // Each handler keeps a copy of this pointer. shared_from_this() works only once a
        // shared_ptr owns the object, so the routes cannot be installed from the constructor.
        auto self = shared_from_this();
        http.Post("/ads/v1/init",
                  answering([self](const HttpRequest& q, HttpResponse& s) { self->init(q, s); }));
        http.Post("/ads/v1/load",
                  answering([self](const HttpRequest& q, HttpResponse& s) { self->load(q, s); }));
        http.Post("/ads/v1/report",
                  answering([self](const HttpRequest& q, HttpResponse& s) { self->report(q, s); }));
        http.Get(R"(/ads/v1/creatives/([a-z0-9-]{1,32})\.png)",
                 answering([self](const HttpRequest& q, HttpResponse& s) { self->picture(q, s); }));
    }

private:
    struct Picture {
        int width = 0, height = 0;
        std::string png;
    };

    static json body(const HttpRequest& req) {
        // With exceptions turned off, a syntax error gives a discarded value, so broken JSON and a
        // valid list such as [1] meet the same refusal.
        json b = json::parse(req.body, nullptr, false);
        if (b.is_discarded() || !b.is_object())
            throw ApiError{400, "invalid_request", "the body must be a JSON object"};
        return b;
    }

    static std::string text(const json& b, const char* name) {
        auto it = b.find(name);
        if (it == b.end() || !it->is_string())
            throw ApiError{400, "invalid_request", std::string(name) + " must be a text"};
        return it->get<std::string>();
    }

    std::string game(const json& b) const {
        const std::string id = text(b, "gameId");
        // The form is checked before the lookup, so the identifier repeated in the next message is
        // one isGameId accepted, not arbitrary text from the client.
        if (!isGameId(id)) throw ApiError{400, "invalid_argument", "gameId must be a 7-digit number"};
        if (!config_.games.count(id))
            throw ApiError{400, "invalid_argument", "no game has the identifier " + id};
        return id;
    }

    // The reference points into the config. load() reads `fill` through it, while report() calls
    // this only for the refusal of an unknown name.
    const AdPlacement& placement(const std::string& name) const {
        auto it = config_.placements.find(name);
        if (it == config_.placements.end())
            throw ApiError{404, "unknown_placement", "this game has no placement with that name"};
        return it->second;
    }

    void init(const HttpRequest& req, HttpResponse& res) {
        game(body(req));
        json names = json::array();
        for (const auto& [name, p] : config_.placements) names.push_back({{"id", name}, {"kind", p.kind}});
        sendJson(res, 200, {{"placements", names}});
    }

    void load(const HttpRequest& req, HttpResponse& res) {
        const json b = body(req);
        game(b);
        const std::string name = text(b, "placement");
        if (!placement(name).fill) return sendJson(res, 200, {{"fill", false}});
        std::vector<const AdCampaign*> serving;
        for (const AdCampaign& c : config_.campaigns)
            if (c.placements.count(name)) serving.push_back(&c);
        // A placement may be set to fill and still have no campaign. Answering here also keeps the
        // modulo below from dividing by zero.
        if (serving.empty()) return sendJson(res, 200, {{"fill", false}});
        std::size_t turn = 0;
        {
            // The lock covers only the counter, not the building of the reply. A name starts at 0,
            // and it has already passed placement(), so the map cannot outgrow the configured
            // placements. With two campaigns serving, turns 0, 1 and 2 give the first, the second
            // and the first again.
            const std::lock_guard lock(rotation_);
            turn = next_[name]++;
        }
        const AdCampaign& c = *serving[turn % serving.size()];
        const Picture& p = pictures_.at(c.id);
        sendJson(res, 200,
                 {{"fill", true},
                  {"creative",
                   {{"id", c.id},
                    {"title", c.title},
                    {"seconds", c.seconds},
                    {"skipAfter", c.skipAfter},
                    {"image", "/ads/v1/creatives/" + c.id + ".png"},
                    {"width", p.width},
                    {"height", p.height},
                    {"link", c.link}}}});
    }

    void picture(const HttpRequest& req, HttpResponse& res) {
        auto it = pictures_.find(req.matches[1]);
        // This comes before the creativesFail test, so an unknown identifier answers 404 even
        // while downloads are set to fail.
        if (it == pictures_.end()) throw ApiError{404, "unknown_creative", "no creative has that identifier"};
        if (config_.creativesFail)
            throw ApiError{503, "creative_unavailable", "creatives cannot be downloaded now"};
        res.status = 200;
        res.set_content(it->second.png, "image/png");
    }

    void report(const HttpRequest& req, HttpResponse& res) {
        const json b = body(req);
        const std::string id = game(b);
        const std::string name = text(b, "placement");
        placement(name);
        const std::string creative = text(b, "creativeId");
        const auto c = std::find_if(config_.campaigns.begin(), config_.campaigns.end(),
                                    [&](const AdCampaign& k) { return k.id == creative; });
        // The creative must belong to this very placement: one that runs only elsewhere is refused
        // like one that does not exist.
        if (c == config_.campaigns.end() || !c->placements.count(name))
            throw ApiError{400, "unknown_creative", "that creative is not served on that placement"};
        const std::string event = text(b, "event");
        if (event != "start" && event != "click" && event != "complete")
            throw ApiError{400, "invalid_event", "event must be \"start\", \"click\" or \"complete\""};
        std::optional<std::string> completion;
        if (event == "complete") {
            completion = text(b, "completion");
            if (completion != "completed" && completion != "skipped" && completion != "unknown")
                throw ApiError{400, "invalid_completion",
                               "completion must be \"completed\", \"skipped\" or \"unknown\""};
        } else if (b.contains("completion")) {
            // contains() looks at the key alone, so even a null completion sent with "start" or
            // "click" is refused.
            throw ApiError{400, "invalid_completion", "only a completion report has a completion"};
        }
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // The limit is asked after the checks, so a malformed report uses none of the client's
        // allowance, and before the store, so a report over the limit is not kept.
        if (!allowed(req, now))
            throw ApiError{429, "rate_limited", "too many advertising reports; try again in a minute"};
        storage_.addAdReport({id, name, creative, event, completion}, now);
        sendJson(res, 200, json::object());
    }

    // Whether one more report from this client fits its limit: a player's, when the report
    // carries a live session ticket, otherwise its address's.
    bool allowed(const HttpRequest& req, std::int64_t nowMs) {
        // A bad ticket is no error here: a header of just the prefix, or a ticket the store does
        // not return a player for, falls through to the address's limit.
        const std::string header = req.get_header_value("Authorization");
        static constexpr std::string_view prefix = "Bearer ";
        if (header.size() > prefix.size() && header.compare(0, prefix.size(), prefix) == 0)
            if (auto player = storage_.ticketPlayer(sha256Hex(header.substr(prefix.size())), nowMs))
                return guard_.allowAdReport(*player, true);
        return guard_.allowAdReport(req.clientAddress, false);
    }

    // These three are references, not copies, so what they refer to must outlive the routes that
    // hold this service.
    const AdsConfig& config_;
    Storage& storage_;
    FloodGuard& guard_;
    std::map<std::string, Picture, std::less<>> pictures_;
    // Guards next_ alone; pictures_ needs no lock because nothing changes it after the
    // constructor.
    std::mutex rotation_;
    std::map<std::string, std::size_t, std::less<>> next_;
};

}  // namespace

void installAds(HttpServer& http, const AdsConfig& config, Storage& storage, FloodGuard& guard) {
    std::make_shared<AdsService>(config, storage, guard)->install(http);
}

}  // namespace kvs
