// Encode: the finished audio as MP3 and Ogg Vorbis files, byte for byte the same on every run
// (no dates, no tags but the title, a fixed Ogg stream serial).
#pragma once

#include "Render.h"

#include <string>
#include <vector>

namespace synth {

using Bytes = std::vector<unsigned char>;

// Constant-bit-rate MP3 whose first frame is a LAME "Info" tag with the encoder delay and padding, so
// that decoders which read it (mpg123, and SDL_mixer through it) give back exactly the input samples.
// Empty on failure.
Bytes encodeMp3(const Audio& audio, int kbps);

// Ogg Vorbis at the given quality (-0.1..1). The serial number comes from `name`, not from a clock.
// Empty on failure.
Bytes encodeOgg(const Audio& audio, double quality, const std::string& name, const std::string& title);

} // namespace synth
