/*
 * Builds the pieces the dialogs share. The builders make a new object on each call, and the caller
 * adds it to its own group and places it. Captions get their words from the language table and
 * their face from pixelFont(), while the two keyboard helpers work on the one shared Key_board.
 */
#include "Box_parts.h"

#include "Function.h"
#include "global.h"
#include "language.h"
#include "libKeyboard.h"

#include <algorithm>

namespace Box {

// Null when nothing is stored under "pixel"; find() leaves the map unchanged, where operator[]
// would add an empty entry.
std::shared_ptr<libBmf::Font> pixelFont() {
    auto it = global.bmf.find("pixel");
    return it == global.bmf.end() ? nullptr : it->second;
}

std::shared_ptr<engine::Rect> contentDimmer(float alpha) {
    auto dim = engine::make<engine::Rect>(static_cast<float>(_W), static_cast<float>(_H));
    dim->fill = {0, 0, 0, alpha};
    return dim;
}

std::shared_ptr<engine::Group> scaledView() {
    auto view = engine::make<engine::Group>();
    view->xScale = static_cast<float>(_dxScale);
    view->yScale = static_cast<float>(_dyScale);
    return view;
}

std::shared_ptr<engine::Rect> framedPanel(float w, float h) {
    auto panel = engine::make<engine::Rect>(w, h);
    panel->fill = {0, 0, 0, 0.9f};
    panel->stroke = {1, 1, 1, 1};
    panel->strokeWidth = 3;
    return panel;
}

std::shared_ptr<libBmf::BmfText> dialogTitle(const std::string& key) {
    libBmf::TextOptions t;
    t.size = 40;
    t.base = 10;
    t.space = 30;
    t.align = "center";
    auto title = libBmf::newText(language::get(key), pixelFont(), t);
    title->setFillColor(1, 1, 0, 1);
    title->y = -240;
    title->setFitWidth(560); // inside the 600-unit panel
    return title;
}

void placeAtRest(libUI::Button& button, const std::string& name, float dx, float dy) {
    button.name = name;
    button.dx = dx;
    button.dy = dy;
    button.dxScale = button.dyScale = 1;
    // Called once the rest fields above are set, since the rest look is taken from them.
    button.restLook();
    button.setEnabled(false);
}

std::shared_ptr<libUI::Button> dialogButton(engine::Runtime& rt, const std::string& textKey,
                                            std::function<bool(engine::TouchEvent&)> onEvent) {
    libUI::ButtonOptions o;
    o.width = 160;
    o.height = 60;
    o.shape = "rect";
    o.fillColor = {1, 1, 1, 1};
    o.text = language::get(textKey);
    o.font = pixelFont();
    o.fontSize = 22;
    o.base = 10;
    o.space = 30;
    o.textColor = {0, 0, 0, 1};
    o.onEvent = std::move(onEvent);
    return libUI::newButton(rt, std::move(o));
}

void matchCaptions(std::initializer_list<libUI::Button*> buttons) {
    // Starting at 1 means no caption is ever widened: scales of 0.8 and 1 both end at 0.8.
    float narrowest = 1;
    for (auto* b : buttons)
        narrowest = std::min(narrowest, b->text1->xScale);
    for (auto* b : buttons) {
        // The fit is dropped before the scale is written, so the shared scale has the last word.
        b->text1->setFitWidth(std::nullopt);
        b->text1->xScale = narrowest;
    }
}

void hideKeyboard() {
    if (Key_board) Key_board->hide();
}

// Also false while no keyboard has been built.
bool isTyping() {
    return Key_board && Key_board->isAttached();
}

// The 30-unit space suits short captions; callers that set whole sentences raise it to 70.
libBmf::TextOptions dialogText(double size) {
    libBmf::TextOptions t;
    t.size = size;
    t.base = 10;
    t.space = 30;
    t.align = "center";
    return t;
}

} // namespace Box
