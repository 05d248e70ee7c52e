// Typed and pasted text (any bytes, valid UTF-8 or not) and deletes, in any order, through the
// runtime's text events and the keyboard's own paths into an attached name field: the buffer
// stays valid UTF-8, the field shows exactly the buffer, and nothing crashes.
#include "bmf_synthetic_font.h"
#include "libKeyboard.h"
#include "libUtf8.h"

#include <Headless.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Stage {
    std::unique_ptr<engine::Runtime> rt = engine::makeHeadless();
    std::shared_ptr<libKeyboard::Keyboard> keyboard;
    std::shared_ptr<libKeyboard::TextBox> box;

    Stage() {
        auto font = bmftest::syntheticFont();
        libKeyboard::Options o;
        o.bmfFont = font;
        keyboard = KeyboardFactory.create(*rt, o);
        libKeyboard::TextBoxOptions t;
        t.keyboard = keyboard;
        t.width = 410;
        t.height = 69;
        t.bmfFont = font;
        t.bmfSize = 85;
        box = KeyboardFactory.newTextBox(*rt, t);
        box->setPosition(384, 300);
        rt->sceneLayer().insert(box);
        rt->tapAt(384, 300);
        rt->advance(250);
        check(keyboard->isAttached());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stage stage;
    auto& kb = *stage.keyboard;
    kb.buffer.clear();
    stage.box->setText("");
    for (size_t i = 0; i < size;) {
        const uint8_t op = data[i++] % 4;
        const size_t n = i < size ? data[i++] % 24 : 0;
        const std::string chunk(reinterpret_cast<const char*>(data + i), std::min(n, size - i));
        i += chunk.size();
        switch (op) {
        case 0:
            stage.rt->injectText(chunk);
            stage.rt->step();
            break;
        case 1:
            kb.onText(chunk);
            break;
        case 2:
            kb.onKey({"backspace", engine::KeyPhase::Down});
            break;
        case 3:
            for (size_t k = 0; k <= n % 4; ++k)
                kb.deleteChar();
            break;
        }
        check(libUtf8::isValid(kb.buffer));
        check(stage.box->getText() == kb.buffer);
    }
    return 0;
}
