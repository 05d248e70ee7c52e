// Mastering: measuring and setting the level of a finished mix.
#pragma once

#include "Render.h"
#include "Song.h"

namespace synth {

double peakDb(const Audio& audio);             // highest |sample|, dBFS
double rmsDb(const Audio& audio);              // over all channels, dBFS
double integratedLoudness(const Audio& audio); // LUFS, K-weighted and gated as in ITU-R BS.1770

// Holds every sample within `ceilingDb` with a look-ahead limiter that never distorts. A circular
// run treats the audio as a loop, so the gain at its end leads smoothly into the gain at its start.
void limitPeaks(Audio& audio, double ceilingDb, bool circular);

// Ends a one-shot cleanly: a short fade on its last samples and, when `cutTail`, nothing after the
// point where it has fallen 60 dB below its peak.
void trimSilence(Audio& audio, bool cutTail);

// Sets the level the song asks for: its loudness under a peak ceiling, or else its peak.
void master(Audio& audio, const Song& song);

} // namespace synth
