#include "menus/audio.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace kv {

void VolumeController::start() {
    if (!audioSource) audioSource = getComponent<AudioSource>();
    if (!audioSource) {
        log::error("VolumeController on \"" + gameObject().name +
                   "\": no audio source was found. Attach an AudioSource to this object or assign one "
                   "to the component's audioSource.");
        setEnabled(false);
        return;
    }
    audioSource->setVolume(0);
}

void VolumeController::update() {
    // Written as "not below" so a fade of 0 or less, or NaN, never starts: the music stays silent.
    if (!(timer < fadeDuration)) return;
    timer += deltaTime();
    currentVolume = targetVolume * std::clamp(timer / fadeDuration, 0.0f, 1.0f);
    ApplyVolume();
}

void VolumeController::ApplyVolume() {
    // The source may have gone with its object since start; the fade runs on regardless.
    if (audioSource) audioSource->setVolume(currentVolume * std::clamp(musicVolume.get(), 0.0f, 1.0f));
}

void AudioManager::PlayClick() {
    if (!source) {
        log::warning("AudioManager on \"" + gameObject().name + "\": no click source assigned");
        return;
    }
    source->setVolume(std::clamp(soundVolume.get(), 0.0f, 1.0f));
    source->play();
}

}  // namespace kv
