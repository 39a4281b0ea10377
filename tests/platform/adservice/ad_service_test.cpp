// The advertising client against a real korvela-server: initialisation, loads, the full-screen
// show with its skip and close controls, the paused game behind it, and listeners that go away.
#include "platform/adservice/ad_service.h"

#include <memory>
#include <vector>

#include "platform/input/input.h"
#include "platform/ui/controls.h"
#include "platform/ui/pictures.h"
#include "platform/ui/ui_renderer.h"
#include "support/ads_fixture.h"

namespace kv::test {
namespace {

// Writes down every call it gets, into a list that outlives it.
class Recorder : public ComponentOf<Recorder>,
                 public AdsInitializationListener,
                 public AdsLoadListener,
                 public AdsShowListener {
public:
    // Tests compare these entries as whole strings, so the wording pushed below is part of what
    // they expect. Error messages are left out and only the error's name is kept.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    void OnInitializationComplete() override { calls->push_back("init"); }
    void OnInitializationFailed(AdsInitializationError e, const std::string&) override {
        calls->push_back(std::string("init failed ") + toString(e));
    }
    void OnAdsAdLoaded(const std::string& p) override { calls->push_back("loaded " + p); }
    void OnAdsFailedToLoad(const std::string& p, AdsLoadError e, const std::string&) override {
        calls->push_back("load failed " + p + " " + toString(e));
    }
    void OnAdsShowFailure(const std::string& p, AdsShowError e, const std::string&) override {
        calls->push_back("show failed " + p + " " + toString(e));
    }
    void OnAdsShowStart(const std::string& p) override { calls->push_back("start " + p); }
    void OnAdsShowClick(const std::string& p) override { calls->push_back("click " + p); }
    void OnAdsShowComplete(const std::string& p, AdsShowCompletionState s) override {
        calls->push_back("complete " + p + " " + toString(s));
    }
};

const std::string rewarded = "Rewarded_Android";

class AdServiceTest : public AdsFixture {
protected:
    // The listener lives in the freshly loaded scene, so destroying its object or loading another
    // scene ends it. After that rec dangles, while calls can still be read.
    void SetUp() override {
        AdsFixture::SetUp();
        Scene& s = loadEmpty();
        rec = &s.createObject("Listener").addComponent<Recorder>();
        calls = rec->calls;
    }
    // Callers read last() straight after this, so the answer has to arrive within the two frames
    // run here.
    void initialize(const std::string& id = testGameId) {
        advertisement().Initialize(id, false, *rec, *rec);
        netFrames(2);
    }
    // Gives an empty string when nothing was recorded, because back() on an empty vector is
    // undefined.
    std::string last() const { return calls->empty() ? "" : calls->back(); }
    Button* button(const char* name) {
        for (Button* b : engine.scene().findComponents<Button>(false))
            if (b->gameObject().name == name) return b;
        // Null is a result the tests rely on: they expect it for a control that is not on yet, and
        // rule it out before calling click().
        return nullptr;
    }

