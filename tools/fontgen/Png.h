// Reading and writing PNG files. Written files carry no time stamp, so equal pictures give
// equal bytes.
#pragma once

#include "Image.h"

#include <optional>
#include <string>

namespace fontgen {

// Writes an 8-bit RGBA PNG; false with `error` set when the file cannot be written.
bool writePng(const std::string& path, const Image& image, std::string& error);

// Reads any PNG as 8-bit RGBA; empty with `error` set when the file is missing or damaged.
std::optional<Image> readPng(const std::string& path, std::string& error);

} // namespace fontgen
