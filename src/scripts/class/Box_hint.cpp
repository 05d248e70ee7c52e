#include "Box_hint.h"

#include "Box_parts.h"
#include "Function.h"
#include "global.h"
#include "language.h"
#include "libFunction.h"

#include <Bound.h>

#include <array>
#include <utility>

namespace Box {

namespace {

constexpr float kPanelWidth = 600;
// Two columns inside the panel's 600 units: what the player does from the left margin, what it
// does to the column from the middle on.
// The columns keep 48 units between them and 44 inside each edge, so that squeezed to the
// narrowest shape (0.8 across, at 3 : 4) they still stand more than 20 units apart.
constexpr float kWhatX = -256, kWhatWidth = 300;
constexpr float kDoesX = 92, kDoesWidth = 164;
constexpr float kRowStep = 56; // a 20-unit line of the pixel face is 52 high
constexpr double kRowSize = 20;

const Rgb kHeadingColor{136, 213, 252};
const Rgb kWhatColor{240, 188, 60};
const Rgb kFooterColor{123, 244, 120};

using Line = std::pair<const char*, const char*>;
constexpr std::array<Line, 4> kGestures{{
    {"hint_slide", "hint_move"},
    {"hint_tap", "hint_cycle"},
    {"hint_drag", "hint_push"},
    {"hint_flick", "hint_drop"},
}};
constexpr std::array<Line, 5> kKeys{{
    {"hint_key_sides", "hint_move"},
    {"hint_key_up", "hint_cycle"},
    {"hint_key_down", "hint_push"},
    {"hint_key_space", "hint_drop"},
    {"hint_key_pause", "hint_pause"},
}};

std::shared_ptr<libBmf::BmfText> cardText(const std::string& key, double size, const Rgb& color) {
    auto options = dialogText(size);
    // As in the message box: a 30-unit space runs the words together in our face.
    options.space = 70;
    auto text = libBmf::newText(language::get(key), pixelFont(), options);
    text->setFillColor(color.r / 255.0, color.g / 255.0, color.b / 255.0);
    return text;
}

// A text whose left edge stands at x, condensed to stay within width.
std::shared_ptr<libBmf::BmfText> columnText(const std::string& key, const Rgb& color, float x, float width) {
    auto text = cardText(key, kRowSize, color);
    text->setAlign("left");
    text->anchorX = 0;
    text->x = x;
    text->setFitWidth(width);
    return text;
}

} // namespace

std::shared_ptr<HintCard> newHint(engine::Runtime& rt, bool withKeys) {
    auto card = engine::make<HintCard>(rt);
    card->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    card->isVisible = false;
    card->bgmodal = card->add(contentDimmer(0.6f));
    card->view = card->add(scaledView());

    // Each line's middle, from the top of the panel down; the panel is then sized to what it holds.
    std::vector<std::pair<std::shared_ptr<libBmf::BmfText>, float>> placed;
    // The title's line is some 104 units high: its middle this far down keeps it 36 units under the
    // panel's top edge, more than 20 even squeezed to 0.71 high at 9 : 21.
    float y = 88;
    card->title = cardText("hint_title", 40, {255, 255, 0});
    card->title->setFitWidth(kPanelWidth - 100);
    placed.emplace_back(card->title, y);
    auto section = [&](const char* heading, const auto& lines) {
        y += 90;
        auto h = cardText(heading, 22, kHeadingColor);
        h->setFitWidth(kPanelWidth - 40);
        card->headings.push_back(h);
        placed.emplace_back(h, y);
        y += 6;
        for (const Line& line : lines) {
            y += kRowStep;
            HintCard::Row row{columnText(line.first, kWhatColor, kWhatX, kWhatWidth),
                              columnText(line.second, {255, 255, 255}, kDoesX, kDoesWidth)};
            placed.emplace_back(row.what, y);
            placed.emplace_back(row.does, y);
            card->rows.push_back(std::move(row));
        }
    };
    section("hint_touch", kGestures);
    if (withKeys) section("hint_keys", kKeys);
    y += 80;
    card->footer = cardText(withKeys ? "hint_close_keys" : "hint_close_touch", kRowSize, kFooterColor);
    card->footer->setFitWidth(kPanelWidth - 40);
    placed.emplace_back(card->footer, y);
    float height = y + 60;

    card->panel = card->view->add(framedPanel(kPanelWidth, height));
    for (auto& [text, middle] : placed) {
        text->y = middle - height / 2;
        card->view->add(text);
    }

    libFunction::addEventListener("touch", card->bgmodal,
                                  engine::TouchHandler(engine::bound(card, &HintCard::onTouch)));
    libFunction::addEventListener("tap", card->bgmodal, engine::TapHandler(libFunction::swallowTap));
    return card;
}

void HintCard::show(std::function<void()> onClosed) {
    onClosed_ = std::move(onClosed);
    rt_.pushModal(shared_from_this());
    isVisible = true;
}

void HintCard::close() {
    if (!isVisible) return;
    isVisible = false;
    rt_.popModal(this);
    Function::playClick(rt_);
    if (auto done = std::exchange(onClosed_, nullptr)) done();
}

bool HintCard::onTouch(engine::TouchEvent& e) {
    // Taken at its start, the whole touch is the card's: the press that closes it never reaches
    // the column.
    if (e.phase == engine::Phase::Ended) close();
    return true;
}

bool HintCard::onKey(const engine::KeyEvent& e) {
    if (!isVisible) return false;
    if (e.phase != engine::KeyPhase::Down) return true;
    for (const char* modifier : {"Shift", "Ctrl", "Alt", "GUI"})
        if (e.keyName.find(modifier) != std::string::npos) return true;
    close();
    return true;
}

} // namespace Box
