#include "Box_message.h"

#include "Box_parts.h"
#include "Function.h"
#include "global.h"
#include "language.h"

#include <Bound.h>

namespace Box {

std::shared_ptr<MessageBox> newMessage(engine::Runtime& rt, const std::optional<std::string>& text,
                                       int mode) {
    auto box = engine::make<MessageBox>(rt);
    box->isVisible = false;
    box->view = box->add(scaledView());
    box->panel = box->view->add(framedPanel(600, 380));

    libBmf::TextOptions t;
    t.size = 22;
    t.base = 10;
    // Wider than the usual 30: in our monospaced pixel face letters stand 70 units apart, so a
    // 30-unit space would run the words of a paragraph together.
    t.space = 70;
    t.lineHeight = 100;
    t.width = 500;
    t.align = "center";
    box->message = box->view->add(libBmf::newText("", pixelFont(), t));
    box->message->y = -60;
    box->setMessage(text.value_or(""));

    // The click only when channel 2 is idle: a click must not cut off another.
    auto onPress = libUI::pressLook(rt, engine::bound(box, &MessageBox::act), libUI::Click::WhenIdle);
    // Pressed 5 right and down, at its own size.
    const auto look = engine::PressLook::moved(5);
    box->btnOk = box->view->add(dialogButton(rt, "txt_ok", onPress));
    box->btnOk->look = look;
    placeAtRest(*box->btnOk, "ok", -120, 110);
    box->btnCancel = box->view->add(dialogButton(rt, "txt_cancel", onPress));
    box->btnCancel->look = look;
    placeAtRest(*box->btnCancel, "cancel", 120, 110);
    box->okAlone_ = box->btnOk->text1->xScale;
    matchCaptions({box->btnOk.get(), box->btnCancel.get()});
    box->okPaired_ = box->btnOk->text1->xScale;
    box->setButton(mode);
    return box;
}

void MessageBox::setMessage(const std::optional<std::string>& text) {
    if (!text) return;
    message->setText(text);
    // Between the panel's top and the buttons there is room for five lines; a longer message
    // (the server error runs to seven) is shrunk as a whole to stay inside it.
    constexpr float kRoom = 250;
    message->setScale(1);
    float height = message->localBounds().height();
    if (height > kRoom) message->setScale(kRoom / height);
}

void MessageBox::setButton(int buttonMode) {
    if (buttonMode != 1 && buttonMode != 2) return;
    mode = buttonMode;
    btnOk->dx = mode == 2 ? -120.f : 0.f;
    btnOk->text1->xScale = mode == 2 ? okPaired_ : okAlone_;
    btnOk->restLook();
    // Invisible, so it takes no presses while OK stands alone.
    btnCancel->isVisible = mode == 2;
}

void MessageBox::show(std::function<void()> okCallback, std::function<void()> cancelCallback,
                      std::function<void()> onShown) {
    onOk = std::move(okCallback);
    onCancel = std::move(cancelCallback);
    isVisible = true;
    rt_.pushModal(shared_from_this());
    btnOk->setEnabled(true);
    btnCancel->setEnabled(true);
    if (onShown) onShown();
}

void MessageBox::hide(std::function<void()> onHidden) {
    btnOk->setEnabled(false);
    btnCancel->setEnabled(false);
    rt_.popModal(this);
    isVisible = false;
    if (onHidden) onHidden();
}

void MessageBox::pressOk() {
    if (!isVisible || !btnOk->isEnabled) return;
    Function::playClick(rt_, false);
    act(*btnOk);
}

void MessageBox::act(libUI::Button& button) {
    button.setEnabled(false);
    // Taken before hiding: the callback may show the box again with new ones.
    auto callback = button.name == "ok" ? onOk : onCancel;
    hide([&callback] {
        if (callback) callback();
    });
}

} // namespace Box
