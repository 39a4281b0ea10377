#pragma once
// Inside the audio module: the mixer that runs on the sound card's thread, and the device that
// feeds it from the main thread. Game code uses platform/audio/audio.h; this header is for the
// module itself and its tests, which run the mixer by hand with no sound card.
//
// Threads. The main thread owns the device and pushes commands (snapshots: voice id, clip, start
// frame, volume, loop) into a single-producer single-consumer ring. The audio thread pops them at
// the start of each buffer, mixes, and hands every clip reference it lets go of back through a
// second ring, so the last reference to a clip is always dropped on the main thread: the audio
// thread never allocates, frees, locks or touches a component.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "platform/audio/audio.h"

namespace kv {

// One playing clip as the mixing function sees it.
struct MixVoice {
    const AudioClip* clip = nullptr;
    std::size_t position = 0;  // next frame of the clip to play
    float volume = 1;          // the wanted volume, 0..1
    float gain = 1;            // the volume applied; follows `volume` by at most gainStep a frame
    bool loop = false;
    bool active = false;
};

// How fast the applied gain may follow a volume change: a full swing takes 256 frames (5.8 ms).
// Volume changes arrive once a frame; jumping at once would click.
inline constexpr float gainStep = 1.0f / 256;

// Fills `out` (interleaved stereo; out.size() / 2 frames) with the sum of the active voices, each
// scaled by its gain, then clamps every sample to [-1, 1]. Advances every voice's position: a
// looping voice wraps to the clip's start, any other becomes inactive as soon as its clip has run
// out. Mono clips play the same on both channels. No allocation, no lock: safe on the audio thread.
void mixVoices(std::span<MixVoice> voices, std::span<float> out);

struct VoiceCommand {
    enum class Kind : std::uint8_t { Start, Stop, StopAll, SetVolume, SetLoop };
    Kind kind = Kind::Stop;
    VoiceId id = 0;
    AudioClipRef clip;           // Start only
    std::size_t startFrame = 0;  // Start only; inside the clip
    float volume = 1;            // Start, SetVolume
    bool loop = false;           // Start, SetLoop
};

// A fixed ring for one producer thread and one consumer thread. Values are moved in and out, so a
// slot's old value is always an empty husk and assigning over it frees nothing.
template <class T, std::size_t N>
class SpscRing {
public:
    // Producer. Moves from `value` only when there is room.
    bool push(T& value) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == N) return false;
        slots_[tail % N] = std::move(value);
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Consumer. `out` should be empty: its old value is overwritten.
    bool pop(T& out) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        out = std::move(slots_[head % N]);
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, N> slots_{};
    alignas(64) std::atomic<std::size_t> head_{0};  // written by the consumer
    alignas(64) std::atomic<std::size_t> tail_{0};  // written by the producer
};

class Mixer {
public:
    static constexpr std::size_t maxVoices = 64;
    static constexpr std::size_t queueCapacity = 1024;

    Mixer() = default;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // --- main thread
    // False when the ring is full (the audio thread has not run for a while).
    bool push(VoiceCommand& command);
    // Drops the clip references the audio thread handed back. Call it before each push: that bounds
    // what the return ring must hold (see retired_).
    std::size_t releaseRetired();
    // True once after a Start found every voice busy.
    bool takeVoiceShortage() { return shortage_.exchange(false, std::memory_order_relaxed); }

    // --- audio thread (or a test standing in for it)
    // Applies the commands that arrived, then mixes `out` (interleaved stereo).
    void render(std::span<float> out);
    std::size_t activeVoices() const;  // audio thread only
    // Frames mixed so far; readable from any thread.
    std::uint64_t framesMixed() const { return framesMixed_.load(std::memory_order_relaxed); }

private:
    void apply(VoiceCommand& command);
    void retire(AudioClipRef& clip);
    void endVoice(std::size_t slot);

    SpscRing<VoiceCommand, queueCapacity> commands_;
    // Every reference here came through a command. Drained before each push, it holds at most the
    // references in the voice slots plus those in the command ring, so this size never overflows.
    SpscRing<AudioClipRef, maxVoices + queueCapacity> retired_;
    // Audio thread only.
    std::array<MixVoice, maxVoices> voices_{};
    std::array<VoiceId, maxVoices> ids_{};       // 0: the slot is free
    std::array<AudioClipRef, maxVoices> clips_;  // keeps the voices' clips alive
    std::atomic<bool> shortage_{false};
    std::atomic<std::uint64_t> framesMixed_{0};
};

// The device that feeds a Mixer. With no sound card attached it is what tests run: they call
// mixer().render() where the sound card's thread would.
class MixerDevice : public AudioDevice {
public:
    MixerDevice() : mixer_(std::make_unique<Mixer>()) {}
    std::string_view name() const override { return "mixer"; }
    Mixer& mixer() { return *mixer_; }
    // Commands held back because the ring was full; they go at the next call that finds room.
    std::size_t backlog() const { return backlog_.size(); }

protected:
    void started(VoiceId id, const AudioClipRef& clip, double fromSeconds, float volume, bool loop) override;
    void stopped(VoiceId id) override;
    void stoppedAll() override;
    void volumeChanged(VoiceId id, float volume) override;
    void loopChanged(VoiceId id, bool loop) override;
    // Queries also hand over held-back commands: the bookkeeping is unchanged by it.
    void queried() const override { flush(); }

private:
    void send(VoiceCommand command);
    void flush() const;

    std::unique_ptr<Mixer> mixer_;
    mutable std::deque<VoiceCommand> backlog_;
    bool warnedShortage_ = false;
};

}  // namespace kv
