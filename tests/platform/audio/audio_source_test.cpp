// Audio sources in a scene: playing on awake, keeping time on the frame clock with no sound card,
// ending and looping, stopping when disabled, deactivated or destroyed, clamped volume, restarts,
// copies, and handing what plays over to another device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"
#include "support/audio_fixture.h"

namespace kv {
namespace {

// Builds a mono clip whose length is rounded to a whole number of samples, so clipOf(0.1) has
// exactly 4410 at 44100 a second.
AudioClipRef clipOf(double seconds) {
    const auto frames = static_cast<std::size_t>(std::llround(seconds * AudioClip::sampleRate));
    std::vector<float> s(frames);
    // The values climb from 0.005 to 0.5 and start over every 100 frames. None is zero, so a
    // sounding frame cannot be mistaken for silence.
    for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(i % 100 + 1) / 200.0f;
    return AudioClip::create("test tone", 1, std::move(s));
}

class AudioSourceTest : public test::AudioFixture {
protected:
    // The scene owns the component, so the returned reference is good only until its object is
    // destroyed.
    AudioSource& source(double clipSeconds, bool loop, bool playOnAwake = true) {
        AudioSource* s = nullptr;
        load([&](Scene& scene) {
            s = &scene.createObject("Speaker").addComponent<AudioSource>();
            // The clip, loop flag and playOnAwake are set inside the load callback because they
            // must be in place before the source awakes.
            s->clip = clipOf(clipSeconds);
            s->setLoop(loop);
            s->playOnAwake = playOnAwake;
        });
        return *s;
    }
};

TEST_F(AudioSourceTest, PlaysOnAwakeAndKeepsTimeWithoutASoundCard) {
    AudioSource& s = source(10, false);
    ASSERT_TRUE(s.isPlaying()) << "playOnAwake did not start it";
    EXPECT_EQ(audio().name(), "none");
    EXPECT_EQ(s.time(), 0.0f);
    frames(30);
    // 30 frames give 0.5 s, so one fixture frame is 1/60 s; the other frame counts here rest on
    // that.
    EXPECT_NEAR(s.time(), 0.5f, 1e-4f);
    // Sound runs in real time: a slowed game does not slow the music.
    engine.setTimeScale(0.25f);
    frames(30);
    // Another 0.5 s of real time; counted in scaled time the source would stand at 0.625.
    EXPECT_NEAR(s.time(), 1.0f, 1e-4f);
}

TEST_F(AudioSourceTest, WithoutPlayOnAwakeItWaitsForPlay) {
    AudioSource& s = source(10, false, false);
    frames(5);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.time(), 0.0f);
    s.play();
    EXPECT_TRUE(s.isPlaying());
    frames(6);
    // Only the 6 frames after play() count; with the 5 silent ones it would read 0.183.
    EXPECT_NEAR(s.time(), 0.1f, 1e-4f);
}

TEST_F(AudioSourceTest, AClipThatDoesNotLoopEndsAtItsEnd) {
    AudioSource& s = source(0.1, false);
    frames(5);  // 0.083 s
    EXPECT_TRUE(s.isPlaying());
    frames(1);  // 0.1 s: the last sample has gone
    // Reaching the end exactly already counts as over: 6 frames of 735 samples are the clip's
    // 4410. Once ended, time() reads 0 rather than the clip's length.
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.time(), 0.0f);
    EXPECT_EQ(audio().playingCount(), 0u);
}

TEST_F(AudioSourceTest, ALoopingClipWraps) {
    AudioSource& s = source(0.1, true);
    frames(9);  // 0.15 s
    EXPECT_TRUE(s.isPlaying());
    EXPECT_NEAR(s.time(), 0.05f, 1e-4f);
    frames(600);  // 10 s
    EXPECT_TRUE(s.isPlaying());
    // 600 frames are 100 whole rounds of the clip, so the place is the same as before, within a
    // wider tolerance.
    EXPECT_NEAR(s.time(), 0.05f, 1e-3f);
}

TEST_F(AudioSourceTest, ChangingLoopWhilePlayingKeepsThePlace) {
    AudioSource& s = source(0.1, true);
    frames(9);  // 0.05 s into its second round
    // 0.15 s have passed since the start, more than the 0.1 s clip. The finished round must be
    // taken off when looping ends, or the voice would count as over at once.
    s.setLoop(false);
    EXPECT_NEAR(s.time(), 0.05f, 1e-4f);
    frames(2);  // 0.083
    EXPECT_TRUE(s.isPlaying());
    frames(1);  // past the end: over, not wrapped
    EXPECT_FALSE(s.isPlaying());

    s.play();
    frames(5);
    s.setLoop(true);
    frames(2);  // 0.117 s: wrapped
    EXPECT_TRUE(s.isPlaying());
    // 7 frames are 0.1167 s, less one round of 0.1 s.
    EXPECT_NEAR(s.time(), 0.0167f, 1e-3f);
}

TEST_F(AudioSourceTest, PlayWhilePlayingRestartsFromTheStart) {
    AudioSource& s = source(10, false);
    frames(30);
    s.play();
    EXPECT_EQ(s.time(), 0.0f);
    frames(1);
    EXPECT_NEAR(s.time(), 1.0f / 60, 1e-4f) << "the restart kept the old start time";
    // A source keeps one voice, so playing again replaces it instead of adding to it.
    EXPECT_EQ(audio().playingCount(), 1u) << "a restart left a second voice";
}

