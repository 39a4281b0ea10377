#include "platform/audio/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace kv {

namespace {

constexpr double rate = AudioClip::sampleRate;
constexpr double twoPi = 2 * std::numbers::pi;

// Deterministic on every platform, unlike the standard distributions.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double bipolar() { return static_cast<double>(next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

double hz(double midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0);
}

// Band-limited step correction for the saw and square: without it their edges alias into a harsh
// metallic fizz at these pitches.
double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Oscillator {
    double phase = 0;
    double step = 0;  // cycles per frame
    explicit Oscillator(double frequency) : step(frequency / rate) {}
    void advance() {
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
    }
    double saw() {
        const double v = 2.0 * phase - 1.0 - polyBlep(phase, step);
        advance();
        return v;
    }
    double square() {
        double v = phase < 0.5 ? 1.0 : -1.0;
        v += polyBlep(phase, step);
        const double half = phase < 0.5 ? phase + 0.5 : phase - 0.5;
        v -= polyBlep(half, step);
        advance();
        return v;
    }
};

// State-variable filter (trapezoidal form): stays stable while its cutoff moves every sample,
// which the bass's filter sweep needs.
struct Filter {
    double a1 = 0, a2 = 0, a3 = 0, k = 1, ic1 = 0, ic2 = 0;
    double low = 0, band = 0, high = 0;
    Filter(double cutoff, double q) { tune(cutoff, q); }
    void tune(double cutoff, double q) {
        const double g = std::tan(std::numbers::pi * std::min(cutoff, rate * 0.45) / rate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    void process(double x) {
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
};

// Goes from 0 to 1 over `attack` seconds and back to 0 over the last `fade` seconds of `length`,
// so no note starts or stops with a step.
double edges(double t, double length, double attack, double fade) {
    double g = 1.0;
    if (attack > 0 && t < attack) g = t / attack;
    if (fade > 0 && t > length - fade) g = std::min(g, std::max(0.0, (length - t) / fade));
    return g;
}

std::size_t frameAt(double seconds) {
    return static_cast<std::size_t>(std::llround(seconds * rate));
}

// Where a sound sits between the speakers (equal power, so moving it does not change its loudness).
struct Pan {
    double left, right;
    explicit Pan(double position)  // 0 left, 0.5 centre, 1 right
        : left(std::cos(position * std::numbers::pi / 2)), right(std::sin(position * std::numbers::pi / 2)) {}
};

// A stereo loop being written. What is written past its end lands at its start, so a note still
// ringing at the loop point goes on where the loop begins again: the seam cannot be heard.
class LoopMix {
public:
    explicit LoopMix(std::size_t frames) : left_(frames, 0.0), right_(frames, 0.0) {}
    std::size_t frames() const { return left_.size(); }
    void add(std::size_t frame, double value, const Pan& pan) {
        if (frame >= left_.size()) frame %= left_.size();
        left_[frame] += value * pan.left;
        right_[frame] += value * pan.right;
    }
    std::vector<double>& left() { return left_; }
    std::vector<double>& right() { return right_; }

private:
    std::vector<double> left_, right_;
};

// exp(-t / tau) sample by sample, without an exp() call each time.
struct Decay {
    double value = 1, factor;
    explicit Decay(double tau) : factor(std::exp(-1.0 / (tau * rate))) {}
    double next() {
        const double v = value;
        value *= factor;
        return v;
    }
};

// ------------------------------------------------------------------------------- instruments

// `duck`: the pad's gain over one beat, which ducks under each kick so the pad breathes with it.
void pad(LoopMix& mix, double start, double duration, const std::array<int, 3>& notes, double gain,
         const std::vector<double>& duck) {
    constexpr double attack = 0.25, release = 0.4;
    const double length = duration + release;
    const std::size_t first = frameAt(start), count = frameAt(length), held = frameAt(duration);
    for (int note : notes) {
        for (double detune : {-0.08, 0.08}) {
            Oscillator osc(hz(note + detune));
            Filter lowPass(1500, 0.7);
            const Pan pan(detune < 0 ? 0.25 : 0.75);
            std::size_t inBeat = first % duck.size();
            for (std::size_t i = 0; i < count; ++i) {
                const double t = static_cast<double>(i) / rate;
                double env = edges(t, length, attack, 0.0);
                if (i > held) env *= 1.0 - static_cast<double>(i - held) / (release * rate);
                lowPass.process(osc.saw());
                mix.add(first + i, lowPass.low * env * duck[inBeat] * gain, pan);
                if (++inBeat == duck.size()) inBeat = 0;
            }
        }
    }
}

void bass(LoopMix& mix, double start, double duration, int note, double gain) {
    const double length = duration + 0.03;
    const std::size_t first = frameAt(start), count = frameAt(length);
    Oscillator saw(hz(note)), sub(hz(note));  // a sine under the saw gives the note its weight
    Filter lowPass(2000, 1.4);
    Decay sweep(0.07), pluck(0.05);
    const Pan centre(0.5);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double cutoff = 180 + 1900 * sweep.next();
        if (i % 16 == 0) lowPass.tune(cutoff, 1.4);
        const double env = edges(t, length, 0.004, 0.03) * (0.75 + 0.25 * pluck.next());
        lowPass.process(saw.saw() * 0.8 + std::sin(twoPi * sub.phase) * 0.5);
        sub.advance();
        mix.add(first + i, lowPass.low * env * gain, centre);
    }
}

void arpNote(LoopMix& mix, double start, int note, const Pan& pan, double gain) {
    constexpr double length = 0.2;
    const std::size_t first = frameAt(start), count = frameAt(length);
    Oscillator osc(hz(note));
    Filter lowPass(3200, 0.8);
    Decay decay(0.07);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = edges(t, length, 0.002, 0.03) * decay.next();
        lowPass.process(osc.square());
        mix.add(first + i, lowPass.low * env * gain, pan);
    }
}

void kick(LoopMix& mix, double start, double gain) {
    constexpr double length = 0.42;
    const std::size_t first = frameAt(start), count = frameAt(length);
    double phase = 0;
    Decay drop(0.03), decay(0.2);
    const Pan centre(0.5);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double frequency = 46 + 120 * drop.next();
        const double env = edges(t, length, 0.0015, 0.05) * decay.next();
        mix.add(first + i, std::sin(phase) * env * gain, centre);
        phase += twoPi * frequency / rate;
    }
}

