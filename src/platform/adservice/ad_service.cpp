/*
 * Talks to the advertising service over HTTP and runs one full-screen advertisement at a time,
 * plus a banner. Initialize must succeed before Load sends a request; a load asks for a creative,
 * then downloads and decodes its picture, and keeps both under the placement until Show takes
 * them. A show freezes game time, gathers elapsed seconds through tickShow, and ends in
 * Impl::finish whether it was skipped, closed, reset or lost with its scene. The banner keeps its
 * own creative, apart from the loaded placements. Callbacks hold the listener by reference and its
 * owner's life token, which is tested before the listener is touched.
 */
#include "platform/adservice/ad_service.h"
#include "platform/input/run_tape.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/adservice/ad_overlay.h"
#include "platform/core/engine.h"
#include "platform/core/json_text.h"
#include "platform/core/log.h"
#include "platform/core/printable.h"
#include "platform/net/web_request.h"
#include "platform/ui/controls.h"
#include "platform/ui/pictures.h"

namespace kv {
namespace {

using nlohmann::json;

// Bounds the memory one download can claim once decoded: 4096 x 4096 texels at 4 bytes each is 64
// MiB.
constexpr int largestPicture = 4096;

// Decodes a PNG of at most largestPicture texels a side; false for anything else.
bool decodePng(const std::string& bytes, int& width, int& height, std::vector<std::uint8_t>& rgba) {
    // The simplified libpng interface needs a zeroed image with its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    // The header alone has been read here, so an oversized picture is turned away before any
    // buffer is allocated for it.
    if (image.width == 0 || image.height == 0 || image.width > largestPicture ||
        image.height > largestPicture) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // RGBA takes 4 bytes a texel, so a 320 x 50 picture needs 64000 bytes. The buffer is already
    // resized if decoding then fails, so a caller must not read it after false.
    rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows. No background colour is needed because the
    // output keeps its alpha. Success releases libpng's own state, so the good path has no free
    // call.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

// The desktop's browser, started apart from the game: two forks, so the game never waits for it
// and leaves no zombie; the address goes as one argument, never through a shell.
void openInBrowser(const std::string& url) {
    // rfind with position 0 can match at the start alone, so this is a prefix test. It is
    // case-sensitive, and an address of another scheme is dropped without a word.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return;
    const pid_t child = fork();
    if (child < 0) return;
    // The first child exits at once and its own child becomes the browser launcher, adopted by the
    // system instead of the game. _exit is also reached when execvp fails; it skips the exit
    // handlers and buffered output that the child copied from the game.
    if (child == 0) {
        if (fork() == 0) {
            char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
            execvp("xdg-open", argv);
        }
        _exit(0);
    }
    // Reaps the short-lived first child; the wait does not last as long as the browser.
    waitpid(child, nullptr, 0);
}

// The service's answer within the limits of a web answer (nesting, text lengths); anything else,
// however it fails, reads as no object.
json answerOf(const WebResponse& r) {
    std::string unreadable;
    // A discarded value fails is_object(), so callers need that one test to cover both broken JSON
    // and JSON of another shape.
    return parseJsonWithin(r.body, answerJsonLimits, &unreadable).value_or(json::value_t::discarded);
}

// Prefers the service's own "message" when it is a string. A body of {"message": 5}, or one that
// is no object, gives the fallback.
std::string errorMessage(const WebResponse& r, const char* fallback) {
    const json body = answerOf(r);
    if (body.is_object() && body.contains("message") && body["message"].is_string())
        return printable(body["message"].get<std::string>(), 200);  // for the log: cut short
    return fallback;
}

// Anchors are fractions of the screen with y growing upwards: TOP_RIGHT is (1, 1), BOTTOM_CENTER
// is (0.5, 0). CENTER leaves the switch for the final return, which also serves a value outside
// the enumeration.
glm::vec2 anchorOf(BannerPosition p) {
    switch (p) {
        case BannerPosition::TOP_LEFT:
            return {0.0f, 1.0f};
        case BannerPosition::TOP_CENTER:
            return {0.5f, 1.0f};
        case BannerPosition::TOP_RIGHT:
            return {1.0f, 1.0f};
        case BannerPosition::BOTTOM_LEFT:
            return {0.0f, 0.0f};
        case BannerPosition::BOTTOM_CENTER:
            return {0.5f, 0.0f};
        case BannerPosition::BOTTOM_RIGHT:
            return {1.0f, 0.0f};
        case BannerPosition::CENTER:
            break;
    }
    return {0.5f, 0.5f};
}

}  // namespace

const char* toString(AdsInitializationError e) {
    return e == AdsInitializationError::INVALID_ARGUMENT ? "INVALID_ARGUMENT" : "INTERNAL_ERROR";
}

// INTERNAL_ERROR breaks out to the last return, so an unlisted value reads the same. Without a
// default label, compilers can warn when a new enumerator is not handled here.
const char* toString(AdsLoadError e) {
    switch (e) {
        case AdsLoadError::INITIALIZE_FAILED:
            return "INITIALIZE_FAILED";
        case AdsLoadError::INVALID_ARGUMENT:
            return "INVALID_ARGUMENT";
        case AdsLoadError::NO_FILL:
            return "NO_FILL";
        case AdsLoadError::TIMEOUT:
            return "TIMEOUT";
        case AdsLoadError::INTERNAL_ERROR:
            break;
    }
    return "INTERNAL_ERROR";
}

const char* toString(AdsShowError e) {
    switch (e) {
        case AdsShowError::NOT_INITIALIZED:
            return "NOT_INITIALIZED";
        case AdsShowError::NOT_READY:
            return "NOT_READY";
        case AdsShowError::INVALID_ARGUMENT:
            return "INVALID_ARGUMENT";
        case AdsShowError::ALREADY_SHOWING:
            return "ALREADY_SHOWING";
        case AdsShowError::INTERNAL_ERROR:
            break;
    }
    return "INTERNAL_ERROR";
}

// The names go into text; the service is sent the lower-case words chosen in finish() instead.
const char* toString(AdsShowCompletionState s) {
    return s == AdsShowCompletionState::SKIPPED     ? "SKIPPED"
           : s == AdsShowCompletionState::COMPLETED ? "COMPLETED"
                                                    : "UNKNOWN";
}

// Working state of the client, reached by request callbacks through a raw pointer. It refers back
// to the Advertisement for the settings, the game identifier and the loaded placements.
struct Advertisement::Impl {
    Advertisement& self;
    // Requests belong to the client, so an answer for a listener that has gone still updates
    // what is loaded; the listener's own calls are dropped then.
    Object anchor;
    // Grows with each decoded picture and is not put back by reset(), so names do not repeat. On a
    // reload "ad/2" is registered before "ad/1" is removed; with a shared name, that removal would
    // take the new picture away.
    int pictureCount = 0;

