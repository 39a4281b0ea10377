// The generated sounds: the expected length and layout, never clipping, really sounding (in every
// bar of the music, not just somewhere), a loop whose end runs into its start without a step, and
// the same samples for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "platform/audio/synth.h"

namespace kv {
namespace {

double rms(const AudioClip& clip, std::size_t firstFrame, std::size_t frames) {
    double sum = 0;
    for (std::size_t f = firstFrame; f < firstFrame + frames; ++f)
        for (int c = 0; c < clip.channels(); ++c) sum += clip.sample(f, c) * clip.sample(f, c);
    return std::sqrt(sum / static_cast<double>(frames * clip.channels()));
}

// A loop takes a tenth of a second to make; the tests share one per seed.
const AudioClipRef& loopFor(std::uint32_t seed) {
    static std::map<std::uint32_t, AudioClipRef> made;
    AudioClipRef& clip = made[seed];
    if (!clip) clip = synthMusicLoop(seed);
    return clip;
}
constexpr std::uint32_t seeds[] = {0u, 1u, 77u, 4000000000u};

float peak(const AudioClip& clip) {
    float p = 0;
    for (float s : clip.samples()) p = std::max(p, std::abs(s));
    return p;
}

TEST(SynthMusicLoop, IsSixteenSecondsOfStereoThatNeverClipsAndSoundsInEveryBar) {
    for (std::uint32_t seed : seeds) {
        const AudioClipRef& music = loopFor(seed);
        ASSERT_TRUE(music);
        EXPECT_EQ(music->channels(), 2);
        EXPECT_EQ(music->frames(), 16u * AudioClip::sampleRate) << "seed " << seed;
        const float loudest = peak(*music);
        EXPECT_LE(loudest, 1.0f) << "seed " << seed;
        EXPECT_GT(loudest, 0.5f) << "seed " << seed << ": normalised far too quietly";
        const std::size_t bar = 2 * AudioClip::sampleRate;
        for (std::size_t b = 0; b < 8; ++b)
            EXPECT_GT(rms(*music, b * bar, bar), 0.05)
                << "seed " << seed << ": bar " << b << " is (nearly) silent";
        // Both speakers carry the music, and not as one copy: the pad and arpeggio are spread.
        double left = 0, right = 0, apart = 0;
        for (std::size_t f = 0; f < music->frames(); ++f) {
            left += std::abs(music->sample(f, 0));
            right += std::abs(music->sample(f, 1));
            apart += std::abs(music->sample(f, 0) - music->sample(f, 1));
        }
        EXPECT_GT(std::min(left, right) / std::max(left, right), 0.8) << "seed " << seed;
        EXPECT_GT(apart, 0.02 * left) << "seed " << seed << ": the two channels are the same";
    }
}

TEST(SynthMusicLoop, TheEndRunsIntoTheStartWithoutAStep) {
    for (std::uint32_t seed : seeds) {
        const AudioClipRef& music = loopFor(seed);
        const std::size_t last = music->frames() - 1;
        // What a step from one sample to the next is, over the whole loop.
        std::vector<float> steps;
        steps.reserve(2 * last);
        for (std::size_t f = 1; f <= last; ++f)
            for (int c = 0; c < 2; ++c)
                steps.push_back(std::abs(music->sample(f, c) - music->sample(f - 1, c)));
        std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
        const float usualLargeStep = steps[steps.size() * 99 / 100];
        for (int c = 0; c < 2; ++c) {
            const float seam = std::abs(music->sample(0, c) - music->sample(last, c));
            EXPECT_LT(seam, 0.03f) << "seed " << seed << " channel " << c;
            EXPECT_LE(seam, usualLargeStep) << "seed " << seed << " channel " << c << ": the seam stands out";
        }
    }
}

TEST(SynthMusicLoop, TheSameSeedGivesTheSameSamplesAndSeedsDiffer) {
    const AudioClipRef first = synthMusicLoop(11);
    const AudioClipRef other = synthMusicLoop(12);
    EXPECT_EQ(synthMusicLoop(11).get(), first.get()) << "one of the last two loops was made again";
    EXPECT_NE(first->samples(), other->samples());
    synthMusicLoop(13);                             // now 11 is the older of the two kept
    synthMusicLoop(14);                             // and gone
    const AudioClipRef again = synthMusicLoop(11);  // made anew
    ASSERT_NE(first.get(), again.get());
    EXPECT_EQ(first->samples(), again->samples());
}

TEST(SynthMusicLoop, IsReadyAtOnceAndMadeOnlyWhenItsSamplesAreWanted) {
    const AudioClipRef music = synthMusicLoop(31);
    EXPECT_EQ(music->readySamples(), nullptr) << "made before anyone wanted to hear it";
    EXPECT_EQ(music->frames(), 16u * AudioClip::sampleRate);
    EXPECT_EQ(music->samples().size(), 2 * music->frames());
    EXPECT_NE(music->readySamples(), nullptr);
}

TEST(SynthClick, IsAShortMonoClickThatStartsAndEndsInSilence) {
    const AudioClipRef click = synthClick();
    EXPECT_EQ(click->channels(), 1);
    EXPECT_NEAR(click->length(), 0.04, 0.001);
    EXPECT_LE(peak(*click), 1.0f);
    EXPECT_GT(peak(*click), 0.3f);
    EXPECT_GT(rms(*click, 0, click->frames() / 4), 0.05) << "the click is not heard at once";
    EXPECT_LT(std::abs(click->samples().front()), 0.01f);
    EXPECT_LT(std::abs(click->samples().back()), 0.001f) << "it would end with a click of its own";
    EXPECT_EQ(synthClick()->samples(), click->samples());
}

}  // namespace
}  // namespace kv
