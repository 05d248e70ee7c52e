// Render: turns a Song into sound. Everything here is deterministic: noise comes from generators seeded
// by each note's place in the song, so the same file always gives the same samples.
#pragma once

#include "Song.h"

#include <cstddef>
#include <vector>

namespace synth {

constexpr int kSampleRate = 44100;

struct Audio {
    int channels = 2;
    std::vector<float> samples; // interleaved, -1..1
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Length of one pass through the song's sections, in frames.
size_t songFrames(const Song& song);

// The mix before levels are set. A looping song comes out as exactly one pass whose start already holds
// the ringing-out of its own end, so playing it over and over has no seam; a one-shot starts with its
// first note and stops once it has died away.
Audio renderMix(const Song& song);

// renderMix followed by the song's loudness and peak settings: what goes to the encoders.
Audio renderSong(const Song& song);

} // namespace synth
