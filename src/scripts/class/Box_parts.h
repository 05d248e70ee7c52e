// What the dialogs are built of: the dimmer, the framed panel, the title, the buttons, the text.
#pragma once

#include "libBmf.h"
#include "libUI.h"

#include <Runtime.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace Box {

std::shared_ptr<libBmf::Font> pixelFont();
std::shared_ptr<engine::Rect> contentDimmer(float alpha);
std::shared_ptr<engine::Group> scaledView();
std::shared_ptr<engine::Rect> framedPanel(float w, float h);
std::shared_ptr<libBmf::BmfText> dialogTitle(const std::string& key);
// Rest position and scale 1; dialogs keep their buttons disabled until they are shown.
void placeAtRest(libUI::Button& button, const std::string& name, float dx, float dy);
// The standard dialog button: white 160 x 60, black caption.
std::shared_ptr<libUI::Button> dialogButton(engine::Runtime& rt, const std::string& textKey,
                                            std::function<bool(engine::TouchEvent&)> onEvent);
// Side by side, buttons read as a pair: every caption is condensed as far as the widest one
// must be to fit its button.
void matchCaptions(std::initializer_list<libUI::Button*> buttons);
// Writes what was typed into the name field and slides the keyboard out; safe when it is down.
void hideKeyboard();
bool isTyping();
// The pixel font's centred text at a size, for the dialogs and the play screen alike.
libBmf::TextOptions dialogText(double size);

} // namespace Box
