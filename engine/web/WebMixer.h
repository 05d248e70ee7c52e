// The web build's mixer: SDL2_mixer, with room for sounds whose files the page is still fetching
// (the soundtracks come after the first screen). Such a sound loads at once as a name; a play
// asked for before its file is there waits and starts when it arrives.
#pragma once

#include "Audio.h"

#include <memory>

namespace engine {

// Null when no audio device opens; the runtime then keeps its silent mixer.
std::unique_ptr<Mixer> makeWebMixer();

} // namespace engine
