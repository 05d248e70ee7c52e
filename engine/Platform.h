#pragma once

#include "Runtime.h"

#include <string>

namespace engine {

// The directory that holds images/, bitfont/ and audio/: beside the executable, else the install prefix.
std::string findResourceDir();
DeviceInfo detectDevice(int w, int h);

} // namespace engine
