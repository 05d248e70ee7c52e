/*
 * Turns a JSON descriptor and a sheet picture into a font, and a UTF-8 string into rows of glyph
 * images. loadFont() rejects damaged frames and glyph entries before it hands out a Font;
 * glyphKeys() cuts text into decimal keys of the kind the font's mapping uses. layout() looks
 * these up, breaks lines in unscaled font units and records their widths, then applySizeAndAlign()
 * scales and shifts the line groups. A change of text, font or paragraph width runs both steps; a
 * change of size, alignment or fit width runs only the second, on the lines already there.
 */
#include "libBmf.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

namespace libBmf {

// ---------------------------------------------------------------------------------------------
// Fonts

namespace {

using nlohmann::json;

void complain(const std::string& file, const std::string& why) {
    std::fprintf(stderr, "zandrix: font %s: %s\n", file.c_str(), why.c_str());
}

// A whole number within [lo, hi]; fractions and huge values count as damage.
bool readInt(const json& obj, const char* name, int lo, int hi, int& out) {
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_number()) return false;
    double v = it->get<double>();
    // The range is tested before the cast because converting a double that an int cannot hold is
    // undefined. 12.0 passes, 12.5 does not.
    if (!std::isfinite(v) || v < lo || v > hi || v != std::floor(v)) return false;
    out = static_cast<int>(v);
    return true;
}

// Missing or unusable metrics take their defaults; the size divides, so it must be positive.
Info readInfo(const json& descriptor) {
    Info info;
    auto it = descriptor.find("info");
    if (it == descriptor.end() || !it->is_object()) return info;
    auto take = [&](const char* name, double& field, bool positive) {
        auto f = it->find(name);
        if (f == it->end() || !f->is_number()) return;
        double v = f->get<double>();
        // A rejected value leaves the default from Info in place, so a size of 0 in the descriptor
        // still yields 100.
        if (std::isfinite(v) && (!positive || v > 0)) field = v;
    };
    take("lineHeight", info.lineHeight, false);
    take("base", info.base, false);
    take("space", info.space, false);
    take("size", info.size, true);
    return info;
}

// Bounds each coordinate so that a sum such as x + width, at most 131072, cannot overflow an int.
constexpr int kMaxPixels = 1 << 16;

} // namespace

