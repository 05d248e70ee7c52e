// A tiny font shaped like the game's pixel font, for layout tests and fuzzing: every printable
// ASCII key and U+00A9 in cells of 160 x 260 font units, the glyph trimmed to 100 x 200 inside.
#pragma once

#include "libBmf.h"

#include <SDL.h>
#include <SDL_image.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace bmftest {

inline constexpr int kCellWidth = 160;
inline constexpr int kCellHeight = 260;

// The order of the keys fixes the frame numbers: the key at position i gets number i + 1, so "32"
// is 1, "100" (the letter d) is 69 and the last, "194169", is 96. A key is the decimal value of
// each UTF-8 byte of the character, joined: C2 A9 gives 194 and 169.
inline std::vector<std::string> syntheticKeys() {
    std::vector<std::string> keys;
    for (int c = 32; c <= 126; ++c)
        keys.push_back(std::to_string(c));
    keys.push_back("194169");
    return keys;
}

// The glyph starts at 30, 30 in its cell, which leaves 30 units free on every side: 30 + 100 + 30
// = 160 and 30 + 200 + 30 = 260. All keys share this rectangle, which has to stay inside the 128 x
// 256 picture.
inline engine::SheetFrame syntheticFrame() {
    return {0, 0, 100, 200, 30, 30, kCellWidth, kCellHeight};
}

// Makes a new surface on each call, which the caller has to free or hand on.
inline SDL_Surface* syntheticSurface() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 256, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    return s;
}

inline std::shared_ptr<libBmf::Font> syntheticFont(libBmf::Info info = {}) {
    auto font = std::make_shared<libBmf::Font>();
    auto keys = syntheticKeys();
    std::vector<engine::SheetFrame> frames(keys.size(), syntheticFrame());
    for (size_t i = 0; i < keys.size(); ++i)
        font->mapping[keys[i]] = static_cast<int>(i + 1);
    font->sheet =
        std::make_shared<engine::ImageSheet>(std::make_shared<engine::Picture>(syntheticSurface()), frames);
    font->info = info;
    return font;
}

// The JSON form of the sheet that syntheticFont builds in memory: the same frames, numbers from 1,
// and the content size of syntheticSurface.
inline nlohmann::json syntheticDescriptor() {
    nlohmann::json frames = nlohmann::json::array(), index = nlohmann::json::object();
    auto keys = syntheticKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        auto f = syntheticFrame();
        frames.push_back({{"x", f.x},
                          {"y", f.y},
                          {"width", f.width},
                          {"height", f.height},
                          {"sourceX", f.sourceX},
                          {"sourceY", f.sourceY},
                          {"sourceWidth", f.sourceWidth},
                          {"sourceHeight", f.sourceHeight}});
        index[keys[i]] = i + 1;
    }
    return {{"sheet", {{"frames", frames}, {"sheetContentWidth", 128}, {"sheetContentHeight", 256}}},
            {"frameIndex", index}};
}

// Writes <dir>/<name>.json (the given descriptor text) and <dir>/<name>.png.
inline void writeFontFiles(const std::string& dir, const std::string& name, const std::string& descriptor,
                           bool withPicture = true) {
    auto base = std::filesystem::path(dir) / name;
    // The name may hold a folder, as in bitfont/test, which must exist before the files are
    // opened.
    std::filesystem::create_directories(base.parent_path());
    std::ofstream(base.string() + ".json", std::ios::binary) << descriptor;
    if (withPicture) {
        SDL_Surface* s = syntheticSurface();
        IMG_SavePNG(s, (base.string() + ".png").c_str());
        SDL_FreeSurface(s);
    }
}

} // namespace bmftest
