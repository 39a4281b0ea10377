/*
 * Holds the samples of clips, keeps the time of playing voices, and passes a source's calls on to
 * the installed device. The device records where and when a voice started, then calls a hook that
 * a subclass can forward to a mixer. Nothing advances a voice frame by frame: its position is
 * worked out from its record when asked for, and turns negative once it has ended. Ended records
 * can stay until a later play() prunes them, so readers test positionOf() first. A deferred clip
 * is filled by a worker or by the asking thread, and published through ready_.
 */
#include "platform/audio/audio.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace kv {

namespace {

// Real seconds on the frame clock: voices keep time the same way with or without a sound card.
// Without an engine there are no frames, and time stands still.
double frameClock() {
    return Engine::exists() ? Engine::current().time().unscaledTime : 0.0;
}

// NaN fails v > 0 and comes out as silence.
float clampVolume(float v) {
    return v > 0 ? std::min(v, 1.0f) : 0.0f;
}

std::unique_ptr<AudioDevice>& installed() {
    static std::unique_ptr<AudioDevice> device = std::make_unique<AudioDevice>();
    return device;
}

VoiceId nextVoiceId() {
    // Ids start at 1, because the mixer marks a free slot with 0. The counter has no lock, so
    // voices must be created on one thread.
    static VoiceId last = 0;
    return ++last;
}

}  // namespace

// ---------------------------------------------------------------------------------------- clips

struct AudioClip::Maker {
    std::function<std::vector<float>()> make;
    std::mutex mutex;
    std::condition_variable done;
    // True once a thread has claimed the work, not when it is finished; ready_ tells that. Guarded
    // by mutex.
    bool started = false;
    std::thread worker;
};

AudioClip::AudioClip(std::string name, int channels, std::size_t frames)
    : name_(std::move(name)), channels_(channels), frames_(frames) {}

AudioClip::~AudioClip() {
    // The worker holds a bare this, so it must finish before the members go; dropping the last
    // reference may therefore wait for make().
    if (maker_ && maker_->worker.joinable()) maker_->worker.join();
}

AudioClipRef AudioClip::create(std::string name, int channels, std::vector<float> samples) {
    assert((channels == 1 || channels == 2) && "a clip is mono or stereo");
    assert(samples.size() % static_cast<std::size_t>(channels) == 0 && "a clip holds whole frames");
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    AudioClipRef clip(new AudioClip(std::move(name), channels, frames));
    clip->finish(std::move(samples));
    return clip;
}

AudioClipRef AudioClip::deferred(std::string name, int channels, std::size_t frames,
                                 std::function<std::vector<float>()> make) {
    assert((channels == 1 || channels == 2) && "a clip is mono or stereo");
    // Held as non-const here because maker_ is still to be set; AudioClipRef points to a const
    // clip.
    auto clip = std::shared_ptr<AudioClip>(new AudioClip(std::move(name), channels, frames));
    clip->maker_ = std::make_unique<Maker>();
    clip->maker_->make = std::move(make);
    return clip;
}

void AudioClip::finish(std::vector<float> samples) const {
    assert(samples.size() == frames_ * static_cast<std::size_t>(channels_) &&
           "the clip's length was promised");
    // With asserts compiled out, a wrong count is cut or zero-filled here, so samples_ still
    // matches frames_.
    samples.resize(frames_ * static_cast<std::size_t>(channels_));
    for (float& s : samples)
        if (!std::isfinite(s)) s = 0;
    samples_ = std::move(samples);
    // Release pairs with the acquire loads: a thread that sees true also sees the filled samples_.
    ready_.store(true, std::memory_order_release);
}

void AudioClip::prepare() const {
    if (ready_.load(std::memory_order_acquire) || !maker_) return;
    Maker& m = *maker_;
    std::lock_guard lock(m.mutex);
    if (m.started) return;
    m.started = true;
    m.worker = std::thread([this] {
        std::vector<float> made = maker_->make();
        // make() ran without the lock, so callers of prepare() are not held up meanwhile. Taking
        // it to publish means a waiter in samples() cannot test ready_, miss the notify and then
        // sleep for good.
        std::lock_guard done(maker_->mutex);
        finish(std::move(made));
        maker_->done.notify_all();
    });
}

const std::vector<float>& AudioClip::samples() const {
    if (ready_.load(std::memory_order_acquire)) return samples_;
    Maker& m = *maker_;
    std::unique_lock lock(m.mutex);
    if (!m.started) {
        // Nobody is making them: made here, on the asking thread.
        m.started = true;
        // started is already set, so others asking now wait below rather than making the samples
        // twice.
        lock.unlock();
        std::vector<float> made = m.make();
        lock.lock();
        finish(std::move(made));
        m.done.notify_all();
    }
    m.done.wait(lock, [this] { return ready_.load(std::memory_order_acquire); });
    return samples_;
}

// --------------------------------------------------------------------------------------- device

double AudioDevice::positionOf(const Record& r) const {
    const double length = r.clip->length();
    // The clock reads 0 when no engine exists, so elapsed time is kept from going negative. For a
    // 2 s clip started at 1.5, one second later p is 2.5: the result is 0.5 when looping, -1 when
    // not.
    const double p = r.startPosition + std::max(0.0, frameClock() - r.startedAt);
    // An empty clip counts as ended even when looping, which also keeps a zero divisor out of
    // fmod.
    if (length <= 0) return -1;
    if (r.loop) return std::fmod(p, length);
    return p < length ? p : -1;
}

