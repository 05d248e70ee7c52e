// The controls card of a player's first game: the touch gestures and, on the desktop, the keys,
// over the paused well until a touch or a key closes it.
#pragma once

#include "libBmf.h"

#include <Runtime.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Box {

class HintCard;

// Built hidden. withKeys adds the desktop keys under the gestures.
std::shared_ptr<HintCard> newHint(engine::Runtime& rt, bool withKeys);

// Centred on the content area, in the look of the other dialogs.
class HintCard : public engine::Group {
  public:
    explicit HintCard(engine::Runtime& rt) : rt_(rt) {}

    // One line of the card: what the player does, and what it does to the column.
    struct Row {
        std::shared_ptr<libBmf::BmfText> what, does;
    };

    std::shared_ptr<engine::Rect> bgmodal;
    std::shared_ptr<engine::Group> view;
    std::shared_ptr<engine::Rect> panel;
    std::shared_ptr<libBmf::BmfText> title, footer;
    std::vector<std::shared_ptr<libBmf::BmfText>> headings;
    std::vector<Row> rows;

    // onClosed runs once, after the card has gone.
    void show(std::function<void()> onClosed);
    // The release of a touch that began on the card does the same; nothing when it is hidden.
    void close();
    // A key closes the card, apart from the modifiers that start a combination (Alt+Enter).
    bool onKey(const engine::KeyEvent& e);

  private:
    friend std::shared_ptr<HintCard> newHint(engine::Runtime&, bool);
    bool onTouch(engine::TouchEvent& e);
    engine::Runtime& rt_;
    std::function<void()> onClosed_;
};

} // namespace Box