void hat(LoopMix& mix, Noise& noise, double start, double gain, const Pan& pan) {
    constexpr double length = 0.08;
    const std::size_t first = frameAt(start), count = frameAt(length);
    Filter highPass(7500, 0.9);
    Decay decay(0.018);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = edges(t, length, 0.0005, 0.02) * decay.next();
        highPass.process(noise.bipolar());
        mix.add(first + i, highPass.high * env * gain, pan);
    }
}

void clap(LoopMix& mix, Noise& noise, double start, double gain) {
    constexpr double length = 0.3;
    const std::size_t first = frameAt(start), count = frameAt(length);
    Filter bandPass(1500, 1.3);
    const Pan centre(0.5);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Three quick slaps, then the ring of the room.
        double env = 0.6 * std::exp(-std::fmod(t, 0.011) / 0.004) * (t < 0.033 ? 1.0 : 0.0);
        env += std::exp(-std::max(0.0, t - 0.022) / 0.08) * (t >= 0.022 ? 1.0 : 0.0);
        env *= edges(t, length, 0.0005, 0.04);
        bandPass.process(noise.bipolar());
        mix.add(first + i, bandPass.band * env * gain, centre);
    }
}

struct Chord {
    int degree;  // semitones above the key's root
    bool minor;
};

// Scales `samples` so its loudest sample sits at `peak`.
template <class Buffer>
void normalise(Buffer& samples, double peak) {
    double loudest = 0;
    for (double s : samples) loudest = std::max(loudest, std::abs(s));
    if (loudest <= 0) return;
    const double scale = peak / loudest;
    for (auto& s : samples) s *= scale;
}

constexpr double beat = 0.5;  // 120 beats a minute
constexpr int bars = 8, beatsPerBar = 4;
constexpr double bar = beat * beatsPerBar;

