// Bitmap-font text: fonts cut from one sheet picture, laid out glyph by glyph with wrapping,
// line spacing, alignment, size and tint of our own.
#pragma once

#include <Graphics.h>
#include <Runtime.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace libBmf {

struct Info {
    double lineHeight = 40; // half the step from one line to the next
    double base = 1;        // gap after every glyph
    double space = 14;      // width of a space
    double size = 100;      // nominal size
};

struct Font {
    std::shared_ptr<engine::ImageSheet> sheet; // the sheet picture cut into the frames
    std::map<std::string, int> mapping;        // glyph key -> frame number (from 1)
    Info info;
};

// Reads "<path>.json" and "<path>.png" from the resource directory; null, with a message on
// stderr naming the file, when either is missing or damaged.
std::shared_ptr<Font> loadFont(engine::Runtime& rt, const std::string& path);

// Glyph key of every character of a text, cut into whole UTF-8 characters: "65" for A,
// "194169" for ©, "240159153130" for U+1F642. A byte that belongs to no whole character is
// a character of its own.
std::vector<std::string> glyphKeys(const std::string& text);

// The key of U+FFFD: its frame, the face's box, stands in for every character the face lacks.
inline constexpr const char* kReplacementKey = "239191189";

struct TextOptions {
    std::optional<double> size, base, space, lineHeight;
    std::string align = "left";
    std::optional<double> width; // paragraph width in drawn units
};

// Centred on its position by default (anchorChildren); move anchorX/anchorY to pin an edge.
// Children are the line groups, from the top; each line's middle is its y = 0.
class BmfText : public engine::Group {
  public:
    struct Line {
        std::shared_ptr<engine::Group> group;
        double y = 0; // offset in the text, scaled by the size
        // Running number (from 1, over the whole text) of the last item placed on the line; 0 on
        // an empty first line, absent on a later empty one. A word wrap does not take it back.
        std::optional<int> index_letter_last;
    };
    struct Letter {
        engine::ObjectPtr object; // a glyph picture or an invisible space box
        std::string char_;        // its glyph key
    };

    BmfText();
    // Lays the text out anew; absent changes nothing. Reads back exactly what was assigned.
    void setText(const std::optional<std::string>& text);
    const std::string& text() const { return text_; }
    void setFont(std::shared_ptr<Font> font);
    const std::shared_ptr<Font>& font() const { return font_; }
    void setSize(double size);
    double size() const { return size_; }
    void setAlign(const std::string& align);
    const std::string& align() const { return align_; }
    void setParagraphWidth(std::optional<double> width);
    std::optional<double> paragraphWidth() const { return paragraphWidth_; }
    // Tints every item placed and sets `color` for those placed later; missing parts count as 1.
    void setFillColor(double r, double g = 1, double b = 1, double a = 1);

    Info info; // the text's own base, space and lineHeight (size is unused here)
    std::vector<Line> lines;
    std::vector<Letter> letter;
    std::optional<engine::Color> color;
    int max_num = 0; // digits the owner pads its number to
    // When set, the text is condensed across (never widened) to stay within this many drawn units,
    // so a caption never spills out of its button or off the screen. Applied at every layout.
    void setFitWidth(std::optional<double> width);

  private:
    friend std::shared_ptr<BmfText> newText(const std::optional<std::string>&, std::shared_ptr<Font>,
                                            TextOptions);
    void layout();
    void applySizeAndAlign();
    double scale() const;            // drawn units per font unit
    std::vector<double> lineWidths_; // in font units, for alignment
    std::string text_;
    std::shared_ptr<Font> font_;
    double size_ = 100;
    std::string align_ = "left";
    std::optional<double> paragraphWidth_;
    std::optional<double> fitWidth_;
};

std::shared_ptr<BmfText> newText(const std::optional<std::string>& text, std::shared_ptr<Font> font,
                                 TextOptions options = {});

} // namespace libBmf
