#pragma once
// The advertising service's client: house advertisements from korvela-server's /ads/v1.
//
// Initialise with the game's identifier, load a placement (its creative and picture are fetched
// and kept), show it, and the banner. Every listener call comes on the main thread, from the web
// client's poll or from the frame that ends an advertisement, and never after the listener's
// owner has been destroyed. A show draws the creative over the whole game with a progress bar, a
// skip control once skipping is allowed and a close control at the end; the game stands still
// behind it (time scale 0) and goes on at its old pace when it closes.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/object.h"

namespace kv {

class GameObject;

enum class AdsInitializationError { INTERNAL_ERROR, INVALID_ARGUMENT };
enum class AdsLoadError { INITIALIZE_FAILED, INTERNAL_ERROR, INVALID_ARGUMENT, NO_FILL, TIMEOUT };
enum class AdsShowError { NOT_INITIALIZED, NOT_READY, INVALID_ARGUMENT, ALREADY_SHOWING, INTERNAL_ERROR };
enum class AdsShowCompletionState { SKIPPED, COMPLETED, UNKNOWN };
enum class BannerPosition {
    TOP_LEFT,
    TOP_CENTER,
    TOP_RIGHT,
    BOTTOM_LEFT,
    BOTTOM_CENTER,
    BOTTOM_RIGHT,
    CENTER
};

const char* toString(AdsInitializationError e);
const char* toString(AdsLoadError e);
const char* toString(AdsShowError e);
const char* toString(AdsShowCompletionState s);

class AdsInitializationListener {
public:
    virtual void OnInitializationComplete() = 0;
    virtual void OnInitializationFailed(AdsInitializationError error, const std::string& message) = 0;

protected:
    ~AdsInitializationListener() = default;
};

class AdsLoadListener {
public:
    virtual void OnAdsAdLoaded(const std::string& placementId) = 0;
    virtual void OnAdsFailedToLoad(const std::string& placementId, AdsLoadError error,
                                   const std::string& message) = 0;

protected:
    ~AdsLoadListener() = default;
};

class AdsShowListener {
public:
    virtual void OnAdsShowFailure(const std::string& placementId, AdsShowError error,
                                  const std::string& message) = 0;
    virtual void OnAdsShowStart(const std::string& placementId) = 0;
    virtual void OnAdsShowClick(const std::string& placementId) = 0;
    virtual void OnAdsShowComplete(const std::string& placementId, AdsShowCompletionState state) = 0;

protected:
    ~AdsShowListener() = default;
};

struct AdServiceSettings {
    std::string baseUrl = "http://127.0.0.1:8787";
    std::string gameId = "4471903";  // the game's own identifier; --ads-game-id replaces it
    float timeoutSeconds = 10.0f;
    // A click on a creative opens its link in the desktop's browser: window sessions only.
    bool openLinks = false;
};

// An advertisement on show takes no press in its first half second of real time: a press then was
// aimed at what the game showed before it.
inline constexpr float showInputGuardSeconds = 0.5f;

// What a loaded placement holds.
struct AdCreative {
    std::string id, title, link;
    float seconds = 0, skipAfter = 0;
    std::string picture;  // the name its picture is drawn by (platform/ui/pictures.h)
};

class Advertisement {
public:
    Advertisement();
    ~Advertisement();
    Advertisement(const Advertisement&) = delete;
    Advertisement& operator=(const Advertisement&) = delete;

    void configure(AdServiceSettings settings);
    const AdServiceSettings& settings() const { return settings_; }

    bool isSupported() const { return true; }
    static const char* platformName() { return "Linux"; }

    // `owner` is the listener's object: nothing is called once it is gone.
    void Initialize(const std::string& gameId, bool testMode, AdsInitializationListener& listener,
                    const Object& owner);
    void Load(const std::string& placementId, AdsLoadListener& listener, const Object& owner);
    void Show(const std::string& placementId, AdsShowListener& listener, const Object& owner);

    void bannerSetPosition(BannerPosition position);
    // Loads the placement's creative and draws it at the anchor in the active scene.
    void bannerShow(const std::string& placementId);
    // Takes the banner off the screen; `destroy` also forgets its creative.
    void bannerHide(bool destroy);

    bool initialized() const { return initialized_; }
    // Placements whose creative is ready to show.
    const std::map<std::string, AdCreative>& loaded() const { return loaded_; }
    // The placement on screen now, if any.
    std::optional<std::string> showing() const;
    // An advertisement's opaque overlay hides the whole scene: the window need not draw it.
    bool coversScreen() const { return showing().has_value(); }
    bool bannerShown() const { return bannerShown_; }
    bool bannerLoaded() const;

    // The advertisement on screen, for its overlay and for tests: seconds watched so far, and the
    // two ways it ends.
    float showElapsed() const;
    void skipShow();
    void closeShow();
    void clickShow();
    // The overlay's frame: `realSeconds` more of the advertisement watched.
    void tickShow(float realSeconds);
    void overlayDestroyed(const GameObject& overlay);
    const AdCreative* showingCreative() const;

    // Back to the state of a fresh process (tests): nothing initialised, loaded or shown.
    void reset();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    AdServiceSettings settings_;
    bool initialized_ = false;
    std::string gameId_;
    std::map<std::string, AdCreative> loaded_;
    bool bannerShown_ = false;
};

// The process-wide client; it survives scene loads.
Advertisement& advertisement();

}  // namespace kv