TEST_F(AudioSourceTest, DisablingDeactivatingOrDestroyingStopsIt) {
    AudioSource& s = source(10, true);
    frames(3);
    s.setEnabled(false);
    EXPECT_FALSE(s.isPlaying());
    s.setEnabled(true);  // playOnAwake: it plays again, from the start
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(s.time(), 0.0f);

    frames(3);
    s.gameObject().setActive(false);
    EXPECT_FALSE(s.isPlaying());
    {
        LogCapture log;
        s.play();
        EXPECT_FALSE(s.isPlaying()) << "an inactive source played";
        EXPECT_TRUE(log.contains("cannot play while disabled or inactive"));
    }
    // playOnAwake starts it here, as it did on enabling; the refused play() above had started
    // nothing.
    s.gameObject().setActive(true);
    EXPECT_TRUE(s.isPlaying());

    engine.scene().destroy(s.gameObject());
    // From the destroy on, s must not be used, so the check asks the device instead.
    frames(1);
    EXPECT_EQ(audio().playingCount(), 0u) << "a destroyed source still plays";
}

TEST_F(AudioSourceTest, VolumeIsClampedOnWrite) {
    AudioSource& s = source(10, true);
    struct Case {
        float written, read;
    };
    for (Case c : {Case{0.5f, 0.5f}, Case{-0.2f, 0}, Case{1.7f, 1}, Case{0, 0}, Case{1, 1},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0},
                   Case{std::numeric_limits<float>::infinity(), 1}}) {
        s.setVolume(c.written);
        EXPECT_EQ(s.volume(), c.read) << "wrote " << c.written;
        // Volume 0 mutes the voice but does not end it, so one voice is expected for every case;
        // this also guards the index below.
        ASSERT_EQ(audio().playing().size(), 1u);
        EXPECT_EQ(audio().playing()[0].volume, c.read) << "the playing voice did not follow " << c.written;
    }
}

TEST_F(AudioSourceTest, PlayWithoutAClipSaysSoAndPlaysNothing) {
    AudioSource& s = source(10, false, false);
    s.clip.reset();
    LogCapture log;
    s.play();
    EXPECT_FALSE(s.isPlaying());
    EXPECT_TRUE(log.contains("without a clip"));
}

TEST_F(AudioSourceTest, ACopiedSourceIsAVoiceOfItsOwn) {
    AudioSource& s = source(10, true);
    frames(3);
    GameObject& copy = engine.scene().instantiate(s.gameObject());
    AudioSource& twin = *copy.getComponent<AudioSource>();
    // The device tells voices apart by id, so a copied id would make stopping one source stop
    // both.
    EXPECT_NE(twin.voiceId(), s.voiceId());
    EXPECT_TRUE(twin.isPlaying());
    EXPECT_EQ(twin.clip, s.clip);
    EXPECT_TRUE(twin.loop());
    twin.stop();
    EXPECT_TRUE(s.isPlaying()) << "stopping the copy stopped the original";
    EXPECT_EQ(audio().playingCount(), 1u);
}

TEST_F(AudioSourceTest, AnotherDeviceTakesOverWhatPlays) {
    AudioSource& s = source(10, true);
    s.setVolume(0.5f);
    frames(30);
    auto owned = std::make_unique<MixerDevice>();
    // The reference is taken before the pointer is moved away, and holds for as long as the device
    // stays installed.
    MixerDevice& mixerDevice = *owned;
    installAudioDevice(std::move(owned));
    EXPECT_EQ(&audio(), &mixerDevice);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_NEAR(s.time(), 0.5f, 1e-4f);
    std::vector<float> out(2 * 4);
    mixerDevice.mixer().render(out);
    // 0.5 s is frame 22050, which holds (50 + 1) / 200 = 0.255, so 0.1275 is expected at half
    // volume. The first sample is already at that volume, with no ramp up from silence.
    EXPECT_FLOAT_EQ(out[0], s.clip->sample(22050, 0) * 0.5f) << "the mixer did not start where it was";
}

TEST_F(AudioSourceTest, ARestartIsHeardFromTheFirstSample) {
    auto owned = std::make_unique<MixerDevice>();
    MixerDevice& mixerDevice = *owned;
    installAudioDevice(std::move(owned));
    AudioSource& s = source(1, false, false);
    s.play();
    std::vector<float> out(2 * 300);
    mixerDevice.mixer().render(out);
    // This moves the source's frame clock only; the mixer advances just when render() is called.
    frames(1);
    s.play();
    mixerDevice.mixer().render(out);
    for (std::size_t f = 0; f < 300; ++f) ASSERT_FLOAT_EQ(out[2 * f], s.clip->sample(f, 0)) << "frame " << f;
    s.setEnabled(false);
    // The stop is a command that the mixer takes up while rendering, so the voice count is read
    // after this call. Only 900 of the clip's 44100 frames have been asked for by then, so the
    // voice cannot have run out by itself.
    mixerDevice.mixer().render(out);
    EXPECT_EQ(mixerDevice.mixer().activeVoices(), 0u) << "disabling did not reach the mixer";
}

}  // namespace
}  // namespace kv