    Recorder* rec = nullptr;
    std::shared_ptr<std::vector<std::string>> calls;
};

TEST_F(AdServiceTest, InitializationAcceptsOnlyAKnownSevenDigitGame) {
    // In turn: six digits, eight digits, a letter among seven characters, seven digits that name
    // no known game, and nothing at all.
    for (const char* bad : {"447190", "44719030", "4471x03", "1234567", ""}) {
        initialize(bad);
        EXPECT_EQ(last(), "init failed INVALID_ARGUMENT") << bad;
        EXPECT_FALSE(advertisement().initialized());
    }
    // Nothing can load or show before a successful initialisation.
    advertisement().Load(rewarded, *rec, *rec);
    advertisement().Show(rewarded, *rec, *rec);
    netFrames(2);
    // The whole list is compared, not just its end, so an extra or repeated callback fails too:
    // one entry per bad id, then one for the load and one for the show.
    EXPECT_EQ(*calls, (std::vector<std::string>{
                          "init failed INVALID_ARGUMENT", "init failed INVALID_ARGUMENT",
                          "init failed INVALID_ARGUMENT", "init failed INVALID_ARGUMENT",
                          "init failed INVALID_ARGUMENT", "load failed Rewarded_Android INITIALIZE_FAILED",
                          "show failed Rewarded_Android NOT_INITIALIZED"}));
    // The five refusals must not stick: a good id still succeeds afterwards.
    initialize();
    EXPECT_EQ(last(), "init");
    EXPECT_TRUE(advertisement().initialized());

    // Without the service, initialisation fails as an internal error.
    server->stop();
    // The client is already initialised here, yet a further call must report a fresh result and
    // not repeat the earlier success.
    initialize();
    EXPECT_EQ(last(), "init failed INTERNAL_ERROR");
}

TEST_F(AdServiceTest, AShowCoversTheGamePausesItAndEndsSkippedOrCompleted) {
    initialize();
    // A scale other than the usual 1 tells a restored pace apart from one that is merely reset.
    engine.setTimeScale(0.6f);
    struct Case {
        const char* button;
        float after;  // seconds watched before the press
        const char* state;
    } cases[] = {{"AdSkipButton", 1.2f, "SKIPPED"}, {"AdCloseButton", 2.2f, "COMPLETED"}};
    // The second pass starts from what the first left behind, so it also needs the time scale to
    // be back at 0.6 and the used creative to be gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        advertisement().Load(rewarded, *rec, *rec);
        netFrames(3);
        ASSERT_EQ(last(), "loaded " + rewarded);
        ASSERT_TRUE(advertisement().loaded().count(rewarded));
        // Copied, because the name is needed again after the show has ended, when the picture must
        // no longer be found.
        const std::string picture = advertisement().loaded().at(rewarded).picture;
        ASSERT_NE(findPicture(picture), nullptr);

        advertisement().Show(rewarded, *rec, *rec);
        // The start is reported inside Show() itself: no frame runs between the call and this
        // check, nor before the pause is checked below.
        EXPECT_EQ(last(), "start " + rewarded);
        EXPECT_EQ(advertisement().showing(), rewarded);
        EXPECT_EQ(engine.time().timeScale, 0.0f) << "the game stands still behind the advertisement";
        netFrames(2);
        EXPECT_EQ(button("AdSkipButton"), nullptr) << "no skipping in the first second";
        EXPECT_EQ(button("AdCloseButton"), nullptr);
        // A second show while one is on screen is refused.
        advertisement().Show(rewarded, *rec, *rec);
        netFrames(1);
        EXPECT_EQ(last(), "show failed Rewarded_Android ALREADY_SHOWING");

        // The controls must appear although the time scale is 0, so the show cannot be timed by
        // the paused game clock.
        seconds(c.after);
        ASSERT_NE(button(c.button), nullptr);
        // Only one control is on at a time. At about 1.2 s it is skip, at about 2.2 s close has
        // taken its place.
        EXPECT_EQ(button(c.button == std::string("AdSkipButton") ? "AdCloseButton" : "AdSkipButton"),
                  nullptr);
        // The click does all the closing work before it returns: the report, the old time scale
        // and the release of the picture are checked without another frame.
        EXPECT_TRUE(button(c.button)->click());
        EXPECT_EQ(last(), std::string("complete Rewarded_Android ") + c.state);
        EXPECT_FALSE(advertisement().showing());
        EXPECT_EQ(engine.time().timeScale, 0.6f) << "the game goes on at its old pace";
        EXPECT_EQ(findPicture(picture), nullptr);
        // Off in the same frame, so nothing draws the picture that is gone.
        EXPECT_EQ(engine.scene().find("AdOverlay"), nullptr);
        // Until the next frame the overlay may still exist as an inactive object. After it, even a
        // search that includes inactive objects must find nothing.
        netFrames(1);
        EXPECT_EQ(engine.scene().findIncludingInactive("AdOverlay"), nullptr);

        // A creative shows once: the placement must load again.
        advertisement().Show(rewarded, *rec, *rec);
        netFrames(1);
        EXPECT_EQ(last(), "show failed Rewarded_Android NOT_READY");
    }
}

// A long title and the bar keep clear of the corners and inside the screen, wide or tall, also when
// the window changes shape during the show.
TEST_F(AdServiceTest, TheOverlayFitsEveryScreenShape) {
    initialize();
    advertisement().Load(rewarded, *rec, *rec);
    netFrames(3);
    ASSERT_EQ(last(), "loaded " + rewarded);
    advertisement().Show(rewarded, *rec, *rec);
    seconds(1.2f);  // the skip control is on
    ASSERT_NE(button("AdSkipButton"), nullptr);
    // The named object must be in the scene, since the result is dereferenced. The rectangle holds
    // x, y, width and height in pixels.
    auto rectOf = [&](const char* name, glm::ivec2 size) {
        return uiRectPixels(*engine.scene().find(name)->getComponent<UiElement>(), size);
    };
    // Two rectangles are apart when they miss each other on at least one axis. Touching counts as
    // apart: one at x 0 with width 100 and one starting at x 100 pass.
    auto apart = [](const glm::vec4& a, const glm::vec4& b) {
        return a.x + a.z <= b.x || b.x + b.z <= a.x || a.y + a.w <= b.y || b.y + b.w <= a.y;
    };
    auto inside = [](const glm::vec4& r, glm::ivec2 size) {
        return r.x >= 0.0f && r.y >= 0.0f && r.x + r.z <= size.x && r.y + r.w <= size.y;
    };
    // The screen size belongs to the current Input, not to this test's overlay, so it is put back
    // once the loop is done.
    const glm::vec2 before = Input::current().screenSize();
    for (const glm::ivec2 size : {glm::ivec2{1280, 720}, glm::ivec2{720, 1280}, glm::ivec2{1024, 768},
                                  glm::ivec2{2560, 1080}, glm::ivec2{1080, 2400}}) {
        SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
        Input::current().setScreenSize(glm::vec2(size));
        // The overlay gets one frame to follow the new size before it is measured.
        netFrames(1);
        const glm::vec4 title = rectOf("AdTitle", size), notice = rectOf("AdNotice", size);
        const glm::vec4 skip = rectOf("AdSkipButton", size), bar = rectOf("AdProgress", size);
        EXPECT_TRUE(apart(title, notice));
        EXPECT_TRUE(apart(title, skip));
        EXPECT_TRUE(apart(notice, skip));
        for (const glm::vec4& r : {title, notice, skip, bar}) EXPECT_TRUE(inside(r, size));
        // Without this, a title squeezed to almost nothing would pass the checks above. On the 720
        // pixel wide screen it must be wider than 360.
        EXPECT_GT(title.z, size.x * 0.5f) << "room for a long title";
    }
    Input::current().setScreenSize(before);
    EXPECT_TRUE(button("AdSkipButton")->click());
}

TEST_F(AdServiceTest, ClickOnTheCreativeIsReportedAndTheAdGoesOn) {
    initialize();
    advertisement().Load(rewarded, *rec, *rec);
    netFrames(3);
    advertisement().Show(rewarded, *rec, *rec);
    netFrames(2);
    ASSERT_NE(button("AdCreativeLink"), nullptr);
    // The first half second takes no press: the player aimed it at what was on screen before.
    EXPECT_TRUE(button("AdCreativeLink")->click());
    // The button accepts the early press, as click() returns true, but the listener must not hear
    // of it.
    EXPECT_NE(last(), "click " + rewarded);
    // Counts 60 frames to a second. The cast rounds down, so one more frame makes sure the guard
    // has run out: half a second gives 31.
    netFrames(static_cast<int>(showInputGuardSeconds * 60) + 1);
    EXPECT_TRUE(button("AdCreativeLink")->click());
    EXPECT_EQ(last(), "click " + rewarded);
    EXPECT_TRUE(advertisement().showing());
}

struct FailureCase {
    const char* name;
    AdsServerConfig config;
    std::string placement;
    std::string failure;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. It makes a failing case print its name.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class AdServiceFailures : public AdServiceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AdServiceFailures, AFailedLoadLeavesNothingToShow) {
    // The server is chosen before initialising, so the client talks to the configured one from its
    // first request.
    useServer(GetParam().config);
    initialize();
    const std::string placement = GetParam().placement;
    advertisement().Load(placement, *rec, *rec);
    netFrames(3);
    EXPECT_EQ(last(), "load failed " + placement + " " + GetParam().failure);
    advertisement().Show(placement, *rec, *rec);
    netFrames(1);
    EXPECT_EQ(last(), "show failed " + placement + " NOT_READY");
    // A refused show must not pause the game; nothing in this test sets the scale, so it is still
    // 1.
    EXPECT_EQ(engine.time().timeScale, 1.0f);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits or underscores. UnknownPlacement keeps the default server settings:
// there the placement alone causes the failure.
INSTANTIATE_TEST_SUITE_P(
    Configs, AdServiceFailures,
    ::testing::Values(FailureCase{"NoFill", {false, true, false}, "Rewarded_Android", "NO_FILL"},
                      FailureCase{
                          "CreativeDownloadFails", {true, true, true}, "Rewarded_Android", "INTERNAL_ERROR"},
                      FailureCase{"UnknownPlacement", {}, "Video_Android", "INVALID_ARGUMENT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdServiceTest, AListenerThatIsGoneIsNeverCalled) {
    initialize();
    advertisement().Load(rewarded, *rec, *rec);
    // Destroyed after the request and before any frame can deliver the answer. From here on rec
    // must not be used, so the second half brings its own listener.
    engine.scene().destroy(rec->gameObject());
    netFrames(3);
    EXPECT_EQ(last(), "init") << "the load's answer is not delivered";
    EXPECT_TRUE(advertisement().loaded().count(rewarded)) << "but the creative is kept";

    // A scene load in the middle of a show ends it unseen and gives the game its pace back.
    Recorder& other = engine.scene().createObject("Other").addComponent<Recorder>();
    // Taken before the scene load destroys the component, after which the reference other is no
    // longer valid.
    auto otherCalls = other.calls;
    advertisement().Show(rewarded, other, other);
    EXPECT_EQ(engine.time().timeScale, 0.0f);
    engine.loadScene(0);
    netFrames(2);
    EXPECT_FALSE(advertisement().showing());
    EXPECT_EQ(engine.time().timeScale, 1.0f);
    // Just the start: the interrupted show reports neither a completion nor a failure.
    EXPECT_EQ(*otherCalls, (std::vector<std::string>{"start Rewarded_Android"}));
}

TEST_F(AdServiceTest, TheBannerIsDrawnAtItsAnchorAndHidden) {
    initialize();
    advertisement().bannerSetPosition(BannerPosition::TOP_RIGHT);
    // No Load() comes first: the banner fetches its own creative, which the three frames leave
    // time for.
    advertisement().bannerShow("Banner_Android");
    netFrames(3);
    GameObject* banner = engine.scene().find("AdBanner");
    ASSERT_NE(banner, nullptr);
    // Anchors count y upwards, so the top right corner is (1, 1).
    EXPECT_EQ(banner->getComponent<Image>()->rect.anchor, glm::vec2(1.0f, 1.0f));
    EXPECT_TRUE(advertisement().bannerShown());
    advertisement().bannerHide(false);
    netFrames(1);
    EXPECT_EQ(engine.scene().find("AdBanner"), nullptr);
    EXPECT_FALSE(advertisement().bannerShown());
    // Shown again from the creative it kept: no new load.
    advertisement().bannerShow("Banner_Android");
    // Checked without running a frame, so there is no time for an answer from the server.
    EXPECT_NE(engine.scene().find("AdBanner"), nullptr);
}

}  // namespace
}  // namespace kv::test
