#pragma once
// An engine scene with the online components against a real korvela-server on loopback, advanced
// the way headless frames are: answers delivered at the start of a frame, the frame ended once
// its requests have answered.
#include <memory>

#include "platform/backend/backend.h"
#include "platform/backend/device_id.h"
#include "platform/core/log.h"
#include "support/api_client.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"
#include "support/server_process.h"

namespace kv::test {

class OnlineTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(server.ok());
        backend().configure({server.url(), 2.0f});
        setDeviceIdOverride("test-device");
        api = std::make_unique<ApiClient>(server.port());
    }
    void TearDown() override {
        EngineFixture::TearDown();
        setDeviceIdOverride("");
        webClient().poll();  // answers for the destroyed scene are dropped here
    }
    void netFrames(int n) {
        for (int i = 0; i < n; ++i) {
            webClient().poll();
            frame();
            webClient().waitForAll();
        }
    }
    // A player of the board made straight through the API; returns its player id.
    std::string otherPlayer(const std::string& customId, int value, const std::string& name = {}) {
        const Reply login = api->login(customId);
        const std::string ticket = ticketOf(login);
        if (!name.empty())
            api->post("/v1/player/display-name", nlohmann::json{{"displayName", name}}, ticket);
        api->postValue(ticket, value);
        return login.body["playerId"];
    }

    // The panel's own posts of the distance (a panel without a recorded run) reach a board that
    // trusts them; the verified board is the runs' tests' (tests/server/runs_test.cpp).
    ServerProcess server{freshDir("online"), {"--config", trustingConfig().string()}};
    std::unique_ptr<ApiClient> api;
    LogCapture log;
};

}  // namespace kv::test