    // Everything one show needs until its end, copied out of the loaded placements so that a new
    // load of the same placement cannot disturb it.
    struct Showing {
        std::string placement;
        AdCreative creative;
        AdsShowListener* listener = nullptr;
        // Must be tested before each use of listener, which is a plain pointer and may outlive its
        // object.
        std::shared_ptr<LifeToken> owner;
        float elapsed = 0;
        // The game's pace before the show set it to 0, given back by finish().
        float savedTimeScale = 1;
        Ref<GameObject> overlay;
        const GameObject* overlayId = nullptr;  // identity only, for the overlay's own destruction
    };
    // Empty means nothing is on screen. The show methods test this first, so calls that come too
    // late do nothing.
    std::optional<Showing> showing;

    BannerPosition bannerPosition = BannerPosition::BOTTOM_CENTER;
    std::string bannerPlacement;
    // Survives a hide without destroy, so the same placement can be drawn again without another
    // request.
    std::optional<AdCreative> bannerCreative;
    Ref<GameObject> bannerObject;
    // Allows one banner request at a time; both outcomes of the fetch clear it.
    bool bannerLoading = false;
    const Scene* bannerScene = nullptr;  // identity only: the scene that asked for the banner

    explicit Impl(Advertisement& a) : self(a) {}

    // Runs `call` from the next poll, so a caller sees its listener called in one place only.
    void later(std::function<void()> call) {
        // The callback ignores the response it is handed: the refused request is just a ride to
        // the next poll.
        webClient().refuse(
            anchor, [call = std::move(call)](const WebResponse&) { call(); }, "deferred");
    }