std::shared_ptr<Font> loadFont(engine::Runtime& rt, const std::string& path) {
    const std::string descriptorName = path + ".json";
    const std::string descriptorFile = rt.files().resourcePath(descriptorName);
    auto bytes = engine::Files::readFile(descriptorFile);
    if (!bytes) {
        complain(descriptorFile, "cannot read the descriptor");
        return nullptr;
    }
    json descriptor = json::parse(*bytes, nullptr, false);
    if (descriptor.is_discarded() || !descriptor.is_object()) {
        complain(descriptorFile, descriptor.is_discarded() ? "the descriptor is not valid JSON"
                                                           : "the descriptor is not a JSON object");
        return nullptr;
    }
    auto sheetIt = descriptor.find("sheet");
    if (sheetIt == descriptor.end() || !sheetIt->is_object()) {
        complain(descriptorFile, "no \"sheet\" object");
        return nullptr;
    }
    auto framesIt = sheetIt->find("frames");
    if (framesIt == sheetIt->end() || !framesIt->is_array() || framesIt->empty()) {
        complain(descriptorFile, "no frames in \"sheet\"");
        return nullptr;
    }
    std::vector<engine::SheetFrame> frames;
    frames.reserve(framesIt->size());
    for (const auto& f : *framesIt) {
        engine::SheetFrame fr;
        bool ok = f.is_object() && readInt(f, "x", 0, kMaxPixels, fr.x) &&
                  readInt(f, "y", 0, kMaxPixels, fr.y) && readInt(f, "width", 0, kMaxPixels, fr.width) &&
                  readInt(f, "height", 0, kMaxPixels, fr.height) &&
                  readInt(f, "sourceX", -kMaxPixels, kMaxPixels, fr.sourceX) &&
                  readInt(f, "sourceY", -kMaxPixels, kMaxPixels, fr.sourceY) &&
                  readInt(f, "sourceWidth", 0, kMaxPixels, fr.sourceWidth) &&
                  readInt(f, "sourceHeight", 0, kMaxPixels, fr.sourceHeight);
        if (!ok) {
            complain(descriptorFile, "frame " + std::to_string(frames.size() + 1) + " is damaged");
            return nullptr;
        }
        frames.push_back(fr);
    }
    auto indexIt = descriptor.find("frameIndex");
    if (indexIt == descriptor.end() || !indexIt->is_object()) {
        complain(descriptorFile, "no \"frameIndex\" object");
        return nullptr;
    }
    auto font = std::make_shared<Font>();
    for (const auto& [key, number] : indexIt->items()) {
        int frame = 0;
        // The value is wrapped in a small object because readInt() looks its number up by name.
        // The range from 1 to the frame count ensures that a frame number in the mapping exists in
        // the sheet.
        json holder = {{"n", number}};
        if (!readInt(holder, "n", 1, static_cast<int>(frames.size()), frame)) {
            complain(descriptorFile, "glyph \"" + key + "\" names no frame");
            return nullptr;
        }
        font->mapping[key] = frame;
    }
    font->info = readInfo(descriptor);

    const std::string pictureName = path + ".png";
    auto picture = rt.pictures().load(pictureName);
    if (!picture) {
        complain(rt.pictures().resolve(pictureName), "cannot load the sheet picture");
        return nullptr;
    }
    // Has to wait for the picture, whose size is not known until it is loaded.
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& fr = frames[i];
        if (fr.x + fr.width > picture->width() || fr.y + fr.height > picture->height()) {
            complain(descriptorFile, "frame " + std::to_string(i + 1) + " lies outside " + pictureName);
            return nullptr;
        }
    }
    int contentW = 0, contentH = 0;
    if (readInt(*sheetIt, "sheetContentWidth", 0, kMaxPixels, contentW) &&
        readInt(*sheetIt, "sheetContentHeight", 0, kMaxPixels, contentH) &&
        (contentW != picture->width() || contentH != picture->height())) {
        // The frames are in picture pixels either way; a mismatch only means the files drifted apart.
        complain(descriptorFile, "sheet content is " + std::to_string(contentW) + "x" +
                                     std::to_string(contentH) + " but " + pictureName + " is " +
                                     std::to_string(picture->width()) + "x" +
                                     std::to_string(picture->height()));
    }
    font->sheet = std::make_shared<engine::ImageSheet>(picture, std::move(frames));
    return font;
}

std::vector<std::string> glyphKeys(const std::string& text) {
    std::vector<std::string> keys;
    size_t want = 0, have = 0; // length of the character being read, and bytes taken so far
    // For the bytes 194 169, the first sets want to 2 and pushes "194"; the second continues it
    // and makes "194169". If 65 came second instead, "194" would stay a key of its own and "65"
    // would start the next. As want begins at 0, a continuation byte at the very start never
    // reaches keys.back() on an empty list.
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        const bool continues = b >= 0x80 && b <= 0xBF;
        if (continues && have < want) {
            keys.back() += std::to_string(b);
            ++have;
            continue;
        }
        // A lead byte starts a character of its length; anything else, a stray continuation
        // byte included, is a character of one byte, which no font holds and so shows as a box.
        want = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
        have = 1;
        keys.push_back(std::to_string(b));
    }
    return keys;
}

// ---------------------------------------------------------------------------------------------
// Text objects

namespace {

constexpr const char* kLineBreak = "10";
constexpr const char* kSpace = "32";

double widthOf(const engine::DisplayObject& item) {
    return item.localBounds().width();
}
double heightOf(const engine::DisplayObject& item) {
    return item.localBounds().height();
}

} // namespace

BmfText::BmfText() {
    anchorChildren = true;
}

void BmfText::setText(const std::optional<std::string>& text) {
    if (!text) return;
    text_ = *text;
    layout();
}

// Base, space and line height in info stay as they are; a new font changes the glyphs and, through
// its nominal size, the scale.
void BmfText::setFont(std::shared_ptr<Font> font) {
    font_ = std::move(font);
    layout();
}

void BmfText::setSize(double size) {
    size_ = size;
    applySizeAndAlign();
}

