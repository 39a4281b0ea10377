#pragma once
// The game's sounds, made by the game itself rather than loaded from files: small synthesizers that
// build clips in memory. The same seed always gives the same samples.
#include <cstdint>

#include "platform/audio/audio.h"

namespace kv {

// A bright electronic loop: 8 bars of 4/4 at 120 beats a minute (16 s, stereo). A minor-key chord
// progression on a soft pad, an eighth-note bass, a sixteenth-note arpeggio, kick on every beat,
// off-beat hats and a clap on 2 and 4. The seed picks the key, the progression, the arpeggio's
// figure and the hat fills. Notes that ring over the end continue at the start, so it loops without
// a seam. Peaks are normalised below full scale. Making one takes about a tenth of a second, so the
// clip is made on demand (see AudioClip::deferred): off the main thread once a sound card plays it,
// never without sound. The two loops asked for last are kept: asking again for one of those seeds
// returns the same clip.
AudioClipRef synthMusicLoop(std::uint32_t seed);

// A short, soft user-interface click (40 ms, mono) that ends in silence.
AudioClipRef synthClick();

}  // namespace kv
