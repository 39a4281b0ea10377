// The sound card through SDL, on machines without one: SDL's dummy driver stands in for a card
// (its thread calls the mixer as a card would), and a driver that does not exist stands for a
// machine with no sound at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"

namespace kv {
namespace {

// Chooses SDL's audio driver for one test.
class AudioDriver {
public:
    explicit AudioDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
    ~AudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
};

class SdlAudioTest : public ::testing::Test {
protected:
    void TearDown() override {
        audio().stopAll();
        installAudioDevice(nullptr);
    }
};

TEST_F(SdlAudioTest, NoSoundCardLeavesTheNullDeviceWithOneLine) {
    AudioDriver driver("no-such-driver");
    std::string error;
    EXPECT_EQ(openSdlAudio(error), nullptr);
    EXPECT_FALSE(error.empty());

    LogCapture log;
    EXPECT_FALSE(installSdlAudio());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, LogLevel::Warning);
    EXPECT_NE(log.entries()[0].text.find("without sound"), std::string::npos) << log.entries()[0].text;
    EXPECT_EQ(audio().name(), "none");
    // And the game goes on: voices keep their bookkeeping on the null device.
    audio().play(1, AudioClip::create("c", 1, std::vector<float>(100, 0.5f)), 1, true);
    EXPECT_TRUE(audio().isPlaying(1));
}

// The audio thread really runs the mixer: a clip played on it is mixed to its end and handed back,
// and closing the device stops the thread before the mixer goes.
TEST_F(SdlAudioTest, TheCardsThreadMixesWhatTheGameThreadPlays) {
    AudioDriver driver("dummy");
    LogCapture log;
    ASSERT_TRUE(installSdlAudio()) << (log.entries().empty() ? "" : log.entries()[0].text);
    EXPECT_EQ(audio().name(), "sdl:dummy");
    auto* device = dynamic_cast<MixerDevice*>(&audio());
    ASSERT_NE(device, nullptr);

    std::weak_ptr<const AudioClip> watched;
    {
        AudioClipRef clip = AudioClip::create("blip", 1, std::vector<float>(2000, 0.5f));
        watched = clip;
        device->play(1, clip, 1, false);
        device->stop(1);  // the bookkeeping forgets it; the mixer gets the start and the stop
        device->play(2, clip, 1, false);
    }
    device->stopAll();
    // Wait for the card's thread to get through the commands (a few buffers at most; the limit is
    // only there so a broken thread fails the test instead of hanging it).
    const std::uint64_t mark = device->mixer().framesMixed();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device->mixer().framesMixed() < mark + 4096 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(device->mixer().framesMixed(), mark + 4096) << "the audio thread does not run the mixer";
    device->mixer().releaseRetired();
    EXPECT_TRUE(watched.expired()) << "the mixer kept a clip after everything stopped";
    installAudioDevice(nullptr);  // closes the card while the thread runs
    EXPECT_EQ(audio().name(), "none");
}

}  // namespace
}  // namespace kv