    // The path must begin with a slash, since configure() strips those at the end of the base
    // address.
    WebRequest post(const std::string& path, const json& body) const {
        WebRequest r;
        r.method = "POST";
        r.url = self.settings_.baseUrl + path;
        r.body = body.dump();
        r.headers.emplace_back("Content-Type", "application/json");
        r.timeoutSeconds = self.settings_.timeoutSeconds;
        return r;
    }

    // Nobody waits for a report, and a failure is only logged. The event pointer is kept until the
    // answer arrives, so it must be a string literal; completion is copied into the body at once.
    void report(const std::string& placement, const std::string& creative, const char* event,
                const char* completion = nullptr) {
        json body = {
            {"gameId", self.gameId_}, {"placement", placement}, {"creativeId", creative}, {"event", event}};
        if (completion) body["completion"] = completion;
        webClient().send(post("/ads/v1/report", body), anchor, [event](const WebResponse& r) {
            if (!r.error.empty() || r.status != 200)
                log::info(std::string("advertising: the ") + event +
                          " report was not taken: " + (r.error.empty() ? std::to_string(r.status) : r.error));
        });
    }

    using Loaded = std::function<void(const AdCreative&)>;
    using Failed = std::function<void(AdsLoadError, const std::string&)>;

    // The placement's creative and its picture; exactly one of the two callbacks follows.
    void fetch(const std::string& placement, Loaded onLoaded, Failed onFailed) {
        // Two requests in a row: the description first, then the picture it names. Both callbacks
        // are captured by copy because they are called long after fetch() has returned.
        webClient().send(
            post("/ads/v1/load", {{"gameId", self.gameId_}, {"placement", placement}}), anchor,
            [this, placement, onLoaded, onFailed](const WebResponse& r) {
                if (!r.error.empty()) {
                    // The missing first letter lets one search match both "Timeout" and "timeout".
                    const bool timedOut = r.error.find("imeout") != std::string::npos ||
                                          r.error.find("timed out") != std::string::npos;
                    return onFailed(timedOut ? AdsLoadError::TIMEOUT : AdsLoadError::INTERNAL_ERROR, r.error);
                }
                // Statuses 400 to 499 blame the request, so a 404 becomes INVALID_ARGUMENT. What
                // is left besides 200, such as 500 or 204, falls to INTERNAL_ERROR below.
                if (r.status >= 400 && r.status < 500)
                    return onFailed(AdsLoadError::INVALID_ARGUMENT,
                                    errorMessage(r, "the placement was refused"));
                const json body = answerOf(r);
                if (r.status != 200 || !body.is_object())
                    return onFailed(AdsLoadError::INTERNAL_ERROR,
                                    errorMessage(r, "the service's answer could not be read"));
                // An answer without "fill" counts as no fill, which is an ordinary outcome and not
                // a broken answer.
                if (!body.value("fill", false))
                    return onFailed(AdsLoadError::NO_FILL, "no advertisement to show on " + placement);
                AdCreative c;
                std::string image;
                try {
                    // at() throws on a missing key and get() on a wrong type. Both exceptions
                    // derive from json::exception, so one handler covers each field.
                    const json& k = body.at("creative");
                    c.id = k.at("id").get<std::string>();
                    c.title = k.at("title").get<std::string>();
                    c.link = k.at("link").get<std::string>();
                    c.seconds = k.at("seconds").get<float>();
                    c.skipAfter = k.at("skipAfter").get<float>();
                    image = k.at("image").get<std::string>();
                } catch (const json::exception&) {
                    return onFailed(AdsLoadError::INTERNAL_ERROR,
                                    "the creative's description could not be read");
                }
                // Pictures come from the service's own creatives folder only.
                if (image.rfind("/ads/v1/creatives/", 0) != 0 || image.find("..") != std::string::npos ||
                    !(c.seconds > 0 && c.seconds <= 120) || !(c.skipAfter >= 0))
                    return onFailed(AdsLoadError::INTERNAL_ERROR, "the creative's description is not usable");
                WebRequest get;
                get.url = self.settings_.baseUrl + image;
                get.timeoutSeconds = self.settings_.timeoutSeconds;
                // The lambda is mutable because it fills in the picture's name on its own copy of
                // the creative.
                webClient().send(
                    std::move(get), anchor, [this, c, onLoaded, onFailed](const WebResponse& p) mutable {
                        if (!p.error.empty() || p.status != 200)
                            return onFailed(
                                AdsLoadError::INTERNAL_ERROR,
                                "the creative's picture could not be downloaded: " +
                                    (p.error.empty() ? "status " + std::to_string(p.status) : p.error));
                        int w = 0, h = 0;
                        std::vector<std::uint8_t> rgba;
                        if (!decodePng(p.body, w, h, rgba))
                            return onFailed(AdsLoadError::INTERNAL_ERROR,
                                            "the creative's picture is not a usable PNG");
                        // The creative gets its picture name only now, after a successful decode,
                        // so a failed load leaves no registered picture behind.
                        c.picture = "ad/" + std::to_string(++pictureCount);
                        setPicture(c.picture, w, h, std::move(rgba));
                        onLoaded(c);
                    });
            });
    }

