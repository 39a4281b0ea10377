// The sound card, through SDL: a MixerDevice whose mixer SDL's audio thread runs.
#include <SDL2/SDL.h>

#include "platform/audio/audio.h"
#include "platform/audio/mixer.h"
#include "platform/core/log.h"

namespace kv {

namespace {

// About 11.6 ms a buffer: short enough that a click follows the press at once, long enough that a
// busy machine does not starve the card.
constexpr Uint16 bufferFrames = 512;

class SdlAudioDevice final : public MixerDevice {
public:
    ~SdlAudioDevice() override {
        // The callback must be stopped before the mixer it runs goes away.
        if (device_) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::string_view name() const override { return name_; }

    // Runs on SDL's audio thread: the mixer is the only thing it may touch.
    static void SDLCALL callback(void* userdata, Uint8* stream, int bytes) {
        auto* mixer = static_cast<Mixer*>(userdata);
        mixer->render({reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / sizeof(float)});
    }

    SDL_AudioDeviceID device_ = 0;
    std::string name_;
};

}  // namespace

std::unique_ptr<AudioDevice> openSdlAudio(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("cannot start SDL audio: ") + SDL_GetError();
        return nullptr;
    }
    // From here the device's destructor balances the subsystem start, whatever happens.
    auto device = std::make_unique<SdlAudioDevice>();
    SDL_AudioSpec want{};
    want.freq = AudioClip::sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = bufferFrames;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = &device->mixer();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the card wants, so the mixer always works in
    // 44.1 kHz float stereo.
    device->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device->device_) {
        error = std::string("cannot open the sound card: ") + SDL_GetError();
        return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    device->name_ = std::string("sdl:") + (driver ? driver : "?");
    SDL_PauseAudioDevice(device->device_, 0);
    log::info("audio: " + device->name_ + ", " + std::to_string(have.freq) + " Hz, " +
              std::to_string(have.samples) + "-frame buffers");
    return device;
}

bool installSdlAudio() {
    std::string error;
    std::unique_ptr<AudioDevice> device = openSdlAudio(error);
    if (!device) {
        log::warning("audio: " + error + "; going on without sound");
        return false;
    }
    installAudioDevice(std::move(device));
    return true;
}

}  // namespace kv
