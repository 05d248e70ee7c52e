// The game's own on-screen keyboard and the one-line text box edited with it.
//
// A keyboard made with KeyboardFactory.create lies in the overlay above every scene, hidden,
// until a text box attaches to it (the game makes one, `Key_board`, on its loading screen, and
// keeps it until it ends). Everything here runs on the event thread.
//
// How a dialog uses it (the score upload dialog does exactly this):
//
//     libKeyboard::TextBoxOptions o;
//     o.keyboard = Key_board;
//     o.width = 410, o.height = 69, o.bmfFont = arial, o.bmfSize = 85;
//     o.base = 4, o.space = 15, o.padding = 15;
//     auto box = KeyboardFactory.newTextBox(rt, o);     // null without a keyboard
//     view->insert(box);                                 // centred on its position
//     box->setText(savedName);
//     box->text->onDetach = [](bool done) { ... };       // optional, see FieldText
//     ...
//     Key_board->hide();   // on every touch of the dialog's buttons: writes the text back first
//     box->getText();      // what was typed
//
// A release on the box attaches it and slides the keyboard up; "done" (or Enter on the desktop)
// and a touch that nothing on screen takes slide it down again, writing the text into the box.
// While a box is attached, the desktop keyboard types into it too (onText, onKey).
#pragma once

#include "libBmf.h"

#include <Runtime.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace libKeyboard {

enum class keyaction { ALPHAS = 1, SYMBOLS = 2, SHIFT = 3, BACKSPACE = 4, ENTER = 5, SYMBOL_PAGE_2 = 6 };

// One key of a layout.
struct KeyEntry {
    std::string label;                // shown on the key; typed unless `input` is set
    std::optional<std::string> input; // fixed text the key types instead
    std::optional<keyaction> action;
    double wp = 10;                    // width in percent of the content width
    std::string size;                  // label size class: "", "small", "medium" or "large"
    std::optional<bool> drawLowerCase; // true: as written; false: upper case; absent: by shift
};
using Layout = std::vector<std::vector<KeyEntry>>; // rows from the top

// The three layouts by name: "alpha1", "symbol1", "symbol2".
std::map<std::string, Layout> defaultLayouts();

// The text object of a text box: what it draws, and the real text behind it.
class FieldText : public engine::Group {
  public:
    struct InfoFont {
        std::shared_ptr<libBmf::Font> font;
        double size = 0;
    };

    std::string buffer;              // what getText returns
    engine::Color color{0, 0, 0, 1}; // the cursor takes it too
    double widthBox = 0;             // the visible width; the limit for scrolling
    std::string type_text;           // "bitfont" or "text"
    InfoFont info_font;
    // Told whenever the keyboard lets go of this field, after writing its text into it; `done`
    // is true for the done key and Enter, false for every other way of closing.
    std::function<void(bool done)> onDetach;

    // Sets buffer and drawn text; a text at least widthBox wide is right-aligned to the box's
    // right edge, anything narrower starts at its left edge.
    void setText(const std::optional<std::string>& text);
    // Width of the drawn text in the container's units.
    double textWidth() const;

    std::shared_ptr<libBmf::BmfText> bmf; // one of the two is set, by type_text
    std::shared_ptr<engine::Text> system;
};

// The touch area of a text box; its flag decides whether a release attaches the field.
class TouchArea : public engine::Rect {
  public:
    using engine::Rect::Rect;
    bool isEnabled = true;
};

class Keyboard;

struct TextBoxOptions {
    std::shared_ptr<Keyboard> keyboard; // required
    float width = 100, height = 30;
    std::shared_ptr<libBmf::Font> bmfFont; // with it the text is bitmap-font text
    std::optional<double> bmfSize, base, space, lineHeight;
    std::string align = "left";
    float fontSize = 16; // the system font's size, without bmfFont
    float padding = 10;  // inner margin left and right
    bool hideBackground = false;
};

// A one-line field: bg takes the touches, container clips the text, text is the FieldText.
// Centred on its position.
class TextBox : public engine::Group {
  public:
    std::shared_ptr<TouchArea> bg;
    std::shared_ptr<engine::ClipGroup> container;
    std::shared_ptr<FieldText> text;

    void setText(const std::optional<std::string>& value) { text->setText(value); }
    const std::string& getText() const { return text->buffer; }
    void setEnabled(bool flag) { bg->isEnabled = flag; }
};

// The keyboard's text cursor: a blinking "|" in the attached field's font.
class Cursor {
  public:
    std::string type_text; // the kind of field it was made for
    engine::ObjectPtr object;
    engine::TimerHandle timer;

    // Into the field's container, visible, blinking every 250 ms after 500 ms shown.
    void show(engine::Runtime& rt, const std::shared_ptr<FieldText>& field);
    // Invisible, no timer, back into the keyboard's group.
    void hide(engine::Group& home);
    void pause();
    void resume();
    // Scrolls the field so that its end and the cursor stay in view, and stands after the text.
    void setPosition(FieldText& field);
    double width() const;
};

