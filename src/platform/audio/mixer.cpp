#include "platform/audio/mixer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"

namespace kv {

// ------------------------------------------------------------------------------------ mixing

namespace {

float approach(float gain, float target) {
    return gain < target ? std::min(gain + gainStep, target) : std::max(gain - gainStep, target);
}

// Adds `frames` frames of `v` from its position on, without wrapping, and moves the gain on.
template <bool Stereo>
void addRun(MixVoice& v, const float* samples, float* out, std::size_t frames) {
    const float* in = samples + v.position * (Stereo ? 2 : 1);
    float gain = v.gain;
    const float target = v.volume;
    for (std::size_t f = 0; f < frames; ++f) {
        if (gain != target) gain = approach(gain, target);
        const float left = Stereo ? in[2 * f] : in[f];
        const float right = Stereo ? in[2 * f + 1] : left;
        out[2 * f] += left * gain;
        out[2 * f + 1] += right * gain;
    }
    v.gain = gain;
    v.position += frames;
}

}  // namespace

void mixVoices(std::span<MixVoice> voices, std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    const std::size_t frames = out.size() / 2;
    for (MixVoice& v : voices) {
        if (!v.active) continue;
        const std::size_t length = v.clip ? v.clip->frames() : 0;
        if (length == 0) {
            v.active = false;
            continue;
        }
        const bool stereo = v.clip->channels() == 2;
        // A clip still being made plays as silence, in time: it is heard from where it has got to.
        const float* samples = v.clip->readySamples();
        std::size_t done = 0;
        while (done < frames) {
            if (v.position >= length) {
                if (!v.loop) break;
                v.position %= length;
            }
            const std::size_t run = std::min(frames - done, length - v.position);
            if (!samples)
                v.position += run;
            else if (stereo)
                addRun<true>(v, samples, out.data() + 2 * done, run);
            else
                addRun<false>(v, samples, out.data() + 2 * done, run);
            done += run;
        }
        // A clip that ran out exactly at the end of the buffer is over too; its slot is free now.
        if (v.position >= length) {
            if (v.loop)
                v.position %= length;
            else
                v.active = false;
        }
    }
    for (float& s : out) s = std::clamp(s, -1.0f, 1.0f);
}

// ------------------------------------------------------------------------------------- mixer

bool Mixer::push(VoiceCommand& command) {
    return commands_.push(command);
}

std::size_t Mixer::releaseRetired() {
    std::size_t n = 0;
    AudioClipRef clip;
    while (retired_.pop(clip)) {
        clip.reset();
        ++n;
    }
    return n;
}

void Mixer::retire(AudioClipRef& clip) {
    if (!clip) return;
    // The ring is sized so this cannot fail (see retired_); should it ever, dropping the reference
    // here is still correct, only not free of the allocator.
    if (!retired_.push(clip)) clip.reset();
}

void Mixer::endVoice(std::size_t slot) {
    voices_[slot].active = false;
    voices_[slot].clip = nullptr;
    ids_[slot] = 0;
    retire(clips_[slot]);
}

void Mixer::apply(VoiceCommand& c) {
    auto slotOf = [this](VoiceId id) -> std::size_t {
        for (std::size_t i = 0; i < maxVoices; ++i)
            if (ids_[i] == id) return i;
        return maxVoices;
    };
    switch (c.kind) {
        case VoiceCommand::Kind::Start: {
            std::size_t slot = slotOf(c.id);
            if (slot == maxVoices) slot = slotOf(0);
            if (slot == maxVoices) {
                shortage_.store(true, std::memory_order_relaxed);
                retire(c.clip);
                return;
            }
            endVoice(slot);  // a restart replaces what the voice played
            MixVoice& v = voices_[slot];
            v.clip = c.clip.get();
            v.position = c.startFrame;
            v.volume = c.volume;
            v.gain = c.volume;  // a new sound starts at its volume; the clip has its own attack
            v.loop = c.loop;
            v.active = v.clip != nullptr;
            ids_[slot] = c.id;
            clips_[slot] = std::move(c.clip);
            return;
        }
        case VoiceCommand::Kind::Stop:
            if (std::size_t slot = slotOf(c.id); slot != maxVoices && c.id != 0) endVoice(slot);
            return;
        case VoiceCommand::Kind::StopAll:
            for (std::size_t i = 0; i < maxVoices; ++i)
                if (ids_[i] != 0) endVoice(i);
            return;
        case VoiceCommand::Kind::SetVolume:
            if (std::size_t slot = slotOf(c.id); slot != maxVoices && c.id != 0)
                voices_[slot].volume = c.volume;
            return;
        case VoiceCommand::Kind::SetLoop:
            if (std::size_t slot = slotOf(c.id); slot != maxVoices && c.id != 0) voices_[slot].loop = c.loop;
            return;
    }
}

void Mixer::render(std::span<float> out) {
    VoiceCommand command;
    while (commands_.pop(command)) apply(command);
    mixVoices(voices_, out);
    for (std::size_t i = 0; i < maxVoices; ++i)
        if (ids_[i] != 0 && !voices_[i].active) endVoice(i);
    framesMixed_.fetch_add(out.size() / 2, std::memory_order_relaxed);
}

std::size_t Mixer::activeVoices() const {
    return static_cast<std::size_t>(
        std::count_if(voices_.begin(), voices_.end(), [](const MixVoice& v) { return v.active; }));
}

// ------------------------------------------------------------------------------ mixer device

void MixerDevice::flush() const {
    mixer_->releaseRetired();
    while (!backlog_.empty() && mixer_->push(backlog_.front())) backlog_.pop_front();
}

void MixerDevice::send(VoiceCommand command) {
    flush();
    // Order matters (a stop must not overtake its start), so nothing jumps the held-back queue.
    if (!backlog_.empty() || !mixer_->push(command)) backlog_.push_back(std::move(command));
    if (mixer_->takeVoiceShortage() && !warnedShortage_) {
        warnedShortage_ = true;
        log::warning("audio: more than " + std::to_string(Mixer::maxVoices) +
                     " sounds at once; the newest ones are not heard");
    }
}

void MixerDevice::started(VoiceId id, const AudioClipRef& clip, double fromSeconds, float volume, bool loop) {
    VoiceCommand c;
    c.kind = VoiceCommand::Kind::Start;
    c.id = id;
    c.clip = clip;
    clip->prepare();  // a clip made on demand is made now, off this thread, while it starts silent
    const auto frame = static_cast<std::size_t>(std::llround(fromSeconds * AudioClip::sampleRate));
    c.startFrame = clip->frames() ? (loop ? frame % clip->frames() : frame) : 0;
    c.volume = volume;
    c.loop = loop;
    send(std::move(c));
}

void MixerDevice::stopped(VoiceId id) {
    VoiceCommand c;
    c.kind = VoiceCommand::Kind::Stop;
    c.id = id;
    send(std::move(c));
}

void MixerDevice::stoppedAll() {
    VoiceCommand c;
    c.kind = VoiceCommand::Kind::StopAll;
    send(std::move(c));
}

void MixerDevice::volumeChanged(VoiceId id, float volume) {
    VoiceCommand c;
    c.kind = VoiceCommand::Kind::SetVolume;
    c.id = id;
    c.volume = volume;
    send(std::move(c));
}

void MixerDevice::loopChanged(VoiceId id, bool loop) {
    VoiceCommand c;
    c.kind = VoiceCommand::Kind::SetLoop;
    c.id = id;
    c.loop = loop;
    send(std::move(c));
}

}  // namespace kv
