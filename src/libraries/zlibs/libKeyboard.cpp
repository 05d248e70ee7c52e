/*
 * Builds an on-screen keyboard from layout tables and edits one text field at a time through it. A
 * release on a registered box runs attach, which copies the field's text into the keyboard's
 * buffer, slides the view up and puts a blinking cursor into the field. Key touches, system text
 * and editing keys all change that buffer, and updateField then writes it to the field and moves
 * the cursor. Closing goes through close, which stops input and timers, writes the text back,
 * tells the field and slides the view out. The field is held weakly, so it is locked before use
 * and edits to a vanished field reach only the buffer. Handlers, timers and tweens that call into
 * the keyboard are bound to its lifetimes.
 */
#include "libKeyboard.h"

#include "libAudio.h"
#include "libFunction.h"
#include "libUtf8.h"

#include <Bound.h>

#include <algorithm>
#include <cmath>

namespace libKeyboard {

namespace {

constexpr double kDeleteDelay = 160;
constexpr double kDeleteRepeat = 70;
constexpr double kShowDelay = 50;
constexpr double kSlideTime = 150;
constexpr double kBlink = 250;
constexpr float kPreviewScale = 1.25f;
constexpr float kCellAlpha = 0.01f; // almost invisible, yet it takes the touches
// Kept above zero because the background of a text box is also its touch area.
constexpr float kHiddenBgAlpha = 0.005f;

// No action and no input, so the key types its own label, and its case follows shift. At 10
// percent each, ten such keys fill a row.
KeyEntry plain(const std::string& label) {
    return {label, {}, {}, 10, "", {}};
}
KeyEntry asWritten(const std::string& label) {
    return {label, {}, {}, 10, "", true};
}
KeyEntry special(const std::string& label, keyaction action, double wp, const std::string& size = "",
                 std::optional<bool> drawLowerCase = {}) {
    return {label, {}, action, wp, size, drawLowerCase};
}

std::vector<KeyEntry> plainRow(const std::vector<std::string>& labels) {
    std::vector<KeyEntry> row;
    for (const auto& l : labels)
        row.push_back(plain(l));
    return row;
}

// The widths add up to the full row: 20 for the first key, 40 for space, 10 and 10 for comma and
// full stop, 20 for done. The line break given to done is not typed, because act looks at the
// action first and reads the input only when there is none.
std::vector<KeyEntry> bottomRow(KeyEntry first) {
    return {std::move(first),
            {"space", " ", {}, 40, "medium", true},
            asWritten(","),
            asWritten("."),
            {"done", "\n", keyaction::ENTER, 20, "medium", true}};
}

// With the 15 percent key on the left and seven plain keys between, 15 + 70 + 15 fills the third
// row.
KeyEntry deleteKey() {
    return special("del", keyaction::BACKSPACE, 15, "medium", true);
}

// Number options, text options and colours: anything of another kind is left at its default.
void takeNumber(const nlohmann::json& values, const char* name, double& out) {
    auto it = values.find(name);
    if (it != values.end() && it->is_number()) out = it->get<double>();
}

void takeText(const nlohmann::json& values, const char* name, std::string& out) {
    auto it = values.find(name);
    if (it != values.end() && it->is_string()) out = it->get<std::string>();
}

void takeColor(const nlohmann::json& values, const char* name, engine::Color& out) {
    auto it = values.find(name);
    if (it == values.end() || !it->is_array() || it->size() != 4) return;
    // Collected aside and copied out only when all four parts pass, so a bad third part cannot
    // leave a colour half changed.
    float parts[4];
    for (size_t i = 0; i < 4; ++i) {
        const auto& v = (*it)[i];
        if (!v.is_number()) return;
        double d = v.get<double>();
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too.
        if (!(d >= 0 && d <= 1)) return;
        parts[i] = static_cast<float>(d);
    }
    out = {parts[0], parts[1], parts[2], parts[3]};
}

bool isEnding(engine::Phase p) {
    return p == engine::Phase::Ended || p == engine::Phase::Cancelled;
}

} // namespace

// Widths need not add up to 100: the second letter row has nine keys, 90 percent, and setLayout
// centres it. The arrow keys and currency signs are spelled as UTF-8 bytes.
std::map<std::string, Layout> defaultLayouts() {
    const std::vector<std::string> digits{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    Layout alpha1{
        plainRow({"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"}),
        plainRow({"a", "s", "d", "f", "g", "h", "j", "k", "l"}),
        {},
        bottomRow(special(".?123", keyaction::SYMBOLS, 20, "medium", true)),
    };
    alpha1[2].push_back(special("\xE2\x86\x91", keyaction::SHIFT, 15, "", true)); // ↑
    for (const auto& k : plainRow({"z", "x", "c", "v", "b", "n", "m"}))
        alpha1[2].push_back(k);
    alpha1[2].push_back(deleteKey());

    Layout symbol1{
        plainRow(digits),
        plainRow({"@", "#", "$", "%", "&", "*", "(", ")", "-", "\\"}),
        {},
        bottomRow(special("ABC", keyaction::ALPHAS, 20, "medium", false)),
    };
    symbol1[2].push_back(special("\xE2\x86\x92", keyaction::SYMBOL_PAGE_2, 15)); // →
    for (const auto& k : plainRow({"!", ";", ":", "'", "\"", "?", "/"}))
        symbol1[2].push_back(k);
    symbol1[2].push_back(deleteKey());

    Layout symbol2{
        plainRow(digits),
        plainRow({"^", "[", "]", "{", "}", "<", ">", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"}), // € £ ¥
        {},
        bottomRow(special("ABC", keyaction::ALPHAS, 20, "medium", false)),
    };
    symbol2[2].push_back(special("\xE2\x86\x90", keyaction::SYMBOLS, 15));     // ←
    for (const auto& k : plainRow({"`", "+", "=", "_", "~", "|", "\xC2\xBF"})) // ¿
        symbol2[2].push_back(k);
    symbol2[2].push_back(deleteKey());

    return {{"alpha1", alpha1}, {"symbol1", symbol1}, {"symbol2", symbol2}};
}

// ---------------------------------------------------------------------------------------------
// Field text and cursor

void FieldText::setText(const std::optional<std::string>& value) {
    // An absent value counts as empty text. The buffer is set whichever kind of text object
    // exists, since getText reads only the buffer.
    buffer = value.value_or("");
    if (bmf) bmf->setText(buffer);
    if (system) system->text = buffer;
    const double width = textWidth();
    // The box's middle is x = 0 and the text is anchored at its left. In a box 380 wide, a text of
    // 500 starts at 190 - 500 = -310 and ends at the right edge, 190; a text of 100 starts at
    // -190. No room is left for a cursor here; Cursor::setPosition sees to that.
    x = static_cast<float>(width >= widthBox ? widthBox / 2 - width : -widthBox / 2);
}

double FieldText::textWidth() const {
    if (bmf) return bmf->localBounds().width() * bmf->xScale;
    // The bounds are taken before the object's own scale, hence the factor. Empty system text
    // counts as zero wide without being measured.
    if (system && !system->text.empty()) return system->localBounds().width() * system->xScale;
    return 0;
}

double Cursor::width() const {
    return object ? object->localBounds().width() * object->xScale : 0;
}

void Cursor::show(engine::Runtime& rt, const std::shared_ptr<FieldText>& field) {
    // Cancelled first, so that moving from field to field never leaves two timers blinking one
    // bar.
    timer.cancel();
    if (!object) return;
    // The bar becomes a sibling of the field, so both share coordinates and the container clips
    // them alike. Without a field it is shown where it already is.
    if (auto* parent = field ? field->parent() : nullptr) parent->insert(object);
    object->isVisible = true;
    // Stops by itself once the cursor is removed.
    timer = rt.timers().after(
        object, kBlink, [o = object.get()](engine::TimerEvent& e) { o->isVisible = e.count % 2 == 1; }, 0);
}

void Cursor::hide(engine::Group& home) {
    timer.cancel();
    if (!object) return;
    object->isVisible = false;
    // Taken out of the text box, so that it does not stay among the children of a dialog that may
    // be removed.
    home.insert(object);
}

void Cursor::pause() {
    if (!timer || timer.isRunOut()) return; // not standing in a field
    timer.pause();
    // The timer may have stopped in the dark half of a blink; the bar stands steady while a key is
    // held.
    if (object) object->isVisible = true;
}

void Cursor::resume() {
    timer.resume();
}

void Cursor::setPosition(FieldText& field) {
    const double textW = field.textWidth();
    const double cursorW = width();
    // Replaces the x that setText chose, so it must run after it. With a box of 380, a text of 370
    // and a bar of 15, 385 does not fit: the field moves to 190 - 15 - 370 = -195, the bar stands
    // at 175 and its right edge meets the box's at 190.
    if (textW + cursorW >= field.widthBox)
        field.x = static_cast<float>(field.widthBox / 2 - cursorW - textW);
    else
        field.x = static_cast<float>(-field.widthBox / 2);
    if (!object) return;
    // With an empty buffer the bar goes to the left edge whatever width the text object reports.
    object->x = static_cast<float>(field.buffer.empty() ? -field.widthBox / 2 : field.x + textW);
    object->y = field.y;
}

// ---------------------------------------------------------------------------------------------
// Keyboard

Keyboard::Keyboard(engine::Runtime& rt, Options options)
    : keyboards(defaultLayouts()), rt_(rt), width_(options.width), height_(options.height) {
    // Anything but a JSON object is treated as no options at all. The conditional makes a
    // temporary copy, which the reference keeps alive to the end of the constructor.
    const auto& v = options.values.is_object() ? options.values : nlohmann::json::object();
    look_.bmfFont = std::move(options.bmfFont);
    takeNumber(v, "bmfSize", look_.bmfSize);
    takeNumber(v, "fontSize", look_.fontSize);
    takeNumber(v, "xOffset", look_.xOffset);
    takeNumber(v, "yOffset", look_.yOffset);
    // Has to be read before the panel is built below, because panelTop depends on it.
    takeNumber(v, "padding", padding);
    takeColor(v, "textColor", look_.textColor);
    takeColor(v, "colorKey", look_.colorKey);
    takeColor(v, "colorBgKeyboard", look_.colorBgKeyboard);
    takeColor(v, "colorKeypress", look_.colorKeypress);
    takeColor(v, "colorShiftKey", look_.colorShiftKey);
    std::string tapSound;
    takeText(v, "tapSound", tapSound);
    if (!tapSound.empty()) look_.tapSound = libAudio::loadSound(rt, tapSound);
    onShow_ = std::move(options.onShow);
    onHide_ = std::move(options.onHide);

    // Labels keep their proportions on a screen stretched unevenly, like the dialogs.
    auto scale = libFunction::getScale(rt);
    dx_ = scale.horizontal;
    dy_ = scale.vertical;

    view = engine::make<engine::Group>();
    // Starts half a screen low and fully transparent, the same state the slide in close ends in,
    // so the first show looks like every later one.
    view->y = static_cast<float>(height_ / 2);
    view->alpha = 0;
    if (options.parent)
        options.parent->insert(view);
    else
        rt.overlay().insert(view);

    panel_ = engine::make<engine::Rect>(static_cast<float>(width_), static_cast<float>(height_) - panelTop());
    panel_->anchorX = panel_->anchorY = 0;
    panel_->y = panelTop();
    panel_->fill = look_.colorBgKeyboard;
    // Catches touches and taps on the panel that no key takes, so they do not fall through to the
    // scene.
    panel_->touch = libFunction::swallowTouch;
    panel_->tap = libFunction::swallowTap;
    view->insert(panel_);

    keyGroup_ = engine::make<engine::Group>();
    view->insert(keyGroup_);
    preview_ = engine::make<engine::Group>();
    preview_->isVisible = false;
    view->insert(preview_);

    cursor = std::make_shared<Cursor>();
    cursor->type_text = "text";
    auto bar = engine::make<engine::Text>(rt, "|", 16.f);
    bar->anchorX = 0;
    bar->isVisible = false;
    cursor->object = bar;
    view->insert(bar);
}

Keyboard::~Keyboard() {
    // The runtime may be gone already (the keyboard lives until the game ends). What is bound to
    // the keyboard's life goes with it; the cursor, bound to its bar, may stay on screen.
    if (cursor) cursor->timer.cancel();
}

float Keyboard::panelTop() const {
    // Leaves 2.5 of 5.5 equal parts to the keys, plus the margin. For a height of 1100 and padding
    // 3: 3 * 200 - 6 = 594, so the panel is 506 high.
    return static_cast<float>(3 * std::floor(height_ / 5.5) - 2 * padding);
}

float Keyboard::rowHeight() const {
    // Continuing with a height of 1100: 506 - 6 = 500, which four rows share at 125 each.
    const double areaHeight = (height_ - panelTop()) - 2 * padding;
    auto layout = keyboards.find(showing_);
    // Before the first layout is built, the one that would be shown next is measured. An unknown
    // name or an empty layout counts as one row, so the division is never by zero.
    if (layout == keyboards.end()) layout = keyboards.find(keyboard_name);
    const size_t rows = layout == keyboards.end() ? 1 : std::max<size_t>(layout->second.size(), 1);
    return static_cast<float>(areaHeight / static_cast<double>(rows));
}

std::shared_ptr<Keyboard::Key> Keyboard::findKey(const std::string& label) const {
    for (const auto& k : keys_)
        if (k->entry.label == label) return k;
    return nullptr;
}

// Gives null for a cell that belongs to a layout already replaced; the touch handler then declines
// the event.
std::shared_ptr<Keyboard::Key> Keyboard::keyOf(const engine::DisplayObject* cell) const {
    for (const auto& k : keys_)
        if (k->cell.get() == cell) return k;
    return nullptr;
}

double Keyboard::classSize(const KeyEntry& entry) const {
    const bool bitmap = look_.bmfFont != nullptr;
    const double base = bitmap ? look_.bmfSize : look_.fontSize;
    // With the default sizes, a bitmap font gives 70, 85, 100 and 115 for small, medium, unnamed
    // and large; the system font gives 14, 17, 20 and 23.
    const double step = bitmap ? 15 : 3;
    if (entry.size == "small") return base - 2 * step;
    if (entry.size == "medium") return base - step;
    if (entry.size == "large") return base + step;
    return base;
}

engine::ObjectPtr Keyboard::makeLabel(const std::string& text, double size) const {
    if (look_.bmfFont) {
        libBmf::TextOptions o;
        o.size = size;
        auto label = libBmf::newText(std::nullopt, look_.bmfFont, o);
        label->setFillColor(look_.textColor.r, look_.textColor.g, look_.textColor.b, look_.textColor.a);
        label->setText(text);
        label->xScale = static_cast<float>(dx_);
        label->yScale = static_cast<float>(dy_);
        return label;
    }
    auto label = engine::make<engine::Text>(rt_, text, static_cast<float>(size), true);
    label->color = look_.textColor;
    return label;
}

void Keyboard::drawLabel(Key& key, const std::string& text, double size) {
    // A redraw that would change nothing is skipped, so a shift press rebuilds only labels whose
    // text or size differs.
    if (key.label && key.shownLabel == text && key.labelSize == size) return;
    if (key.label) key.label->removeFromParent();
    key.label = makeLabel(text, size);
    key.shownLabel = text;
    key.labelSize = size;
    key.label->x = key.centerX + static_cast<float>(look_.bmfFont ? look_.xOffset : 0);
    key.label->y = key.top + rowHeight() / 2 + static_cast<float>(look_.bmfFont ? look_.yOffset : 0);
    keyGroup_->insert(key.label);
}

engine::Color Keyboard::restColor(const Key& key) const {
    return key.entry.action == keyaction::SHIFT && isShifted ? look_.colorShiftKey : look_.colorKey;
}

void Keyboard::setLayout(const std::string& name) {
    // An unknown name leaves the present keys as they are. The same name does too, so a change
    // made to a layout in keyboards shows only after another layout has been up.
    if (name == showing_ || !keyboards.count(name)) return;
    stopDeleteTimers();
    // The touches the old keys hold go to nobody once their cells are removed.
    keys_.clear();
    keyGroup_->removeFromParent();
    keyGroup_ = engine::make<engine::Group>();
    view->insert(keyGroup_);
    preview_->moveToFront();
    preview_->isVisible = false;
    // Set before rowHeight is asked below, which counts the rows of the layout named here.
    showing_ = name;

    const float w = static_cast<float>(width_);
    const float p = static_cast<float>(padding);
    const float rowH = rowHeight();
    float top = panelTop() + p;
    for (const auto& row : keyboards.at(name)) {
        float rowWidth = 0;
        for (const auto& entry : row)
            rowWidth += w * static_cast<float>(entry.wp) / 100;
        // Centres the row: nine keys of 10 percent on a width of 1000 take 900, so the first
        // starts at 50.
        float left = (w - rowWidth) / 2;
        for (const auto& entry : row) {
            auto key = std::make_shared<Key>();
            key->entry = entry;
            const float cellW = w * static_cast<float>(entry.wp) / 100;
            key->centerX = left + cellW / 2;
            key->top = top;
            key->cell = engine::make<engine::Rect>(cellW, rowH);
            key->cell->anchorX = key->cell->anchorY = 0;
            key->cell->setPosition(left, top);
            key->cell->fill = {0, 0, 0, kCellAlpha};
            // The key is kept for the whole call: a key stroke may change the layout under it.
            key->cell->touch = engine::bound(life_, [this](engine::TouchEvent& e) {
                auto key = keyOf(e.target);
                return key ? onKeyTouch(key, e) : false;
            });
            keyGroup_->insert(key->cell);
            // Only the face shrinks by the padding. The cells touch one another, so a press in the
            // visible gap still hits a key.
            key->face = engine::make<engine::Rect>(cellW - 2 * p, rowH - 2 * p);
            key->face->setPosition(key->centerX, top + rowH / 2);
            keyGroup_->insert(key->face);
            keys_.push_back(key);
            left += cellW;
        }
        top += rowH;
    }
    // The keys have neither label nor resting colour until this call.
    applyShift();
}

void Keyboard::applyShift() {
    const double step = look_.bmfFont ? 15 : 3;
    for (const auto& key : keys_) {
        const auto& e = key->entry;
        const double size = classSize(e);
        if (e.action == keyaction::SHIFT || e.drawLowerCase == true)
            drawLabel(*key, e.label, size);
        else if (e.drawLowerCase == false || isShifted)
            drawLabel(*key, libUtf8::upper(e.label), size - step);
        else
            drawLabel(*key, libUtf8::lower(e.label), size);
        // A key under a finger keeps its pressed colour; letGo gives it the resting one later.
        if (!rt_.holdsTouch(*key->cell)) key->face->fill = restColor(*key);
    }
}

bool Keyboard::onKeyTouch(const std::shared_ptr<Key>& key, engine::TouchEvent& e) {
    if (e.phase == engine::Phase::Began) {
        // The engine keeps this touch for the key until it lets go; the newest finger on a key is
        // the one that counts.
        rt_.releaseTouches(*key->cell);
        key->face->fill = look_.colorKeypress;
        const auto& entry = key->entry;
        if (entry.action == keyaction::BACKSPACE) {
            startDeleteRepeat();
        } else if (!entry.action && !entry.input) {
            showPreview(*key);
        }
        if (cursor) cursor->pause();
        return true;
    }
    if (!e.held) return true; // a finger that slid in from elsewhere does nothing here
    const bool inside = key->cell->contentBounds().contains(e.x, e.y);
    if (e.phase == engine::Phase::Moved) {
        // Letting go here also gives up the touch, so sliding back onto the key does not press it
        // again.
        if (!inside) letGo(*key);
        return true;
    }
    key->face->fill = restColor(*key);
    // A cancelled press (a dialog opening under the finger, the system taking the touch) types
    // nothing: only a release on the key is a key stroke.
    if (e.phase == engine::Phase::Ended && inside) {
        // Must come before letGo, which stops the delete timers: act needs the count of the
        // repetitions fired during this press.
        act(*key);
        if (look_.tapSound) libAudio::playAudio(rt_, look_.tapSound);
    }
    // Colours the face a second time because act may have switched the shift lock. If act replaced
    // the layout, this still works on the old key, which the caller's pointer keeps alive.
    letGo(*key);
    return true;
}

void Keyboard::letGo(Key& key) {
    key.face->fill = restColor(key);
    preview_->isVisible = false;
    if (cursor) cursor->resume();
    if (key.entry.action == keyaction::BACKSPACE) stopDeleteTimers();
    // A finger that leaves a key does nothing more, wherever it goes and ends.
    rt_.releaseTouches(*key.cell);
}

void Keyboard::act(const Key& key) {
    const auto& e = key.entry;
    if (!e.action) {
        // The case follows the shift lock, not the drawn label, and applies to a fixed input as
        // well.
        type(isShifted ? libUtf8::upper(e.input.value_or(e.label))
                       : libUtf8::lower(e.input.value_or(e.label)));
        return;
    }
    switch (*e.action) {
    case keyaction::SHIFT:
        isShifted = !isShifted;
        // On the letter layout the keys stay and only labels and colours change. From any other
        // layout, setLayout builds the letters and applies the new lock itself.
        if (showing_ == "alpha1")
            applyShift();
        else
            setLayout("alpha1");
        keyboard_name = "alpha1";
        break;
    case keyaction::ALPHAS:
        keyboard_name = "alpha1";
        setLayout(keyboard_name);
        break;
    case keyaction::SYMBOLS:
        keyboard_name = "symbol1";
        setLayout(keyboard_name);
        break;
    case keyaction::SYMBOL_PAGE_2:
        keyboard_name = "symbol2";
        setLayout(keyboard_name);
        break;
    case keyaction::BACKSPACE: {
        // A press always deletes a letter: released between 160 ms and the first repetition
        // (230 ms) it would otherwise do nothing at all.
        const bool deleted = deleteRepeat_.firedCount() > 0;
        stopDeleteTimers();
        if (!deleted) deleteChar();
        break;
    }
    case keyaction::ENTER:
        close(true);
        break;
    }
}

void Keyboard::type(const std::string& text) {
    buffer += text;
    updateField();
}

void Keyboard::showPreview(const Key& key) {
    preview_->clear();
    // The size comes from the key's own cell and face, so the preview is an enlarged copy of it.
    const float cellW = key.cell->width, rowH = key.cell->height;
    auto cell = engine::make<engine::Rect>(cellW, rowH);
    cell->fill = look_.colorBgKeyboard;
    preview_->insert(cell);
    auto face = engine::make<engine::Rect>(key.face->width, key.face->height);
    face->fill = look_.colorKeypress;
    preview_->insert(face);
    auto label = makeLabel(key.entry.label, classSize(key.entry));
    label->x = static_cast<float>(look_.bmfFont ? look_.xOffset : 0);
    label->y = static_cast<float>(look_.bmfFont ? look_.yOffset : 0);
    preview_->insert(label);
    preview_->setScale(kPreviewScale);
    const float half = kPreviewScale * cellW / 2;
    // Keeps the enlarged key on the screen. On a width of 1000, a key 100 wide centred at 50 has a
    // half width of 62.5, so its preview moves to 62.5. std::clamp needs the lower limit not above
    // the upper, which holds for keys up to 80 percent of the width.
    preview_->x = std::clamp(key.centerX, half, static_cast<float>(width_) - half);
    // The preview is centred on its position, so half its scaled height puts its lower edge on the
    // key's top, clear of the finger.
    preview_->y = key.top - kPreviewScale * rowH / 2;
    preview_->isVisible = true;
    preview_->moveToFront();
}

// Held, the delete key (on screen or the computer's Backspace) deletes a letter after 160 ms and
// then every 70 ms, on the frame clock.
void Keyboard::startDeleteRepeat() {
    stopDeleteTimers();
    deleteDelay_ = rt_.timers().after(life_, kDeleteDelay, [this] {
        // The delay deletes nothing itself but starts this timer, so the first repeated deletion
        // comes 160 + 70 = 230 ms after the press. It then runs until stopDeleteTimers.
        deleteRepeat_ = rt_.timers().after(
            life_, kDeleteRepeat, [this] { deleteChar(); }, 0);
    });
}

void Keyboard::stopDeleteTimers() {
    deleteDelay_.cancel();
    deleteRepeat_.cancel();
    // The handles are emptied as well, so that the next release does not read the firing count of
    // an earlier press.
    deleteDelay_ = {};
    deleteRepeat_ = {};
}

void Keyboard::deleteChar() {
    if (buffer.empty()) return;
    buffer = libUtf8::dropLastLetter(buffer);
    updateField();
}

void Keyboard::updateField() {
    // A field that went away with its dialog is passed over; the buffer has changed all the same.
    auto field = input.lock();
    if (!field) return;
    field->setText(buffer);
    // After setText, because the position is worked out from the new text's width.
    if (cursor) cursor->setPosition(*field);
}

// Does not call onDetach and does not slide the keyboard out. The buffer keeps its text until the
// next attach overwrites it.
void Keyboard::clearInput() {
    if (!isAttached()) return;
    rt_.stopTextInput();
    input.reset();
    // A cursor left blinking in a field that nothing edits any more would mislead.
    if (cursor) cursor->hide(*view);
}

void Keyboard::registerInput(const std::shared_ptr<TouchArea>& area, const std::shared_ptr<FieldText>& text) {
    // The handler lives in the area, so the area outlives every call; the field goes with its box.
    TouchArea* self = area.get();
    engine::TouchHandler handler = engine::bound(life_, [this, self, text](engine::TouchEvent& e) {
        // The flag is read at the release, so setEnabled works at any time. The touch is taken
        // even when the box is disabled and never reaches what lies beneath.
        if (e.phase == engine::Phase::Ended && self->isEnabled) attach(text);
        return true;
    });
    libFunction::addEventListener("touch", area, handler);
}

void Keyboard::attach(const std::shared_ptr<FieldText>& field) {
    auto old = input.lock();
    if (old && old != field) { // touching the attached field again keeps its text as it is
        old->setText(buffer);
        buffer.clear();
        // Let go before the callback, so that code run by onDetach finds the keyboard attached to
        // nothing. The keyboard stays up, as another field follows at once.
        input.reset();
        if (old->onDetach) old->onDetach(false);
    }
    // Has to precede show, which builds the keys only when a field is attached.
    input = field;
    rt_.startTextInput();
    // For the field already attached this is the same text, since updateField writes every edit
    // into it.
    buffer = field->buffer;
    field->setText(buffer);
    show();

    // The cursor is drawn anew in the field's kind, font, size and colour.
    if (!cursor) cursor = std::make_shared<Cursor>();
    // The old bar's timer goes before the bar is replaced, and show starts a new one for the new
    // bar.
    cursor->timer.cancel();
    if (cursor->object) cursor->object->removeFromParent();
    cursor->type_text = field->type_text;
    if (field->type_text == "bitfont") {
        libBmf::TextOptions o;
        o.size = field->info_font.size;
        auto bar = libBmf::newText(std::nullopt, field->info_font.font, o);
        bar->setFillColor(field->color.r, field->color.g, field->color.b, field->color.a);
        bar->setText("|");
        bar->anchorX = 0;
        cursor->object = bar;
    } else {
        auto bar = engine::make<engine::Text>(rt_, "|", field->system ? field->system->fontSize : 16.f);
        bar->color = field->color;
        // Anchored at its left like the field's text, because setPosition works out the bar's left
        // edge.
        bar->anchorX = 0;
        cursor->object = bar;
    }
    cursor->setPosition(*field);
    cursor->show(rt_, field);
}

void Keyboard::detach(bool done) {
    auto field = input.lock();
    // Cleared before the callback, so a hide called from inside onDetach does not detach the same
    // field twice. The local pointer keeps the field alive until the callback returns.
    input.reset();
    if (!field) return;
    rt_.stopTextInput();
    field->setText(buffer);
    if (field->onDetach) field->onDetach(done);
}

void Keyboard::show() {
    // A keyboard on its way out turns round from where it is.
    hideTween_.cancel();
    // While the slide in is still running, a second call changes nothing more.
    if (!showTween_.isDone()) return;
    listen();
    view->moveToFront();
    // Picks up the layout last chosen with the keys; without a field the present keys stay.
    if (isAttached()) setLayout(keyboard_name);
    engine::TweenParams params;
    params.time = kSlideTime;
    params.delay = kShowDelay;
    params.onComplete = engine::bound(life_, [this](engine::DisplayObject&) {
        isShow = true;
        if (onShow_) onShow_();
    });
    showTween_ = rt_.tweens().to(view, {.y = 0.f, .alpha = 1.f}, std::move(params));
}

void Keyboard::hide() {
    close(false);
}

void Keyboard::close(bool done) {
    showTween_.cancel();
    // A second call during the slide out is ignored. One made after it has ended runs through
    // again and calls onHide_ again, though detach then finds no field.
    if (!hideTween_.isDone()) return;
    stopListening();
    stopDeleteTimers();
    preview_->isVisible = false;
    for (const auto& key : keys_) {
        // Keys still under a finger are let go without typing, so lifting it later has no effect.
        if (rt_.holdsTouch(*key->cell)) letGo(*key);
    }
    // Written into the field before anyone reads it (the dialogs call hide first on a touch).
    detach(done);
    // Comes after the loop above, since letGo resumes the blinking that this ends.
    if (cursor) cursor->hide(*view);
    isShow = false;
    engine::TweenParams params;
    params.time = kSlideTime;
    params.onComplete = engine::bound(life_, [this](engine::DisplayObject&) {
        if (onHide_) onHide_();
    });
    hideTween_ =
        rt_.tweens().to(view, {.y = static_cast<float>(height_ / 2), .alpha = 0.f}, std::move(params));
}

void Keyboard::listen() {
    if (listening_) return;
    // Bound to listening_, which the keyboard holds: they go when it stops listening or goes.
    listening_.emplace();
    rt_.addTouchListener(*listening_, [this](engine::TouchEvent& e) {
        // A finger that slid off a key ends on nothing, and closes nothing.
        if (panel_->contentBounds().contains(e.xStart, e.yStart)) return true;
        if (isEnding(e.phase)) hide();
        return true;
    });
    // Taps that reach the runtime are swallowed while the keyboard is up, as the touches are.
    rt_.addTapListener(*listening_, [](const engine::TapEvent&) { return true; });
    rt_.addTextListener(*listening_, [this](const engine::TextEvent& e) {
        // Left to other listeners when nothing is being edited.
        if (!isAttached()) return false;
        onText(e.text);
        return true;
    });
}

void Keyboard::stopListening() {
    listening_.reset();
}

void Keyboard::onText(const std::string& text) {
    if (!isAttached()) return;
    // Typed text never holds a line break; a pasted clipboard gives its first line.
    const std::string clean = libUtf8::clean(text.substr(0, text.find_first_of("\r\n")));
    if (!clean.empty()) type(clean);
}

bool Keyboard::onKey(const engine::KeyEvent& e) {
    if (!isAttached()) return false;
    // Letters and digits come through text input; as keys they belong to no one while typing.
    if (e.phase != engine::KeyPhase::Down) {
        if (e.keyName == "backspace") stopDeleteTimers();
        // Releases are claimed as well, so the game does not see the end of a key whose press it
        // never got. The back key is left to the game in both phases.
        return e.keyName != "back";
    }
    if (e.keyName == "backspace") {
        // Deletes at the press, whereas the on-screen key deletes at its release or at the first
        // repetition.
        deleteChar();
        startDeleteRepeat();
    } else if (e.keyName == "enter") {
        close(true);
    } else if (e.keyName == "escape") {
        hide();
    } else if (e.keyName == "back") {
        return false;
    }
    // Keys not handled above are claimed too, so typing a letter does not set off a game shortcut.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Factory

std::shared_ptr<Keyboard> Factory::create(engine::Runtime& rt, Options options) const {
    return std::make_shared<Keyboard>(rt, std::move(options));
}

std::shared_ptr<TextBox> Factory::newTextBox(engine::Runtime& rt, TextBoxOptions o) const {
    if (!o.keyboard) return nullptr;
    auto box = engine::make<TextBox>();
    box->bg = engine::make<TouchArea>(o.width, o.height);
    box->bg->fill = {1, 1, 1, 1};
    if (o.hideBackground) box->bg->alpha = kHiddenBgAlpha;
    box->insert(box->bg);

    // The container's width is also the scrolling limit: a width of 410 with padding 15 leaves 380
    // visible.
    const float visible = o.width - 2 * o.padding;
    box->container = engine::make<engine::ClipGroup>(visible, o.height);
    box->insert(box->container);

    auto text = engine::make<FieldText>();
    text->widthBox = visible;
    if (o.bmfFont) {
        text->type_text = "bitfont";
        libBmf::TextOptions t;
        t.size = o.bmfSize;
        t.base = o.base;
        t.space = o.space;
        t.lineHeight = o.lineHeight;
        t.align = o.align;
        text->bmf = libBmf::newText(std::nullopt, o.bmfFont, t);
        text->bmf->setFillColor(text->color.r, text->color.g, text->color.b, text->color.a);
        text->bmf->anchorX = 0;
        // Kept for the cursor, which attach draws in this font and size; without a given size the
        // font's own is used.
        text->info_font = {o.bmfFont, o.bmfSize.value_or(o.bmfFont->info.size)};
        text->insert(text->bmf);
    } else {
        text->type_text = "text";
        text->system = engine::make<engine::Text>(rt, "", o.fontSize);
        text->system->color = text->color;
        text->system->anchorX = 0;
        text->insert(text->system);
    }
    // Moves the empty field to the left edge, so widthBox and the text object must be set by now.
    text->setText("");
    box->container->insert(text);
    box->text = text;
    // Ties the box to this keyboard only once the field is complete, since a release on the area
    // hands the field straight to attach.
    o.keyboard->registerInput(box->bg, text);
    return box;
}

} // namespace libKeyboard