void BmfText::setAlign(const std::string& align) {
    align_ = align;
    applySizeAndAlign();
}

void BmfText::setParagraphWidth(std::optional<double> width) {
    paragraphWidth_ = width;
    layout();
}

void BmfText::setFillColor(double r, double g, double b, double a) {
    color = engine::Color{static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                          static_cast<float>(a)};
    for (auto& l : letter)
        l.object->tint = *color;
}

double BmfText::scale() const {
    return font_ && font_->info.size > 0 ? size_ / font_->info.size : 1;
}

void BmfText::layout() {
    // Drop the old lines in one pass (a text of many lines would otherwise pay for each search);
    // anything a caller added to the text stays.
    std::unordered_set<const engine::DisplayObject*> old;
    for (const auto& l : lines)
        old.insert(l.group.get());
    std::vector<engine::ObjectPtr> kept;
    for (const auto& child : children_)
        if (!old.count(child.get())) kept.push_back(child);
    for (auto& l : lines)
        for (const auto& glyph : l.group->children())
            glyph->markDead();
    clear();
    for (const auto& child : kept)
        insert(child);
    lines.clear();
    letter.clear();
    lineWidths_.clear();
    // Without a font there are no lines at all, but text_ is kept, so a later setFont() can lay it
    // out.
    if (!font_) return;

    // The limit is in font units, so a smaller text fits more glyphs into the same drawn width.
    std::optional<double> limit;
    // A paragraph width of 300 at size 50, in a font of nominal size 100, gives 300 / 0.5 = 600. A
    // ratio of 0 turns wrapping off instead of dividing by zero.
    if (paragraphWidth_) {
        double ratio = scale();
        limit = ratio != 0 ? *paragraphWidth_ / ratio : std::numeric_limits<double>::infinity();
    }

    struct Placed {
        // Not owning: the letter list holds the object, which keeps it alive while a word is
        // carried from one line to the next.
        engine::DisplayObject* object;
        double width, height;
    };
    std::vector<Placed> items; // what the current line holds, left to right
    std::optional<size_t> lastSpace;
    double pen = 0;
    int running = 0;

    auto openLine = [&] {
        auto group = engine::make<engine::Group>();
        insert(group);
        Line line;
        line.group = group;
        line.y = static_cast<double>(lines.size()) * 2 * info.lineHeight;
        if (lines.empty()) line.index_letter_last = 0;
        lines.push_back(line);
        items.clear();
        lastSpace.reset();
        pen = 0;
    };
    auto lineWidth = [&] {
        if (items.empty()) return 0.0;
        return items.back().object->x + items.back().width - items.front().object->x;
    };
    // Asked before an item is placed and measures only what the line already holds, so a line
    // breaks once it has passed the limit. With glyphs 30 wide, a gap of 1 and a limit of 100, the
    // line grows 30, 61, 92, 123, and the fifth glyph is the one that finds it too wide.
    auto wider = [&] { return limit && lineWidth() > *limit; };
    // Where the next item goes: right after the last one, or at 0 on an empty line.
    auto advance = [&] {
        // Must run before the new item joins the list, as it steps over the last one there. Widths
        // 30 and 20 with a base of 1 put three items at 0, 31 and 52.
        if (!items.empty()) pen += items.back().width + info.base;
    };
    auto put = [&](const engine::ObjectPtr& object, const std::string& key) {
        object->anchorX = 0;
        object->anchorY = 0.5f;
        object->x = static_cast<float>(pen);
        object->y = 0;
        if (color) object->tint = *color;
        lines.back().group->insert(object);
        items.push_back({object.get(), widthOf(*object), heightOf(*object)});
        letter.push_back({object, key});
        lines.back().index_letter_last = ++running;
    };

    // A character the face lacks shows as the face's own box, so no letter of a name vanishes.
    auto frameOf = [&](const std::string& key) {
        // With neither the key nor the replacement key in the mapping, the character is skipped.
        auto it = font_->mapping.find(key);
        return it != font_->mapping.end() ? it : font_->mapping.find(kReplacementKey);
    };

    openLine();
    for (const auto& key : glyphKeys(text_)) {
        if (key == kLineBreak) {
            openLine();
        } else if (key == kSpace) {
            if (wider()) {
                // The line break takes the place of this space: it gets no box and no entry in
                // letter, so letter can be shorter than the text.
                openLine();
                continue;
            }
            advance();
            double height = items.empty() ? 2 : items.back().height;
            auto box = engine::make<engine::Rect>(static_cast<float>(info.space), static_cast<float>(height));
            box->alpha = 0; // keeps its room in the line's bounds but is never seen or touched
            put(box, key);
            lastSpace = items.size() - 1;
        } else if (auto it = frameOf(key); it != font_->mapping.end()) {
            if (wider()) {
                std::vector<Placed> carried;
                // Takes the unfinished word along. If the line holds "ab cd" and "e" finds it too
                // wide, lastSpace is 2, so "c" and "d" move to the new line, starting again at 0,
                // and "e" follows them; the space stays behind. A line without a space carries
                // nothing and breaks between glyphs. The moved glyphs are already in letter, so
                // they are not added again.
                if (lastSpace) carried.assign(items.begin() + static_cast<long>(*lastSpace) + 1, items.end());
                openLine();
                for (const auto& c : carried) {
                    advance();
                    c.object->x = static_cast<float>(pen);
                    lines.back().group->insert(c.object->shared_from_this());
                    items.push_back(c);
                }
            }
            advance();
            put(engine::make<engine::Image>(font_->sheet, it->second), key);
        }
    }
    lineWidths_.reserve(lines.size());
    // Aligned by their glyphs: a space left at the end of a wrapped line would push it off-centre.
    for (const auto& l : lines) {
        double right = 0;
        for (const auto& child : l.group->children())
            if (!dynamic_cast<const engine::Rect*>(child.get()))
                right = std::max(right, child->x + widthOf(*child));
        lineWidths_.push_back(right);
    }
    applySizeAndAlign();
}

