// The advertising service's endpoints against a real korvela-server: what a game gets, and every
// bad request refused with a 4xx that keeps nothing.
#include <cstdlib>
#include <optional>

#include "server_fixture.h"

namespace kv::test {
namespace {

using nlohmann::json;

// Starts a server with a generated advertising configuration, sends it requests over HTTP and
// compares the replies with the rows read back from the ad_events table. The fixture's tests run
// once for each store and have to call startAds() before load() or any other request, because what
// the server answers depends on that configuration. The game id below goes into both the
// configuration and the requests, so a refused request differs from an accepted one just where a
// case says so. The last test uses no fixture: it looks at the exit code and error text of a
// server that must not start.
const char* const game = "4471903";

// Campaign order matters here: "one" precedes "two" and both list Rewarded_Android, which the
// turn-taking test relies on. Interstitial_Android belongs to "one" alone and Banner_Android to
// "two" alone, so a load of either has one possible creative.
std::string adsConfig(bool rewardedFills, bool creativesFail) {
    // The JSON library reads a brace list as an object when each item is a pair beginning with a
    // string, and otherwise as an array. So {game} becomes an array of one id, and the campaigns
    // an array of two objects.
    return json{{"games", {game}},
                {"placements",
                 {{"Banner_Android", {{"kind", "banner"}}},
                  {"Interstitial_Android", {{"kind", "interstitial"}}},
                  {"Rewarded_Android", {{"kind", "rewarded"}, {"fill", rewardedFills}}}}},
                {"creativesFail", creativesFail},
                {"campaigns",
                 {{{"id", "one"},
                   {"title", "One"},
                   {"picture", "rickshaw"},
                   {"link", "https://korvela.example/one"},
                   {"seconds", 3},
                   {"skipAfter", 1},
                   {"placements", {"Interstitial_Android", "Rewarded_Android"}}},
                  {{"id", "two"},
                   {"title", "Two"},
                   {"picture", "wheel"},
                   {"link", "https://korvela.example/two"},
                   {"seconds", 2},
                   {"skipAfter", 5},
                   {"placements", {"Rewarded_Android", "Banner_Android"}}}}}}
        .dump();
}

// The advertising reports are kept in the store that keeps the players, so these tests run on
// both stores.
class AdsApiTest : public ServerTest {
protected:
    // The server's default data folder points at an empty folder of the test's: nothing may land
    // there, whichever store is named.
    void SetUp() override {
        const char* before = std::getenv("XDG_DATA_HOME");
        // Copied before setenv runs, since setenv may invalidate the text getenv points to. A
        // variable that was not set leaves savedDataHome without a value, which differs from one
        // set to an empty text.
        if (before) savedDataHome = before;
        // The final 1 replaces an existing value. This has to precede startAds(), because a
        // process receives its environment when it is started.
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        useNewStore();
    }
    void TearDown() override {
        // The environment is shared by the whole test program, so the earlier state is put back
        // for the tests that follow, including the state of not being set at all.
        if (savedDataHome)
            setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::filesystem::path dataHome = freshDir("data-home");
    std::optional<std::string> savedDataHome;
    // Each test starts the server with its own advertising config.
    void startAds(bool rewardedFills = true, bool creativesFail = false) {
        // The defaults give the ordinary case, in which rewarded placements fill and pictures
        // download, so a test passes flags only to turn one of these round.
        start({"--ads-config", writeFile("ads.json", adsConfig(rewardedFills, creativesFail)).string()});
    }
    std::string reportRows() const {
        // Without ORDER BY the database may return rows in any order, and the tests compare the
        // result as one text. With no reports kept, that text is empty.
        return rows(
            "SELECT game_id, placement, creative_id, event, completion FROM ad_events ORDER BY event_id");
    }
    // The status is left to the caller. Each call for Rewarded_Android also moves its turn on, so
    // the order of loads within a test matters.
    Reply load(const std::string& placement) {
        return api->post("/ads/v1/load", json{{"gameId", game}, {"placement", placement}});
    }
};

TEST_P(AdsApiTest, InitLoadPictureAndReportsOfAGame) {
    startAds();
    const Reply init = api->post("/ads/v1/init", json{{"gameId", game}});
    ASSERT_EQ(init.status, 200);
    EXPECT_EQ(init.body["placements"].size(), 3u);

    // The rewarded placement takes its two campaigns in turn.
    const Reply first = load("Rewarded_Android");
    const Reply second = load("Rewarded_Android");
    // Stops the test when nothing was filled, because the checks below read fields of the
    // creative.
    ASSERT_TRUE(first.body["fill"].get<bool>());
    EXPECT_EQ(first.body["creative"]["id"], "one");
    EXPECT_EQ(second.body["creative"]["id"], "two");
    EXPECT_EQ(first.body["creative"]["seconds"], 3);
    EXPECT_EQ(first.body["creative"]["skipAfter"], 1);
    // No height appears in the configuration, so this figure is the server's own.
    EXPECT_EQ(load("Banner_Android").body["creative"]["height"], 100);

    // A plain HTTP client is used because the checks need the raw bytes and the Content-Type
    // header. The creative's image field is a path on the same server, so it can be passed to Get
    // as it is.
    httplib::Client http("127.0.0.1", server->port());
    auto picture = http.Get(first.body["creative"]["image"].get<std::string>());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    // A PNG begins with one non-text byte followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");

    // These two events carry no completion, which is why their rows below show NULL in that
    // column. A "complete" event must carry one and is sent separately.
    for (const char* event : {"start", "click"})
        EXPECT_EQ(api->post("/ads/v1/report", json{{"gameId", game},
                                                   {"placement", "Rewarded_Android"},
                                                   {"creativeId", "one"},
                                                   {"event", event}})
                      .status,
                  200);
    EXPECT_EQ(api->post("/ads/v1/report", json{{"gameId", game},
                                               {"placement", "Rewarded_Android"},
                                               {"creativeId", "one"},
                                               {"event", "complete"},
                                               {"completion", "skipped"}})
                  .status,
              200);
    EXPECT_EQ(reportRows(),
              "4471903|Rewarded_Android|one|start|NULL|\n"
              "4471903|Rewarded_Android|one|click|NULL|\n"
              "4471903|Rewarded_Android|one|complete|skipped|\n");
    EXPECT_TRUE(std::filesystem::is_empty(dataHome)) << "the server kept something outside its store";
}

TEST_P(AdsApiTest, ConfigDecidesFillAndWhetherCreativesDownload) {
    startAds(false, true);
    // The whole body is compared, so an unfilled reply may carry nothing besides the flag. The
    // extra parentheses stop the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(load("Rewarded_Android").body, (json{{"fill", false}}));
    const Reply interstitial = load("Interstitial_Android");
    ASSERT_TRUE(interstitial.body["fill"].get<bool>());
    httplib::Client http("127.0.0.1", server->port());
    auto picture = http.Get(interstitial.body["creative"]["image"].get<std::string>());
    ASSERT_TRUE(picture);
    // The load above was still filled: creativesFail affects the picture's download, not the
    // choice of a creative.
    EXPECT_EQ(picture->status, 503);
}

TEST_P(AdsApiTest, EveryBadRequestIsA4xxWithItsCodeAndKeepsNothing) {
    startAds();
    // A report that would be accepted as it stands. Each case made from it changes one field, so
    // the refusal can be traced to that field.
    const json report = {
        {"gameId", game}, {"placement", "Rewarded_Android"}, {"creativeId", "one"}, {"event", "start"}};
    // A null value removes the field and any other value replaces it: with("creativeId", nullptr)
    // sends a report with no creativeId. The copy keeps one case from affecting the next.
    auto with = [&](const char* key, json value) {
        json b = report;
        if (value.is_null())
            b.erase(key);
        else
            b[key] = std::move(value);
        return b.dump();
    };
    // The body is held as text, so that malformed JSON such as a lone brace can be sent too. Some
    // cases differ narrowly: a gameId sent as a number is invalid_request, while a seven-digit
    // text that is not configured is invalid_argument. Banner_Android is a known placement, but
    // campaign "one" does not list it, so that report gets unknown_creative.
    struct Case {
        const char* path;
        std::string body;
        int status;
        const char* code;
    } cases[] = {
        {"/ads/v1/init", "{", 400, "invalid_request"},
        {"/ads/v1/init", "[1]", 400, "invalid_request"},
        {"/ads/v1/init", R"({})", 400, "invalid_request"},
        {"/ads/v1/init", R"({"gameId": 4471903})", 400, "invalid_request"},
        {"/ads/v1/init", R"({"gameId": "447190"})", 400, "invalid_argument"},
        {"/ads/v1/init", R"({"gameId": "44719030"})", 400, "invalid_argument"},
        {"/ads/v1/init", R"({"gameId": "44x1903"})", 400, "invalid_argument"},
        {"/ads/v1/init", R"({"gameId": "1234567"})", 400, "invalid_argument"},
        {"/ads/v1/load", R"({"gameId": "1234567", "placement": "Rewarded_Android"})", 400,
         "invalid_argument"},
        {"/ads/v1/load", R"({"gameId": "4471903"})", 400, "invalid_request"},
        {"/ads/v1/load", R"({"gameId": "4471903", "placement": "Video"})", 404, "unknown_placement"},
        {"/ads/v1/report", with("gameId", "7654321"), 400, "invalid_argument"},
        {"/ads/v1/report", with("placement", "Nope"), 404, "unknown_placement"},
        {"/ads/v1/report", with("creativeId", "three"), 400, "unknown_creative"},
        {"/ads/v1/report", with("placement", "Banner_Android"), 400, "unknown_creative"},
        {"/ads/v1/report", with("creativeId", nullptr), 400, "invalid_request"},
        {"/ads/v1/report", with("event", "view"), 400, "invalid_event"},
        {"/ads/v1/report", with("event", "complete"), 400, "invalid_request"},
        {"/ads/v1/report", with("completion", "completed"), 400, "invalid_completion"},
        {"/ads/v1/report",
         json{{"gameId", game},
              {"placement", "Rewarded_Android"},
              {"creativeId", "one"},
              {"event", "complete"},
              {"completion", "halfway"}}
             .dump(),
         400, "invalid_completion"},
    };
    for (const Case& c : cases) {
        const Reply r = api->post(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
        EXPECT_EQ(r.code(), c.code) << c.path << " " << c.body;
    }
    EXPECT_EQ(api->get("/ads/v1/creatives/three.png").code(), "unknown_creative");
    // %2F is an encoded slash, so the name decodes to ../ads.png. Just the status is compared
    // here.
    EXPECT_EQ(api->get("/ads/v1/creatives/..%2Fads.png").status, 404);
    // This test sends no valid report, so one row of any kind means that a refused request was
    // kept.
    EXPECT_EQ(reportRows(), "");
}

// The fixture's TEST_P bodies run only through this instantiation, once with each store.
INSTANTIATE_TEST_SUITE_P(Stores, AdsApiTest, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

TEST(AdsServerOptions, ABadAdvertisingConfigStopsTheServerAndNamesTheField) {
    // The second field is a fragment of the expected message. For a faulty entry it is the path to
    // the field, with list positions counted from 0: the last case names placement Q where only P
    // is defined, and so expects campaigns[0].placements.
    struct Case {
        std::string config;
        std::string says;
    } cases[] = {
        {"{", "not a JSON object"},
        {R"({"games": ["123"], "placements": {}, "campaigns": []})", "7-digit"},
        {R"({"games": [], "placements": {"P": {"kind": "video"}}, "campaigns": []})", "placements.P.kind"},
        {R"({"games": [], "placements": {"P": {"kind": "banner"}}, "campaigns": [{"id": "a", "title": "t",
            "picture": "rickshaw", "link": "http://x", "seconds": 3, "skipAfter": 1, "placements": ["P"]}]})",
         "campaigns[0].link"},
        {R"({"games": [], "placements": {"P": {"kind": "banner"}}, "campaigns": [{"id": "a", "title": "t",
            "picture": "rickshaw", "link": "https://x", "seconds": 3, "skipAfter": 1, "placements": ["Q"]}]})",
         "campaigns[0].placements"},
    };
    for (const Case& c : cases) {
        const ServerRun run = runServerToEnd({"--ads-config", writeFile("ads.json", c.config).string()});
        EXPECT_EQ(run.exitCode, 2) << c.config;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace kv::test