const AudioDevice::Record* AudioDevice::find(VoiceId id) const {
    for (const Record& r : records_)
        if (r.id == id) return &r;
    return nullptr;
}

AudioDevice::Record* AudioDevice::find(VoiceId id) {
    for (Record& r : records_)
        if (r.id == id) return &r;
    return nullptr;
}

void AudioDevice::pruneEnded() {
    std::erase_if(records_, [this](const Record& r) { return positionOf(r) < 0; });
}

void AudioDevice::play(VoiceId id, AudioClipRef clip, float volume, bool loop, double fromSeconds) {
    assert(clip && "play needs a clip");
    pruneEnded();
    volume = clampVolume(volume);
    double from = std::max(0.0, fromSeconds);
    if (loop && clip->length() > 0) from = std::fmod(from, clip->length());
    Record fresh{id, std::move(clip), from, frameClock(), volume, loop};
    if (positionOf(fresh) < 0) {
        // Nothing of the clip is left to play; whatever the voice played before ends all the same.
        stop(id);
        return;
    }
    if (Record* r = find(id))
        *r = std::move(fresh);
    else
        records_.push_back(std::move(fresh));
    // fresh has been moved from, so the hook gets its values from the stored record.
    const Record& r = *find(id);
    started(id, r.clip, r.startPosition, r.volume, r.loop);
}

void AudioDevice::stop(VoiceId id) {
    const auto erased = std::erase_if(records_, [id](const Record& r) { return r.id == id; });
    if (erased) stopped(id);
}

void AudioDevice::stopAll() {
    records_.clear();
    stoppedAll();
}

void AudioDevice::setVolume(VoiceId id, float volume) {
    Record* r = find(id);
    if (!r || positionOf(*r) < 0) return;
    r->volume = clampVolume(volume);
    volumeChanged(id, r->volume);
}

void AudioDevice::setLoop(VoiceId id, bool loop) {
    Record* r = find(id);
    if (!r) return;
    const double now = positionOf(*r);
    if (now < 0 || r->loop == loop) return;
    // Re-anchor at the present place: from here on the position wraps, or runs out, by the new rule.
    r->startPosition = now;
    // A looping 2 s clip that has run for 5 s is at 1 s. Without a new anchor, turning looping off
    // would compare 5 with 2 and end it at once instead of playing the last second.
    r->startedAt = frameClock();
    r->loop = loop;
    loopChanged(id, loop);
}

bool AudioDevice::isPlaying(VoiceId id) const {
    queried();
    const Record* r = find(id);
    return r && positionOf(*r) >= 0;
}

double AudioDevice::position(VoiceId id) const {
    queried();
    const Record* r = find(id);
    return r ? std::max(0.0, positionOf(*r)) : 0.0;
}

std::size_t AudioDevice::playingCount() const {
    queried();
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(),
                                                  [this](const Record& r) { return positionOf(r) >= 0; }));
}

std::vector<AudioDevice::VoiceState> AudioDevice::playing() const {
    queried();
    std::vector<VoiceState> out;
    for (const Record& r : records_) {
        const double p = positionOf(r);
        if (p >= 0) out.push_back({r.id, r.clip, p, r.volume, r.loop});
    }
    return out;
}

AudioDevice& audio() {
    return *installed();
}

void installAudioDevice(std::unique_ptr<AudioDevice> device) {
    if (!device) device = std::make_unique<AudioDevice>();
    // Voices keep their ids, so sources go on controlling them through audio() without being told
    // of the change.
    for (const AudioDevice::VoiceState& v : installed()->playing())
        device->play(v.id, v.clip, v.volume, v.loop, v.position);
    // The old device (and its sound card) goes only after the new one has taken over.
    installed().swap(device);
}

// --------------------------------------------------------------------------------------- source

AudioSource::Voice::Voice() : id(nextVoiceId()) {}

void AudioSource::setVolume(float volume) {
    volume_ = clampVolume(volume);
    // The device ignores this when the voice is not playing; volume_ then takes effect at the next
    // play().
    audio().setVolume(voice_.id, volume_);
}

void AudioSource::setLoop(bool loop) {
    loop_ = loop;
    audio().setLoop(voice_.id, loop_);
}

void AudioSource::play() {
    if (!isActiveAndEnabled()) {
        log::warning("AudioSource on \"" + gameObject().name + "\": cannot play while disabled or inactive");
        return;
    }
    if (!clip) {
        log::warning("AudioSource on \"" + gameObject().name + "\": play() without a clip");
        return;
    }
    audio().play(voice_.id, clip, volume_, loop_);
}

void AudioSource::stop() {
    audio().stop(voice_.id);
}

bool AudioSource::isPlaying() const {
    return audio().isPlaying(voice_.id);
}

float AudioSource::time() const {
    return static_cast<float>(audio().position(voice_.id));
}

void AudioSource::onEnable() {
    // The clip test keeps a source without one from logging play()'s warning whenever it is
    // enabled.
    if (playOnAwake && clip) play();
}

void AudioSource::onDisable() {
    stop();
}

}  // namespace kv
