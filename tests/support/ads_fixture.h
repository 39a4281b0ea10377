#pragma once
// Scenes with advertising against a real korvela-server whose advertising config the test picks:
// short advertisements (2 s, skippable after 1 s), and placements that fill or not.
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/adservice/ad_service.h"
#include "platform/backend/backend.h"
#include "platform/core/log.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"
#include "support/server_process.h"

namespace kv::test {

inline const char* const testGameId = "4471903";

struct AdsServerConfig {
    bool rewardedFills = true;
    bool interstitialFills = true;
    bool creativesFail = false;
};

inline std::filesystem::path adsConfigFile(const AdsServerConfig& c) {
    using nlohmann::json;
    const json doc = {{"games", {testGameId}},
                      {"placements",
                       {{"Banner_Android", {{"kind", "banner"}}},
                        {"Interstitial_Android", {{"kind", "interstitial"}, {"fill", c.interstitialFills}}},
                        {"Rewarded_Android", {{"kind", "rewarded"}, {"fill", c.rewardedFills}}}}},
                      {"creativesFail", c.creativesFail},
                      {"campaigns",
                       {{{"id", "short"},
                         {"title", "Short"},
                         {"picture", "rickshaw"},
                         {"link", "https://korvela.example/short"},
                         {"seconds", 2},
                         {"skipAfter", 1},
                         {"placements", {"Interstitial_Android", "Rewarded_Android"}}},
                        {{"id", "strip"},
                         {"title", "Strip"},
                         {"picture", "racer"},
                         {"link", "https://korvela.example/strip"},
                         {"seconds", 30},
                         {"skipAfter", 30},
                         {"placements", {"Banner_Android"}}}}}};
    return writeFile("ads.json", doc.dump());
}

inline std::unique_ptr<ServerProcess> startAdsServer(const AdsServerConfig& c) {
    return std::make_unique<ServerProcess>(
        freshDir("ads-server"), std::vector<std::string>{"--ads-config", adsConfigFile(c).string()});
}

class AdsFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        useServer(AdsServerConfig{});
    }
    void TearDown() override {
        EngineFixture::TearDown();
        advertisement().reset();
        webClient().poll();  // answers for the destroyed scene are dropped here
    }
    void useServer(const AdsServerConfig& c) {
        server = startAdsServer(c);
        ASSERT_TRUE(server->ok());
        backend().configure({server->url(), 2.0f});
        AdServiceSettings ads;
        ads.baseUrl = server->url();
        ads.timeoutSeconds = 2.0f;
        advertisement().configure(ads);
    }
    // Frames the way headless runs make them: answers at the start, the frame ends once its
    // requests have answered.
    void netFrames(int n) {
        for (int i = 0; i < n; ++i) {
            webClient().poll();
            frame();
            webClient().waitForAll();
        }
    }
    // Real seconds of frames (the advertisement's clock).
    void seconds(float s) { netFrames(static_cast<int>(s * 60.0f + 0.5f)); }

    std::unique_ptr<ServerProcess> server;
    LogCapture log;
};

}  // namespace kv::test
