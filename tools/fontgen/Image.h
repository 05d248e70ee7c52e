// A plain RGBA picture in memory, the currency of the font generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fontgen {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // row by row, 4 bytes a pixel, straight (not premultiplied) alpha

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(std::size_t(w) * std::size_t(h) * 4, 0) {}

    std::uint8_t* pixel(int x, int y) {
        return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    }
    const std::uint8_t* pixel(int x, int y) const {
        return &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    }
    std::uint8_t alpha(int x, int y) const { return pixel(x, y)[3]; }

    // Fully transparent white: filtering at the edge of white ink then never pulls in a dark
    // fringe.
    static Image clear(int w, int h) {
        Image image(w, h);
        for (std::size_t p = 0; p < image.rgba.size(); p += 4)
            image.rgba[p] = image.rgba[p + 1] = image.rgba[p + 2] = 255;
        return image;
    }
};

} // namespace fontgen