void BmfText::applySizeAndAlign() {
    double ratio = scale();
    for (size_t n = 0; n < lines.size(); ++n) {
        auto& line = lines[n];
        double width = n < lineWidths_.size() ? lineWidths_[n] : 0;
        double offset = align_ == "center" ? -width / 2 : align_ == "right" ? -width : 0;
        line.y = static_cast<double>(n) * 2 * info.lineHeight * ratio;
        line.group->xScale = line.group->yScale = static_cast<float>(ratio);
        line.group->x = static_cast<float>(offset * ratio);
        line.group->y = static_cast<float>(line.y);
    }
    if (fitWidth_) {
        // Measured last, because the bounds depend on the line scales and positions just set. A
        // width of 400 with a limit of 300 gives an xScale of 0.75; a text that fits goes back to
        // 1.
        float width = Group::localBounds().width();
        // Condensed across only: the face's wide letter spacing absorbs it and the height reads.
        xScale = width > *fitWidth_ && width > 0 ? static_cast<float>(*fitWidth_ / width) : 1.f;
    }
}

void BmfText::setFitWidth(std::optional<double> width) {
    fitWidth_ = width;
    // Without a limit applySizeAndAlign() leaves xScale alone, so the old condensing has to be
    // undone here.
    if (!fitWidth_) xScale = 1;
    applySizeAndAlign();
}

std::shared_ptr<BmfText> newText(const std::optional<std::string>& text, std::shared_ptr<Font> font,
                                 TextOptions options) {
    auto t = std::make_shared<BmfText>();
    // Copied before the font is moved away below. An option that is set wins over the font's
    // metric, and with no font the defaults of Info apply. The members are assigned directly, not
    // through the setters, so that a single layout() does for all of them.
    Info metrics = font ? font->info : Info{};
    t->info.base = options.base.value_or(metrics.base);
    t->info.space = options.space.value_or(metrics.space);
    t->info.lineHeight = options.lineHeight.value_or(metrics.lineHeight);
    t->info.size = metrics.size;
    t->size_ = options.size.value_or(metrics.size);
    t->align_ = options.align;
    t->paragraphWidth_ = options.width;
    t->font_ = std::move(font);
    t->text_ = text.value_or("");
    t->layout();
    return t;
}

} // namespace libBmf
