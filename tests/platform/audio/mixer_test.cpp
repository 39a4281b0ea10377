// The mixer without a sound card: the mixing function (volume, summing, clamping, looping and
// ending), the ramp that keeps volume changes from clicking, and the command path from the main
// thread to the mixer, including who drops the last reference to a clip.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/core/log.h"

namespace kv {
namespace {

// Frame i of a mono clip holds (i mod 997 + 1) / 1000, so every frame says where it came from.
AudioClipRef numbered(std::size_t frames) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = static_cast<float>(i % 997 + 1) / 1000.0f;
    return AudioClip::create("numbered", 1, std::move(s));
}

AudioClipRef constant(std::size_t frames, float value, int channels = 1) {
    return AudioClip::create("constant", channels, std::vector<float>(frames * channels, value));
}

MixVoice voiceOf(const AudioClipRef& clip, float volume = 1, bool loop = false, std::size_t position = 0) {
    MixVoice v;
    v.clip = clip.get();
    v.position = position;
    v.volume = v.gain = volume;
    v.loop = loop;
    v.active = true;
    return v;
}

// --------------------------------------------------------------------------- mixing function

TEST(MixVoices, ScalesEachVoiceByItsVolumeAndSumsThem) {
    const AudioClipRef mono = numbered(64);
    std::vector<float> stereoSamples;
    for (int i = 0; i < 64; ++i) stereoSamples.insert(stereoSamples.end(), {0.25f, -0.125f});
    const AudioClipRef stereo = AudioClip::create("stereo", 2, stereoSamples);
    for (float volume : {0.0f, 0.3f, 0.5f, 1.0f}) {
        std::vector<MixVoice> voices{voiceOf(mono, volume), voiceOf(stereo, 0.5f)};
        std::vector<float> out(2 * 64);
        mixVoices(voices, out);
        for (std::size_t f = 0; f < 64; ++f) {
            const float m = mono->sample(f, 0) * volume;
            ASSERT_NEAR(out[2 * f], m + 0.125f, 1e-6f) << "volume " << volume << " frame " << f;
            ASSERT_NEAR(out[2 * f + 1], m - 0.0625f, 1e-6f) << "volume " << volume << " frame " << f;
        }
        EXPECT_EQ(voices[0].position, 64u);
    }
}

TEST(MixVoices, ClampsTheSumToFullScale) {
    const AudioClipRef loud = constant(32, 0.8f), low = constant(32, -0.9f);
    std::vector<MixVoice> voices{voiceOf(loud), voiceOf(loud)};
    std::vector<float> out(64);
    mixVoices(voices, out);
    for (float s : out) ASSERT_EQ(s, 1.0f);
    voices = {voiceOf(low), voiceOf(low), voiceOf(loud, 0.5f)};  // -1.8 + 0.4
    mixVoices(voices, out);
    for (float s : out) ASSERT_EQ(s, -1.0f);
    voices = {voiceOf(loud), voiceOf(low)};  // -0.1: in range, left alone
    mixVoices(voices, out);
    for (float s : out) ASSERT_NEAR(s, -0.1f, 1e-6f);
}

TEST(MixVoices, ClearsTheBufferAndSkipsInactiveVoices) {
    const AudioClipRef clip = numbered(16);
    MixVoice idle = voiceOf(clip);
    idle.active = false;
    std::vector<MixVoice> voices{idle};
    std::vector<float> out(32, 0.7f);  // whatever the sound card left there
    mixVoices(voices, out);
    for (float s : out) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(voices[0].position, 0u) << "an inactive voice moved on";
}

TEST(MixVoices, LoopingVoiceWrapsToTheClipStart) {
    struct Case {
        std::size_t clipFrames, start, bufferFrames;
    };
    // Wrapping inside the buffer, exactly at its end, several times over (a clip shorter than a
    // buffer), and starting on the last frame.
    for (Case c : {Case{100, 90, 30}, Case{100, 70, 30}, Case{7, 0, 40}, Case{100, 99, 3}, Case{50, 0, 50}}) {
        const AudioClipRef clip = numbered(c.clipFrames);
        std::vector<MixVoice> voices{voiceOf(clip, 1, true, c.start)};
        std::vector<float> out(2 * c.bufferFrames);
        mixVoices(voices, out);
        for (std::size_t f = 0; f < c.bufferFrames; ++f) {
            const float want = clip->sample((c.start + f) % c.clipFrames, 0);
            ASSERT_FLOAT_EQ(out[2 * f], want)
                << "clip " << c.clipFrames << " from " << c.start << " frame " << f;
            ASSERT_FLOAT_EQ(out[2 * f + 1], want);
        }
        EXPECT_TRUE(voices[0].active);
        EXPECT_EQ(voices[0].position, (c.start + c.bufferFrames) % c.clipFrames);
    }
}

TEST(MixVoices, OtherVoicesStopAtTheClipEnd) {
    struct Case {
        std::size_t clipFrames, start, bufferFrames;
        bool stillActive;
    };
    for (Case c : {Case{100, 90, 30, false}, Case{100, 70, 30, false}, Case{100, 0, 64, true},
                   Case{10, 0, 64, false}, Case{100, 100, 8, false}}) {
        const AudioClipRef clip = numbered(c.clipFrames);
        std::vector<MixVoice> voices{voiceOf(clip, 1, false, c.start)};
        std::vector<float> out(2 * c.bufferFrames, 0.5f);
        mixVoices(voices, out);
        for (std::size_t f = 0; f < c.bufferFrames; ++f) {
            const std::size_t frame = c.start + f;
            const float want = frame < c.clipFrames ? clip->sample(frame, 0) : 0.0f;
            ASSERT_FLOAT_EQ(out[2 * f], want)
                << "clip " << c.clipFrames << " from " << c.start << " frame " << f;
            ASSERT_FLOAT_EQ(out[2 * f + 1], want);
        }
        EXPECT_EQ(voices[0].active, c.stillActive) << "clip " << c.clipFrames << " from " << c.start;
    }
}

TEST(MixVoices, AVoiceOfAnEmptyClipEndsQuietly) {
    const AudioClipRef empty = AudioClip::create("empty", 1, {});
    std::vector<MixVoice> voices{voiceOf(empty, 1, true)};
    std::vector<float> out(16, 1.0f);
    mixVoices(voices, out);
    EXPECT_FALSE(voices[0].active);
    for (float s : out) EXPECT_EQ(s, 0.0f);
}

TEST(MixVoices, AVolumeChangeRampsInsteadOfStepping) {
    const AudioClipRef ones = constant(1000, 1.0f);
    std::vector<MixVoice> voices{voiceOf(ones, 1, true)};
    voices[0].volume = 0;  // the gain is still 1: the change just arrived
    std::vector<float> out(2 * 400);
    mixVoices(voices, out);
    float previous = 1;
    for (std::size_t f = 0; f < 400; ++f) {
        ASSERT_LE(previous - out[2 * f], gainStep + 1e-6f) << "a step at frame " << f;
        ASSERT_LE(out[2 * f], previous) << "frame " << f;
        previous = out[2 * f];
    }
    EXPECT_GT(out[2 * 100], 0.5f) << "the ramp is a click of its own";
    EXPECT_EQ(out[2 * 260], 0.0f) << "the volume was not reached in about 6 ms";
    EXPECT_EQ(voices[0].gain, 0.0f);

    voices[0].volume = 0.5f;  // and back up, across buffers
    std::vector<float> shortBuffer(2 * 64);
    float reached = 0;
    for (int b = 0; b < 4; ++b) {
        mixVoices(voices, shortBuffer);
        ASSERT_LE(shortBuffer[0] - reached, gainStep + 1e-6f) << "a step at a buffer boundary";
        reached = shortBuffer[shortBuffer.size() - 2];
    }
    EXPECT_FLOAT_EQ(reached, 0.5f);
}

// -------------------------------------------------------------------------- commands to the mixer

class MixerDeviceTest : public ::testing::Test {
protected:
    // The mixer's output for `frames` frames, left channel.
    std::vector<float> render(std::size_t frames) {
        std::vector<float> out(2 * frames);
        device.mixer().render(out);
        std::vector<float> left(frames);
        for (std::size_t f = 0; f < frames; ++f) left[f] = out[2 * f];
        return left;
    }
    MixerDevice device;
};

TEST_F(MixerDeviceTest, PlayStopAndRestartReachTheMixer) {
    const AudioClipRef clip = numbered(1000);
    device.play(1, clip, 0.5f, false);
    std::vector<float> out = render(100);
    for (std::size_t f = 0; f < 100; ++f) ASSERT_FLOAT_EQ(out[f], clip->sample(f, 0) * 0.5f);

    device.play(1, clip, 0.5f, false);  // again while playing: from the start
    out = render(10);
    EXPECT_FLOAT_EQ(out[0], clip->sample(0, 0) * 0.5f) << "a restart went on where it was";

    device.setVolume(1, 1.0f);
    out = render(400);
    EXPECT_FLOAT_EQ(out[399], clip->sample(409, 0)) << "the volume change did not arrive";

    device.stop(1);
    out = render(64);
    for (float s : out) ASSERT_EQ(s, 0.0f) << "a stopped voice still sounds";
    EXPECT_EQ(device.mixer().activeVoices(), 0u);
}

TEST_F(MixerDeviceTest, AStartPositionAndLoopFlagArrive) {
    const AudioClipRef clip = numbered(44100);  // 1 s
    device.play(7, clip, 1, true, 2.5);         // 2.5 s into a looping 1 s clip: half-way
    std::vector<float> out = render(4);
    EXPECT_FLOAT_EQ(out[0], clip->sample(22050, 0));

    device.play(8, numbered(100), 1, false);
    device.setLoop(8, true);
    render(250);
    EXPECT_EQ(device.mixer().activeVoices(), 2u) << "the voice ended although it was set to loop";
}

TEST_F(MixerDeviceTest, OnlyTheMainThreadDropsTheLastReferenceToAClip) {
    std::weak_ptr<const AudioClip> watched;
    {
        AudioClipRef clip = numbered(50);
        watched = clip;
        device.play(3, clip, 1, false);
    }
    render(10);
    device.stop(3);
    render(10);  // the mixer lets go of the clip
    EXPECT_FALSE(watched.expired()) << "the audio thread freed a clip";
    device.mixer().releaseRetired();
    EXPECT_TRUE(watched.expired()) << "the clip came back to the main thread but was kept";

    // The same for a voice replaced by a restart with another clip, and one that simply ran out.
    std::weak_ptr<const AudioClip> first, second;
    {
        AudioClipRef a = numbered(20), b = numbered(20);
        first = a, second = b;
        device.play(4, a, 1, false);
        render(5);
        device.play(4, b, 1, false);
    }
    render(64);  // a replaced, b ran out
    EXPECT_FALSE(first.expired());
    device.mixer().releaseRetired();
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(second.expired());  // the device's own record of voice 4 still holds it
    device.stop(4);
    EXPECT_TRUE(second.expired()) << "a clip that ran out was kept by the mixer";
}

// A clip made on demand (the music) is made on a thread of its own once the sound card starts it,
// and sounds from where it has got to in the meantime; the device that plays no sound never makes it.
TEST_F(MixerDeviceTest, AClipMadeOnDemandIsMadeOffThisThreadAndJoinsInTime) {
    const AudioClipRef model = numbered(2000);
    std::atomic<int> made{0};
    std::atomic<bool> release{false};
    const std::thread::id main = std::this_thread::get_id();
    std::atomic<bool> madeOnMain{false};
    auto deferred = [&] {
        return AudioClip::deferred("music", 1, 2000, [&] {
            ++made;
            madeOnMain = std::this_thread::get_id() == main;
            while (!release) std::this_thread::yield();
            return model->samples();
        });
    };

    AudioDevice silent;  // headless: keeps time, makes nothing
    const AudioClipRef unheard = deferred();
    silent.play(3, unheard, 1, true);
    EXPECT_TRUE(silent.isPlaying(3));
    EXPECT_EQ(made, 0) << "a game without sound made the music";
    EXPECT_EQ(unheard->readySamples(), nullptr);

    const AudioClipRef clip = deferred();
    device.play(1, clip, 1.0f, true);
    std::vector<float> out = render(300);
    for (float f : out) ASSERT_EQ(f, 0.0f) << "sounded before its samples were made";
    release = true;
    clip->samples();  // waits for the thread making them
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(madeOnMain) << "made on the thread that started it";
    out = render(200);
    for (std::size_t f = 0; f < out.size(); ++f)
        ASSERT_FLOAT_EQ(out[f], model->sample(300 + f, 0)) << "frame " << f;
}

TEST_F(MixerDeviceTest, TooManyVoicesAreDroppedWithOneWarning) {
    LogCapture log;
    const AudioClipRef quiet = constant(4410, 0.01f);
    for (VoiceId id = 1; id <= Mixer::maxVoices + 6; ++id) device.play(id, quiet, 1, true);
    std::vector<float> out = render(8);
    EXPECT_NEAR(out[0], 0.01f * Mixer::maxVoices, 1e-4f);
    device.play(1000, quiet, 1, true);  // the next command reports what the mixer saw
    device.play(1001, quiet, 1, true);
    render(8);
    device.play(1002, quiet, 1, true);
    EXPECT_EQ(log.count("sounds at once"), 1);
}

TEST_F(MixerDeviceTest, CommandsBeyondTheRingWaitInOrder) {
    const AudioClipRef clip = constant(44100, 1.0f);
    device.play(5, clip, 0, true);
    // Far more changes than the ring holds, while the audio thread does not run.
    for (int i = 0; i < 3000; ++i) device.setVolume(5, static_cast<float>(i % 10) / 10.0f);
    device.setVolume(5, 0.25f);
    device.stop(6);  // another voice: nothing to stop
    ASSERT_GT(device.backlog(), 0u);
    for (int i = 0; i < 4 && device.backlog() > 0; ++i) {
        render(8);
        (void)device.isPlaying(5);  // any later call hands over what waited
    }
    EXPECT_EQ(device.backlog(), 0u);
    std::vector<float> out = render(600);
    EXPECT_FLOAT_EQ(out[599], 0.25f) << "the last volume set was not the one that stayed";
    device.stop(5);
    for (int i = 0; i < 2; ++i) render(8);
    EXPECT_EQ(device.mixer().activeVoices(), 0u);
}

TEST_F(MixerDeviceTest, ReplacingTheDeviceKeepsWhatPlays) {
    AudioDevice silent;
    const AudioClipRef clip = numbered(44100);
    silent.play(9, clip, 0.5f, true, 0.25);
    for (const AudioDevice::VoiceState& v : silent.playing())
        device.play(v.id, v.clip, v.volume, v.loop, v.position);
    std::vector<float> out = render(2);
    EXPECT_FLOAT_EQ(out[0], clip->sample(11025, 0) * 0.5f);
}

// The audio thread renders while the main thread plays and stops; every clip comes back and
// nothing sounds once everything is stopped. Mostly a target for the thread sanitizer.
TEST_F(MixerDeviceTest, RendersOnAnotherThreadWhileTheMainThreadCommands) {
    std::vector<std::weak_ptr<const AudioClip>> watched;
    std::atomic<bool> running{true};
    Mixer& mixer = device.mixer();
    std::thread audioThread([&] {
        std::vector<float> out(2 * 128);
        while (running.load()) mixer.render(out);
    });
    for (int i = 0; i < 2000; ++i) {
        AudioClipRef clip = numbered(static_cast<std::size_t>(50 + i % 300));
        watched.push_back(clip);
        const VoiceId id = static_cast<VoiceId>(i % 40 + 1);
        device.play(id, clip, 0.5f, i % 3 == 0);
        if (i % 5 == 0) device.setVolume(id, 0.2f);
        if (i % 7 == 0) device.stop(static_cast<VoiceId>((i + 13) % 40 + 1));
    }
    device.stopAll();
    while (device.backlog() > 0) device.isPlaying(1);
    const std::uint64_t mark = mixer.framesMixed();
    while (mixer.framesMixed() < mark + 512) std::this_thread::yield();  // the stop has been applied
    running = false;
    audioThread.join();
    std::vector<float> out(2 * 64);
    mixer.render(out);
    for (float s : out) ASSERT_EQ(s, 0.0f);
    mixer.releaseRetired();
    for (const auto& w : watched) ASSERT_TRUE(w.expired()) << "a clip was kept after everything stopped";
}

}  // namespace
}  // namespace kv
