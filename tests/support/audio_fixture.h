#pragma once
// An engine fixture whose tests each start on a fresh null audio device with nothing playing (a new
// device takes over what the old one played, so that is stopped first).
#include "platform/audio/audio.h"
#include "support/engine_fixture.h"

namespace kv::test {

class AudioFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        audio().stopAll();
        installAudioDevice(nullptr);
    }
    void TearDown() override {
        EngineFixture::TearDown();
        audio().stopAll();
        installAudioDevice(nullptr);
    }
};

}  // namespace kv::test