std::vector<float> makeMusicLoop(std::uint32_t seed) {
    Noise choice(0xC0FFEEull ^ (static_cast<std::uint64_t>(seed) << 20));
    Noise noise(0xBADA55ull + seed);

    // Minor keys from F# to D around A: bright enough, never muddy.
    constexpr std::array<int, 6> keyOffsets{0, 2, -2, 3, -3, 5};
    const int root = 57 + keyOffsets[static_cast<std::size_t>(choice.below(6))];  // around A3
    constexpr std::array<std::array<Chord, 4>, 4> progressions{{
        {{{0, true}, {8, false}, {3, false}, {10, false}}},   // i VI III VII
        {{{0, true}, {10, false}, {8, false}, {10, false}}},  // i VII VI VII
        {{{8, false}, {10, false}, {0, true}, {0, true}}},    // VI VII i i
        {{{0, true}, {5, true}, {8, false}, {7, false}}},     // i iv VI V
    }};
    const auto& progression = progressions[static_cast<std::size_t>(choice.below(4))];
    constexpr std::array<std::array<int, 8>, 3> bassFigures{{
        {0, 0, 12, 0, 0, 0, 12, 0},
        {0, 12, 0, 12, 0, 12, 0, 12},
        {0, 0, 0, 12, 0, 0, 12, 7},
    }};
    const auto& bassFigure = bassFigures[static_cast<std::size_t>(choice.below(3))];
    constexpr std::array<std::array<int, 8>, 4> arpFigures{{
        {0, 1, 2, 3, 0, 1, 2, 3},  // up
        {3, 2, 1, 0, 3, 2, 1, 0},  // down
        {0, 1, 2, 3, 2, 1, 0, 1},  // up and down
        {0, 2, 1, 3, 0, 2, 1, 2},  // broken
    }};
    const auto& arpFigure = arpFigures[static_cast<std::size_t>(choice.below(4))];
    const bool liftSecondHalf = choice.below(2) == 1;

    LoopMix mix(frameAt(bars * bar));
    std::vector<double> duck(frameAt(beat));
    for (std::size_t i = 0; i < duck.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Dips within 4 ms of the kick rather than at once: a step in the pad's level would click.
        duck[i] = 1.0 - 0.55 * (1.0 - std::exp(-t / 0.004)) * std::exp(-t / 0.11);
    }
    const Pan arpLeft(0.32), arpRight(0.68), hatPan(0.6), fillPan(0.4);
    for (int b = 0; b < bars; ++b) {
        const Chord& chord = progression[static_cast<std::size_t>(b % 4)];
        const int degree = chord.degree > 6 ? chord.degree - 12 : chord.degree;
        const int third = chord.minor ? 3 : 4;
        const int chordRoot = root + degree;
        const std::array<int, 3> triad{chordRoot, chordRoot + third, chordRoot + 7};
        const double barStart = b * bar;

        pad(mix, barStart, bar, triad, 0.085, duck);
        for (int e = 0; e < 8; ++e)
            bass(mix, barStart + e * beat / 2, 0.2, chordRoot - 24 + bassFigure[static_cast<std::size_t>(e)],
                 0.34);
        const std::array<int, 4> tones{triad[0], triad[1], triad[2], triad[0] + 12};
        const int lift = liftSecondHalf && b >= bars / 2 ? 12 : 0;
        for (int s = 0; s < 16; ++s) {
            const int tone = tones[static_cast<std::size_t>(arpFigure[static_cast<std::size_t>(s % 8)])];
            arpNote(mix, barStart + s * beat / 4, tone + 12 + lift, s % 2 ? arpRight : arpLeft, 0.11);
        }
        const int fills = choice.below(16);  // which sixteenths between the beats get a soft hat
        for (int k = 0; k < beatsPerBar; ++k) {
            const double beatStart = barStart + k * beat;
            kick(mix, beatStart, 0.95);
            hat(mix, noise, beatStart + beat / 2, 0.16, hatPan);
            if (k % 2 == 1) clap(mix, noise, beatStart, 0.3);
            if (fills & (1 << k)) hat(mix, noise, beatStart + beat * 0.75, 0.07, fillPan);
        }
    }

    // A gentle low-pass over the whole mix takes the edge off the hats. It runs over the loop
    // twice and keeps the second pass, so its state at the start is the one the end leaves behind.
    for (std::vector<double>* channel : {&mix.left(), &mix.right()}) {
        Filter soften(11000, 0.6);
        for (double s : *channel) soften.process(s);
        for (double& s : *channel) {
            soften.process(s);
            s = soften.low;
        }
    }

    std::vector<double> both;
    both.reserve(mix.frames() * 2);
    for (std::size_t i = 0; i < mix.frames(); ++i) {
        both.push_back(mix.left()[i]);
        both.push_back(mix.right()[i]);
    }
    normalise(both, 0.89);
    return std::vector<float>(both.begin(), both.end());
}

}  // namespace

AudioClipRef synthMusicLoop(std::uint32_t seed) {
    // Making a loop takes about a tenth of a second, and every scene load asks for its music again.
    // The two loops asked for last are kept, so going back and forth between two scenes with music
    // of their own never makes one twice.
    struct Made {
        std::uint32_t seed = 0;
        AudioClipRef clip;
    };
    static std::mutex mutex;
    static std::array<Made, 2> kept;  // the most recent first
    std::lock_guard lock(mutex);
    if (kept[1].clip && kept[1].seed == seed) std::swap(kept[0], kept[1]);
    if (!kept[0].clip || kept[0].seed != seed) {
        kept[1] = std::move(kept[0]);
        // Made when first played on a sound card, off the main thread (a tenth of a second and
        // tens of megabytes on the way), or never, when the game runs without sound.
        kept[0] = {seed, AudioClip::deferred("music loop " + std::to_string(seed), 2, frameAt(bars * bar),
                                             [seed] { return makeMusicLoop(seed); })};
    }
    return kept[0].clip;
}

AudioClipRef synthClick() {
    constexpr double length = 0.04;
    const std::size_t count = frameAt(length);
    Noise noise(0x5EEDull);
    Filter bright(4200, 1.2);
    std::vector<double> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double tone = std::sin(twoPi * 2100 * t) + 0.35 * std::sin(twoPi * 3150 * t);
        bright.process(noise.bipolar());
        const double body = tone * std::exp(-t / 0.007);
        const double tick = bright.band * std::exp(-t / 0.0012);
        samples[i] = (body + tick) * edges(t, length, 0.0004, 0.008);
    }
    normalise(samples, 0.7);
    return AudioClip::create("click", 1, std::vector<float>(samples.begin(), samples.end()));
}

}  // namespace kv
