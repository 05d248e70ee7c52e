/*
 * Moves an Image to and from disk through libpng's png_image calls. Both directions name 8-bit
 * RGBA with rows packed end to end, so the buffer is Image::rgba itself, and both copy png.message
 * into `error` on failure.
 */
#include "Png.h"

#include <png.h>

#include <cstring>

namespace fontgen {

bool writePng(const std::string& path, const Image& image, std::string& error) {
    png_image png;
    // libpng expects a zeroed struct with its version set before the first call.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
        error = png.message;
        return false;
    }
    return true;
}

std::optional<Image> readPng(const std::string& path, std::string& error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = png.message;
        return std::nullopt;
    }
    // Set between begin and finish, the format makes libpng convert palette, grey or 16-bit files
    // to the four bytes a pixel that Image allocates.
    png.format = PNG_FORMAT_RGBA;
    Image image(int(png.width), int(png.height));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

} // namespace fontgen
