#include "Box_upload.h"

#include "Box_parts.h"
#include "Function.h"
#include "ReplayUpload.h"
#include "global.h"
#include "language.h"
#include "libName.h"
#include "libString.h"
#include "load.h"
#include "startup.h"

#include <Bound.h>

namespace Box {

namespace {

constexpr double kSendTimeoutMs = 10000;

// The text for the first check the name fails; none when it may be sent. A control character or
// broken UTF-8 (which the keyboard never types) is refused as a special character.
std::optional<std::string> nameError(libName::Problem problem) {
    switch (problem) {
    case libName::Problem::none:
        return std::nullopt;
    case libName::Problem::empty:
        return language::get("error_text_empty");
    case libName::Problem::tooLong:
        return language::get("error_text_long", {static_cast<double>(libName::maxBytes)});
    case libName::Problem::special:
    case libName::Problem::unprintable:
        return language::get("error_charater_special");
    }
    return std::nullopt;
}

// The service's address, the path, and the pairs in their order.
std::string scoreRequestUrl(const std::string& serviceUrl, const std::string& name, long long score) {
    std::string url = serviceUrl;
    if (!url.empty() && url.back() != '/') url += '/';
    url += "api/getphone/sendscore.php?";
    url += "appid=" + std::to_string(_APP_ID);
    url += "&username=" + libString::encodeUrl(name).value_or("");
    url += "&score=" + std::to_string(score);
    url += "&platform=" + libString::encodeUrl(_Platform_Name).value_or("");
    url += "&devicename=" + libString::encodeUrl(_Device_Name).value_or("");
    url += "&phone=0&telco=Wifi";
    url += "&resolution=" + _Resolution;
    url += "&type=1";
    return url;
}

} // namespace

libKeyboard::TextBoxOptions nameFieldOptions() {
    libKeyboard::TextBoxOptions field;
    field.keyboard = Key_board;
    field.width = 410;
    field.height = 69;
    field.bmfFont = global.bmf["arial"];
    field.bmfSize = 85;
    field.base = 4;
    field.space = 15;
    field.padding = 15;
    return field;
}

std::shared_ptr<UploadDialog> newUpload(engine::Runtime& rt) {
    auto box = engine::make<UploadDialog>(rt);
    box->isVisible = false;
    box->goToScene = [&rt](const std::string& name) { rt.scenes().go(name); };

    box->view = box->add(scaledView());
    box->panel = box->view->add(framedPanel(600, 500));
    box->title = box->view->add(dialogTitle("txt_send"));
    box->title->y = -190;
    auto left = dialogText(25);
    left.align = "left";
    // A space as wide as a letter, as in the message box: at 30 the words of the line run together
    // in our monospaced face.
    left.space = 70;
    box->lblYourname = box->view->add(libBmf::newText(language::get("txt_your_name"), pixelFont(), left));
    box->lblYourname->anchorX = 0;
    box->lblYourname->setPosition(-205, -80);
    // Level with the name field below it: a text too long for the field's width is set smaller,
    // whole, rather than condensed.
    constexpr double kLabelWidth = 410;
    const double width = box->lblYourname->localBounds().width();
    if (width > kLabelWidth) box->lblYourname->setSize(*left.size * kLabelWidth / width);

    // A start straight into play has not been through the loading screen that builds it.
    load::makeKeyboard(rt);
    box->textbox = box->view->add(KeyboardFactory.newTextBox(rt, nameFieldOptions()));
    box->textbox->setText(global.DataGame.getString("Username", ""));

    auto look = libUI::pressLook(rt, engine::bound(box, &UploadDialog::onButton));
    // The keyboard closes on any touch of OK or CANCEL, so its text is in the field before a
    // release is acted on.
    auto onEvent = [look](engine::TouchEvent& e) {
        hideKeyboard();
        return look(e);
    };
    box->btnOk = box->view->add(dialogButton(rt, "txt_ok", onEvent));
    placeAtRest(*box->btnOk, "ok", -120, 150);
    box->btnCancel = box->view->add(dialogButton(rt, "txt_cancel", onEvent));
    placeAtRest(*box->btnCancel, "cancel", 120, 150);
    matchCaptions({box->btnOk.get(), box->btnCancel.get()});

    box->bgmodal = box->add(contentDimmer(0.5f));
    box->bgmodal->isVisible = false;
    box->sending = box->add(libBmf::newText(language::get("txt_sending"), pixelFont(), dialogText(22)));
    // On the panel between the name field and the buttons, where the dimming leaves it clear to
    // read and the typed name stays in sight.
    constexpr float kSendingY = 78;
    box->sending->y = kSendingY * static_cast<float>(_dyScale);
    box->sending->isVisible = false;
    return box;
}

void UploadDialog::setControlsEnabled(bool flag) {
    btnOk->setEnabled(flag);
    btnCancel->setEnabled(flag);
    textbox->setEnabled(flag);
}

void UploadDialog::show(std::function<void()> returnCallback) {
    if (returnCallback) onReturn = std::move(returnCallback);
    if (!boxMessage) {
        boxMessage = newMessage(rt_, "", 1);
        if (auto* owner = parent()) owner->insert(boxMessage);
    }
    if (startup::config().scoreServiceUrl.empty()) {
        // No score can be sent from here: said plainly, and OK goes back to the game's end.
        boxMessage->setMessage(language::get("no_service"));
        boxMessage->show(engine::bound(weak_from_this(), [this] {
            if (onReturn) onReturn();
        }));
        return;
    }
    bgmodal->isVisible = false;
    sending->isVisible = false;
    rt_.pushModal(shared_from_this());
    isVisible = true;
    btnOk->setEnabled(true);
    btnCancel->setEnabled(true);
}

void UploadDialog::hide(bool removeMessageBox) {
    if (removeMessageBox && boxMessage) {
        boxMessage->removeFromParent();
        boxMessage.reset();
    }
    conceal();
    rt_.popModal(this);
}

void UploadDialog::conceal() {
    btnOk->setEnabled(false);
    btnCancel->setEnabled(false);
    isVisible = false;
}

void UploadDialog::onButton(libUI::Button& button) {
    if (button.name == "ok") {
        submit();
    } else if (button.name == "cancel") {
        hide(true);
        textbox->setText(global.DataGame.getString("Username", ""));
        if (onReturn) onReturn();
    }
}

void UploadDialog::submit() {
    bgmodal->isVisible = true;
    sending->isVisible = true;
    setControlsEnabled(false);
    auto [problem, name] = libName::check(textbox->getText());
    if (auto error = nameError(problem)) {
        showError(*error);
        return;
    }
    // Kept before sending, so a failed request still remembers the name.
    global.DataGame.set("Username", name);
    Function::saveDataGame(rt_);
    global.old_score = global.TotalScores;

    // Dies with the dialog, so no answer reaches one that is gone.
    request_ = engine::getWithin(
        rt_, *this, scoreRequestUrl(startup::config().scoreServiceUrl, name, global.TotalScores),
        kSendTimeoutMs, [this](const engine::HttpResponse& answer) { onAnswer(answer); });
}

void UploadDialog::onAnswer(const engine::HttpResponse& answer) {
    if (answer.isError) {
        showError(language::get("network_error"));
    } else if (answer.status == 200) {
        replayUpload::send(rt_, startup::config().scoreServiceUrl, global.DataGame.getString("Username", ""),
                           global.TotalScores);
        global.TotalScores = 0;
        if (goToScene) goToScene("scripts/menu");
    } else {
        showError(language::get("server_error"));
    }
}

void UploadDialog::showError(const std::string& text) {
    // Stays on the stack under its message, which closes back into it.
    conceal();
    boxMessage->setMessage(text);
    boxMessage->show(engine::bound(weak_from_this(), [this] {
        setControlsEnabled(true);
        show();
    }));
}

bool UploadDialog::onKey(const std::string& keyName) {
    // Escape is CANCEL once the keyboard is down; while it is up the keyboard takes it.
    if (keyName == "escape" && isVisible && !isTyping() && !(boxMessage && boxMessage->isVisible)) {
        if (btnCancel->isEnabled) {
            Function::playClick(rt_);
            onButton(*btnCancel);
        }
        return true;
    }
    if (keyName != "enter") return false;
    if (boxMessage && boxMessage->isVisible) {
        boxMessage->pressOk();
    } else if (isVisible && btnOk->isEnabled && !isTyping()) {
        Function::playClick(rt_);
        submit();
    }
    return true;
}

} // namespace Box