    // Picture and map entry go together; erasing the entry alone would leave the picture
    // registered with nothing left that knows its name.
    void dropCreative(const std::string& placement) {
        auto it = self.loaded_.find(placement);
        if (it == self.loaded_.end()) return;
        removePicture(it->second.picture);
        self.loaded_.erase(it);
    }

    // The single way out of a show. It does nothing when none is running, so each show is reported
    // and completed once.
    void finish(AdsShowCompletionState state) {
        if (!showing) return;
        // The state is moved out and cleared before anything else happens. Destroying the overlay
        // may lead back here through overlayDestroyed(), and the listener may start another show;
        // both must find nothing on screen.
        Showing s = std::move(*showing);
        showing.reset();
        // Restores the pace only if time still stands still. With a saved scale of 1 it goes from
        // 0 to 1, but a scale of 0.5 set during the show is kept.
        if (Engine::exists() && Engine::current().time().timeScale == 0.0f)
            Engine::current().setTimeScale(s.savedTimeScale);
        if (GameObject* o = s.overlay.get();
            o && !o->destroying() && Engine::exists() && Engine::current().hasScene()) {
            // Off at once: it goes at the end of the frame, and its picture goes below, so it would be
            // drawn once more as a plain rectangle.
            o->setActive(false);
            Engine::current().scene().destroy(*o);
        }
        const char* end = state == AdsShowCompletionState::SKIPPED     ? "skipped"
                          : state == AdsShowCompletionState::COMPLETED ? "completed"
                                                                       : "unknown";
        report(s.placement, s.creative.id, "complete", end);
        // A run's recording keeps the end, which the game stood still for and which may revive.
        runTape().note("advertisement complete " + s.placement + " " + end);
        removePicture(s.creative.picture);
        // Comes last, when time, overlay and picture are settled, so the listener can act on a
        // game that is running again.
        if (s.owner->alive) s.listener->OnAdsShowComplete(s.placement, state);
    }

