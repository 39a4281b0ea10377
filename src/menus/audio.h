#pragma once
// The menus' sound: the music fades in from silence when a scene starts, and the controls click.
// The clips, and whether the music starts by itself, are settings of the audio sources in the scene.
#include "platform/audio/audio.h"
#include "platform/core/scene_object.h"
#include "platform/store/setting.h"

namespace kv {

// The player's volumes from the settings screen, 0 to 1: the music's scales the fade, the sound's
// the clicks.
inline constexpr FloatSetting musicVolume{"musicVolume", 1.0f};
inline constexpr FloatSetting soundVolume{"soundVolume", 1.0f};

// Fades a scene's music in, linearly in game time: a slowed scene fades more slowly.
class VolumeController : public ComponentOf<VolumeController> {
public:
    Ref<AudioSource> audioSource;  // empty: the audio source on this object
    float fadeDuration = 2;        // seconds; 0 or less leaves the music silent
    const float targetVolume = 1;  // reached at the end of the fade; not a scene value
    float currentVolume = 0;       // the volume last applied
    float timer = 0;               // seconds since the fade began

    // Finds the source and silences it.
    void start() override;
    // Advances the fade; once it is over, changes nothing.
    void update() override;
    // Applies the player's music volume now (the settings screen changed it).
    void ApplyVolume();
};

// Plays the click of the menus' controls.
class AudioManager : public ComponentOf<AudioManager> {
public:
    Ref<AudioSource> source;  // holds the click sound

    // From the start, also while the last click still plays.
    void PlayClick();
};

}  // namespace kv