struct Options {
    std::shared_ptr<libBmf::Font> bmfFont;
    // The plain options by name, each taken only in its own kind and ignored otherwise:
    // numbers "bmfSize", "fontSize", "xOffset", "yOffset", "padding"; text "tapSound" (a sound
    // name under audio/); colours "textColor", "colorKey", "colorBgKeyboard", "colorKeypress",
    // "colorShiftKey", each a list of exactly four fractions. Key faces are square and labels
    // without a bitmap font use the one system bold font, so "radiusKey" and "font" change
    // nothing.
    nlohmann::json values = nlohmann::json::object();
    std::function<void()> onShow, onHide; // at the end of the show and hide animations
    engine::GroupPtr parent;              // default: the runtime's overlay
    // The content area the keyboard stands at the bottom of, in content units.
    double width = engine::kContentWidth, height = engine::kContentHeight;
};

class Keyboard {
  public:
    // A key as built on screen.
    struct Key {
        KeyEntry entry;
        std::shared_ptr<engine::Rect> cell; // takes the touches
        std::shared_ptr<engine::Rect> face;
        engine::ObjectPtr label;
        std::string shownLabel;
        double labelSize = 0;
        float centerX = 0, top = 0; // in the view's units
    };

    Keyboard(engine::Runtime& rt, Options options);
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    std::string buffer;
    // The attached field; weak, as its dialog owns it: a field that is gone is not attached.
    std::weak_ptr<FieldText> input;
    bool isShifted = false; // a lock: stays on until shift is pressed again
    std::string keyboard_name = "alpha1";
    std::map<std::string, Layout> keyboards;
    double padding = 3;
    bool isShow = false; // true once shown, false from the start of hiding
    std::shared_ptr<Cursor> cursor;
    engine::GroupPtr view; // panel, key group, preview

    void show();
    // Writes the buffer into the attached field, lets it go and slides out; safe at any time.
    void hide();
    void deleteChar();
    // Lets the field go without writing to it (and takes the cursor out of it).
    void clearInput();
    // A release on the area attaches the field and brings the keyboard up.
    void registerInput(const std::shared_ptr<TouchArea>& area, const std::shared_ptr<FieldText>& text);

    // Desktop typing while a field is attached: text from the system's text input or a pasted
    // clipboard (any UTF-8; only its first line, and nothing that does not draw), and the
    // editing keys: Backspace deletes, Enter is done, Escape hides. The runtime's text events
    // come here; the game's key listener asks onKey first.
    void onText(const std::string& text);
    bool onKey(const engine::KeyEvent& e); // true when the key was the keyboard's

    bool isAttached() const { return !input.expired(); }
    const std::string& layoutShowing() const { return showing_; }
    const std::vector<std::shared_ptr<Key>>& keys() const { return keys_; }
    std::shared_ptr<Key> findKey(const std::string& label) const;
    const std::shared_ptr<engine::Rect>& panel() const { return panel_; }
    const engine::GroupPtr& preview() const { return preview_; }

    // Geometry in content units.
    float panelTop() const;
    float rowHeight() const;

  private:
    struct Look {
        std::shared_ptr<libBmf::Font> bmfFont;
        double bmfSize = 100, fontSize = 20, xOffset = 0, yOffset = 0;
        engine::Color textColor = engine::Color::rgb255(255, 255, 255);
        engine::Color colorKey = engine::Color::rgb255(75, 75, 75);
        engine::Color colorBgKeyboard = engine::Color::rgb255(15, 15, 15);
        engine::Color colorKeypress = engine::Color::rgb255(28, 180, 240);
        engine::Color colorShiftKey = engine::Color::rgb255(100, 200, 100);
        engine::SoundHandle tapSound;
    };

    void setLayout(const std::string& name);
    void applyShift();
    void drawLabel(Key& key, const std::string& text, double size);
    engine::ObjectPtr makeLabel(const std::string& text, double size) const;
    double classSize(const KeyEntry& entry) const;
    engine::Color restColor(const Key& key) const;
    std::shared_ptr<Key> keyOf(const engine::DisplayObject* cell) const;
    bool onKeyTouch(const std::shared_ptr<Key>& key, engine::TouchEvent& e);
    void letGo(Key& key);
    void act(const Key& key);
    void type(const std::string& text);
    void showPreview(const Key& key);
    void startDeleteRepeat();
    void stopDeleteTimers();
    void updateField();
    void attach(const std::shared_ptr<FieldText>& field);
    void detach(bool done);
    void listen();
    void stopListening();
    void close(bool done);

    engine::Runtime& rt_;
    double width_, height_;
    Look look_;
    std::function<void()> onShow_, onHide_;
    double dx_ = 1, dy_ = 1;
    std::shared_ptr<engine::Rect> panel_;
    engine::GroupPtr keyGroup_;
    engine::GroupPtr preview_;
    std::vector<std::shared_ptr<Key>> keys_;
    std::string showing_;
    engine::TimerHandle deleteDelay_, deleteRepeat_;
    engine::TweenHandle showTween_, hideTween_;
    // Alive while the keyboard hears touches, taps and typed text.
    std::optional<engine::Lifetime> listening_;
    // Timers, tweens and handlers that reach the keyboard end with it.
    engine::Lifetime life_;
};

// The keyboard module, held in KeyboardFactory.
struct Factory {
    std::shared_ptr<Keyboard> create(engine::Runtime& rt, Options options = {}) const;
    // Null without a keyboard.
    std::shared_ptr<TextBox> newTextBox(engine::Runtime& rt, TextBoxOptions options) const;
};

} // namespace libKeyboard

inline const libKeyboard::Factory KeyboardFactory;
