#pragma once
// Sound: clips, the audio sources that play them, and the device that mixes what plays.
//
// Game code sees only sources and clips. A source asks the process-wide device (audio()) to play its
// clip; the device keeps, on the main thread, the time of every voice it was asked to play, measured
// on the engine's real-time frame clock. That bookkeeping is the same whether a sound card is
// attached or not: the null device (the default, and the one used headless) keeps time exactly
// like the device that plays through SDL, so the game behaves the same with and without sound.
//
// Playback runs in real time: a slowed time scale does not slow the music down, as with any
// sound card. The game's view of a voice's position follows the frame clock; the sound card may
// run a buffer (about 12 ms) behind it.
//
// Main thread only. The SDL device's mixer runs on SDL's audio thread, but it only ever sees
// snapshots handed over through a queue; it never touches a component.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/scene_object.h"

namespace kv {

class AudioClip;
// Clips are immutable once made, so sources, the device and the mixer thread share them freely.
using AudioClipRef = std::shared_ptr<const AudioClip>;

class AudioClip {
public:
    static constexpr int sampleRate = 44100;  // every clip and the mixer run at this rate

    // `samples` holds `channels` (1 or 2) values per frame, interleaved left/right when stereo.
    // Non-finite samples become 0: one NaN would otherwise silence the whole mix.
    static AudioClipRef create(std::string name, int channels, std::vector<float> samples);
    // A clip of `frames` frames whose samples `make` works out only when they are first needed:
    // on a thread of its own once a device with a sound card starts playing it (prepare()), or on
    // the asking thread by samples(). Its length is known at once, so voices keep time meanwhile;
    // the mixer plays it as silence until its samples are there. A game without sound (headless)
    // never makes them. `make` must return exactly `frames` whole frames.
    static AudioClipRef deferred(std::string name, int channels, std::size_t frames,
                                 std::function<std::vector<float>()> make);
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    const std::string& name() const { return name_; }
    int channels() const { return channels_; }
    std::size_t frames() const { return frames_; }
    double length() const { return static_cast<double>(frames()) / sampleRate; }  // seconds
    // The samples; a deferred clip's are made now, or waited for while its thread makes them.
    const std::vector<float>& samples() const;
    // The samples if they are there, else null; never waits (the mixer's thread asks this).
    const float* readySamples() const {
        return ready_.load(std::memory_order_acquire) ? samples_.data() : nullptr;
    }
    // Starts making a deferred clip's samples on a thread of its own; does nothing once started.
    void prepare() const;
    // One channel of one frame; a mono clip has the same value on both channels.
    float sample(std::size_t frame, int channel) const {
        const std::vector<float>& s = samples();
        return channels_ == 2 ? s[frame * 2 + (channel ? 1 : 0)] : s[frame];
    }

private:
    struct Maker;
    AudioClip(std::string name, int channels, std::size_t frames);
    void finish(std::vector<float> samples) const;
    std::string name_;
    int channels_;
    std::size_t frames_;
    mutable std::vector<float> samples_;  // written once, before ready_ turns true
    mutable std::atomic<bool> ready_{false};
    std::unique_ptr<Maker> maker_;  // deferred clips only
};

// Identifies one source's voice in the device and the mixer; unique within the process.
using VoiceId = std::uint64_t;

// Plays a clip. It plays only while it is active and enabled: disabling the component or
// deactivating its object stops it, and with playOnAwake it plays again each time it comes back.
class AudioSource : public ComponentOf<AudioSource> {
public:
    AudioClipRef clip;        // what play() plays; a change takes effect at the next play()
    bool playOnAwake = true;  // play each time the source becomes active and enabled

    float volume() const { return volume_; }
    // Clamped to 0..1 (NaN counts as 0); a playing voice follows at once.
    void setVolume(float volume);
    bool loop() const { return loop_; }
    // A playing voice keeps its place and from now on wraps, or ends at the clip's end.
    void setLoop(bool loop);

    // From the start of the clip; a play while playing restarts it.
    void play();
    void stop();
    bool isPlaying() const;
    // Seconds into the clip; 0 when not playing.
    float time() const;

    VoiceId voiceId() const { return voice_.id; }

    void onEnable() override;
    void onDisable() override;

private:
    // A copied source (an instantiated object) is a voice of its own.
    struct Voice {
        Voice();
        Voice(const Voice&) : Voice() {}
        Voice& operator=(const Voice&) { return *this; }
        VoiceId id;
    };
    float volume_ = 1;
    bool loop_ = false;
    Voice voice_;
};

// The mixer service. An AudioDevice itself is the null device: it keeps every voice's time on the
// frame clock but sends the sound nowhere. Devices with an output override the hooks below, which
// the bookkeeping calls after it has updated its own record.
class AudioDevice {
public:
    AudioDevice() = default;
    virtual ~AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    virtual std::string_view name() const { return "none"; }

    // Starts voice `id` at `fromSeconds` into `clip`, replacing what that voice played. A voice that
    // starts at or past the end of a clip it does not loop plays nothing.
    void play(VoiceId id, AudioClipRef clip, float volume, bool loop, double fromSeconds = 0);
    void stop(VoiceId id);
    void stopAll();
    void setVolume(VoiceId id, float volume);
    void setLoop(VoiceId id, bool loop);

    bool isPlaying(VoiceId id) const;
    // Seconds into the voice's clip; 0 when it is not playing.
    double position(VoiceId id) const;
    std::size_t playingCount() const;

    struct VoiceState {
        VoiceId id;
        AudioClipRef clip;
        double position;  // seconds
        float volume;
        bool loop;
    };
    std::vector<VoiceState> playing() const;

protected:
    // What a device with an output passes on to its mixer. `fromSeconds` is already inside the clip.
    virtual void started(VoiceId id, const AudioClipRef& clip, double fromSeconds, float volume, bool loop) {}
    virtual void stopped(VoiceId id) {}
    virtual void stoppedAll() {}
    virtual void volumeChanged(VoiceId id, float volume) {}
    virtual void loopChanged(VoiceId id, bool loop) {}
    // Called by every query, so a device can hand over work it had to hold back.
    virtual void queried() const {}

private:
    struct Record {
        VoiceId id;
        AudioClipRef clip;
        double startPosition;  // seconds into the clip when startedAt was read
        double startedAt;      // frame clock, seconds
        float volume;
        bool loop;
    };
    // Seconds into the clip now, or a negative value once a voice that does not loop has ended.
    double positionOf(const Record& r) const;
    const Record* find(VoiceId id) const;
    Record* find(VoiceId id);
    void pruneEnded();

    std::vector<Record> records_;
};

// The device in use; the null device until another is installed. Never null.
AudioDevice& audio();
// Replaces the device (null: a fresh null device). Voices playing on the old device go on, at the
// same place, on the new one.
void installAudioDevice(std::unique_ptr<AudioDevice> device);

// Opens the default sound card through SDL: 44.1 kHz, float, stereo. Null, with the reason in
// `error`, when there is none.
std::unique_ptr<AudioDevice> openSdlAudio(std::string& error);
// Window mode start-up: opens the sound card and installs it; when that fails, logs one warning
// line and keeps the null device. Returns whether a sound card plays.
bool installSdlAudio();

}  // namespace kv