    void placeBanner() {
        // Also reached from a finished download, when the engine or the scene may be gone.
        if (!bannerCreative || !Engine::exists() || !Engine::current().hasScene()) return;
        // A creative that arrives after its scene has gone waits for the next scene that asks.
        if (&Engine::current().scene() != bannerScene) return;
        // Takes the earlier banner away first, so repeated calls do not stack banners on each
        // other.
        if (GameObject* old = bannerObject.get()) Engine::current().scene().destroy(*old);
        bannerObject = &buildBanner(Engine::current().scene(), *bannerCreative, anchorOf(bannerPosition),
                                    [this] { clickBanner(); });
        // Sent at each placement, so a creative kept across two scenes reports two starts.
        report(bannerPlacement, bannerCreative->id, "start");
    }

    void clickBanner() {
        if (!bannerCreative) return;
        report(bannerPlacement, bannerCreative->id, "click");
        if (self.settings_.openLinks) openInBrowser(bannerCreative->link);
    }
};

// Impl is built before the settings and the loaded map, which are declared after it, so its
// constructor may store the reference but must not use it.
Advertisement::Advertisement() : impl_(std::make_unique<Impl>(*this)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Advertisement::~Advertisement() = default;

// Drops every slash at the end, since request paths bring their own: a base ending in "//" loses
// both.
void Advertisement::configure(AdServiceSettings settings) {
    while (!settings.baseUrl.empty() && settings.baseUrl.back() == '/') settings.baseUrl.pop_back();
    settings_ = std::move(settings);
}

void Advertisement::Initialize(const std::string& gameId, bool testMode, AdsInitializationListener& listener,
                               const Object& owner) {
    (void)testMode;  // house advertisements have no test ads
    auto alive = owner.lifeToken();
    // The identifier travels in the body by itself, as gameId_ is not set until the service has
    // accepted it.
    webClient().send(impl_->post("/ads/v1/init", {{"gameId", gameId}}), impl_->anchor,
                     [this, gameId, alive, &listener](const WebResponse& r) {
                         if (r.error.empty() && r.status == 200) {
                             // Recorded even when the listener's owner has gone: the client
                             // outlives whoever asked.
                             initialized_ = true;
                             gameId_ = gameId;
                             if (alive->alive) listener.OnInitializationComplete();
                             return;
                         }
                         // A 4xx answer means the identifier was refused; a transport error or
                         // another status counts as internal.
                         const bool refused = r.error.empty() && r.status >= 400 && r.status < 500;
                         const std::string message =
                             r.error.empty() ? errorMessage(r, "the advertising service refused") : r.error;
                         if (alive->alive)
                             listener.OnInitializationFailed(refused
                                                                 ? AdsInitializationError::INVALID_ARGUMENT
                                                                 : AdsInitializationError::INTERNAL_ERROR,
                                                             message);
                     });
}

void Advertisement::Load(const std::string& placementId, AdsLoadListener& listener, const Object& owner) {
    auto alive = owner.lifeToken();
    if (!initialized_) {
        // Deferred, so the listener is not called from inside Load(), just as with a real answer.
        impl_->later([placementId, alive, &listener] {
            if (alive->alive)
                listener.OnAdsFailedToLoad(placementId, AdsLoadError::INITIALIZE_FAILED,
                                           "the advertising service is not initialized");
        });
        return;
    }
    impl_->fetch(
        placementId,
        [this, placementId, alive, &listener](const AdCreative& c) {
            // Removes the picture of an earlier load of this placement, which the assignment below
            // would otherwise leave registered.
            impl_->dropCreative(placementId);
            loaded_[placementId] = c;
            if (alive->alive) listener.OnAdsAdLoaded(placementId);
        },
        [this, placementId, alive, &listener](AdsLoadError e, const std::string& message) {
            impl_->dropCreative(placementId);  // a failed load leaves nothing to show
            if (alive->alive) listener.OnAdsFailedToLoad(placementId, e, message);
        });
}

void Advertisement::Show(const std::string& placementId, AdsShowListener& listener, const Object& owner) {
    auto alive = owner.lifeToken();
    // Failures wait for the next poll, whereas a successful show calls OnAdsShowStart before
    // Show() returns.
    auto fail = [this, placementId, alive, &listener](AdsShowError e, std::string message) {
        impl_->later([placementId, alive, &listener, e, message] {
            if (alive->alive) listener.OnAdsShowFailure(placementId, e, message);
        });
    };
    if (impl_->showing) return fail(AdsShowError::ALREADY_SHOWING, "another advertisement is on screen");
    if (!initialized_)
        return fail(AdsShowError::NOT_INITIALIZED, "the advertising service is not initialized");
    auto it = loaded_.find(placementId);
    if (it == loaded_.end())
        return fail(AdsShowError::NOT_READY, "placement " + placementId + " is not loaded");
    if (!Engine::exists() || !Engine::current().hasScene())
        return fail(AdsShowError::INTERNAL_ERROR, "there is no scene to show the advertisement over");

    Impl::Showing s;
    s.placement = placementId;
    s.creative = it->second;
    // Erased directly and not through dropCreative(), which would remove the picture the overlay
    // is about to draw.
    loaded_.erase(it);  // a creative shows once; its picture goes when the show ends
    s.listener = &listener;
    s.owner = alive;
    Engine& engine = Engine::current();
    // Must be read before time is stopped below, or finish() would restore 0 and the game would
    // stay frozen.
    s.savedTimeScale = engine.time().timeScale;
    GameObject& overlay = buildAdOverlay(engine.scene(), s.creative);
    s.overlay = &overlay;
    s.overlayId = &overlay;
    // From here on the show counts as running; s has been moved from, so the report below reads
    // the creative from impl_.
    impl_->showing = std::move(s);
    engine.setTimeScale(0.0f);
    runTape().note("advertisement start " + placementId);
    impl_->report(placementId, impl_->showing->creative.id, "start");
    listener.OnAdsShowStart(placementId);
}

std::optional<std::string> Advertisement::showing() const {
    if (!impl_->showing) return std::nullopt;
    return impl_->showing->placement;
}

// The pointer leads into the running show and is dead once finish() has run, so it should not be
// kept across frames.
const AdCreative* Advertisement::showingCreative() const {
    return impl_->showing ? &impl_->showing->creative : nullptr;
}

float Advertisement::showElapsed() const {
    return impl_->showing ? impl_->showing->elapsed : 0.0f;
}

// Skipping is open from the later of skipAfter and the input guard until the full length. With
// skipAfter 5 and seconds 15 it works from 5 up to, but not including, 15; with skipAfter 0 it
// works from 0.5. If skipAfter is not below seconds, the advertisement cannot be skipped.
void Advertisement::skipShow() {
    if (impl_->showing &&
        impl_->showing->elapsed >= std::max(impl_->showing->creative.skipAfter, showInputGuardSeconds) &&
        impl_->showing->elapsed < impl_->showing->creative.seconds)
        impl_->finish(AdsShowCompletionState::SKIPPED);
}

// Takes over exactly where skipping stops: at 15 of 15 seconds the end counts as COMPLETED. An
// advertisement of 0.3 seconds can be closed from 0.5.
void Advertisement::closeShow() {
    if (impl_->showing &&
        impl_->showing->elapsed >= std::max(impl_->showing->creative.seconds, showInputGuardSeconds))
        impl_->finish(AdsShowCompletionState::COMPLETED);
}

// A click does not end the show: time stays stopped and the overlay stays until a skip or a close.
void Advertisement::clickShow() {
    if (!impl_->showing) return;
    Impl::Showing& s = *impl_->showing;
    // Over a revive offer, a press aimed at REVIVE must not open a browser.
    if (s.elapsed < showInputGuardSeconds) return;
    impl_->report(s.placement, s.creative.id, "click");
    if (settings_.openLinks) openInBrowser(s.creative.link);
    if (s.owner->alive) s.listener->OnAdsShowClick(s.placement);
}

bool Advertisement::bannerLoaded() const {
    return impl_->bannerCreative.has_value();
}

// Read when a banner is placed, so one already on screen stays where it is until the next
// bannerShow().
void Advertisement::bannerSetPosition(BannerPosition position) {
    impl_->bannerPosition = position;
}

void Advertisement::bannerShow(const std::string& placementId) {
    // Set even when nothing can be drawn yet; a download that finishes later checks it before
    // placing the banner.
    bannerShown_ = true;
    // Remembered before any request, so placeBanner() can tell whether the scene that asked is
    // still the active one when the creative arrives.
    if (Engine::exists() && Engine::current().hasScene()) impl_->bannerScene = &Engine::current().scene();
    // The creative is already here, so it is drawn at once without a request.
    if (impl_->bannerCreative && impl_->bannerPlacement == placementId) return impl_->placeBanner();
    if (!initialized_) {
        log::info("advertising: the banner waits for the service to be initialized");
        return;
    }
    if (impl_->bannerLoading) return;
    impl_->bannerLoading = true;
    impl_->bannerPlacement = placementId;
    impl_->fetch(
        placementId,
        [this](const AdCreative& c) {
            impl_->bannerLoading = false;
            // Picture names are fresh for each download, so the old one has to be removed by hand
            // before its creative is overwritten.
            if (impl_->bannerCreative) removePicture(impl_->bannerCreative->picture);
            impl_->bannerCreative = c;
            // If the banner was hidden during the download, the creative is kept but not drawn;
            // the next bannerShow() for the placement uses it.
            if (bannerShown_) impl_->placeBanner();
        },
        [this, placementId](AdsLoadError e, const std::string& message) {
            impl_->bannerLoading = false;
            log::info("advertising: no banner on " + placementId + ": [" + toString(e) + "] " + message);
        });
}

// Without destroy, the creative and its picture stay for the next bannerShow(). Clearing the shown
// flag also stops a download still under way from placing the banner.
void Advertisement::bannerHide(bool destroy) {
    bannerShown_ = false;
    if (GameObject* o = impl_->bannerObject.get(); o && Engine::exists() && Engine::current().hasScene())
        Engine::current().scene().destroy(*o);
    impl_->bannerObject.reset();
    if (destroy && impl_->bannerCreative) {
        removePicture(impl_->bannerCreative->picture);
        impl_->bannerCreative.reset();
    }
}

void Advertisement::reset() {
    // Goes first because its final report still needs gameId_, which is cleared below. A listener
    // whose owner lives is told UNKNOWN.
    impl_->finish(AdsShowCompletionState::UNKNOWN);
    bannerHide(true);
    for (auto& [placement, c] : loaded_) removePicture(c.picture);
    loaded_.clear();
    initialized_ = false;
    gameId_.clear();
    impl_->bannerLoading = false;
}

// Elapsed time is not capped at the creative's length, and reaching it ends nothing: the show
// waits for closeShow().
void Advertisement::tickShow(float realSeconds) {
    if (impl_->showing) impl_->showing->elapsed += realSeconds;
}

// Compares addresses without following them, as the object is on its way out. When finish() itself
// destroyed the overlay, showing is already empty and the call has no effect.
void Advertisement::overlayDestroyed(const GameObject& overlay) {
    // A scene load took the overlay with it: the advertisement ends unseen.
    if (impl_->showing && impl_->showing->overlayId == &overlay)
        impl_->finish(AdsShowCompletionState::UNKNOWN);
}

// Built on the first call and kept until the process exits, so loaded creatives and the
// initialized state carry over from scene to scene.
Advertisement& advertisement() {
    static Advertisement client;
    return client;
}

}  // namespace kv
