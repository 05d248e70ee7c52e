#include "Box.h"

#include "AdsManager.h"
#include "Function.h"
#include "global.h"
#include "language.h"
#include "libString.h"
#include "load.h"
#include "startup.h"

#include <algorithm>

namespace Box {

namespace {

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

// Rest position and scale 1; dialogs keep their buttons disabled until they are shown.
void placeAtRest(libUI::Button& button, const std::string& name, float dx, float dy) {
    button.name = name;
    button.dx = dx;
    button.dy = dy;
    button.dxScale = button.dyScale = 1;
    button.restLook();
    button.setEnabled(false);
}

// The standard dialog button: white 160 x 60, black caption.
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

// Writes what was typed into the name field and slides the keyboard out; safe when it is down.
void hideKeyboard() {
    if (Key_board) Key_board->hide();
}

bool isTyping() {
    return Key_board && Key_board->isAttached();
}

void playClick(engine::Runtime& rt, bool restart) {
    libAudio::PlayOptions click;
    click.channel = Global::CHANNEL_CLICK;
    Function::playSound(rt, Function::sound("click"), click, restart);
}

} // namespace

// ---- Pause dialog ----

std::shared_ptr<PauseDialog> newPause(engine::Runtime& rt, std::function<void()> onClose) {
    auto box = engine::make<PauseDialog>(rt);
    box->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    box->isVisible = false;
    box->onClose = std::move(onClose);
    box->goToScene = [&rt](const std::string& name) { rt.scenes().go(name); };
    box->showInterstitial = [&rt] { AdsManager::showInterstitial(rt); };

    box->bgmodal = box->add(contentDimmer(0.6f));
    box->view = box->add(scaledView());
    box->panel = box->view->add(framedPanel(600, 600));
    box->title = box->view->add(dialogTitle("txt_pause"));
    // Clear of the close button on the panel's top-right corner.
    box->title->setFitWidth(460);

    std::weak_ptr<PauseDialog> weak = box;
    auto onSwitch = [weak](engine::TouchEvent& e) {
        auto self = weak.lock();
        return self ? self->onSwitch(e) : true;
    };
    auto switchButton = [&](const std::string& on, const std::string& off) {
        libUI::ButtonOptions o;
        o.width = 250;
        o.height = 50;
        o.shape = "rect";
        o.fillColor = {0, 0, 0, 0};
        o.text1 = language::get(on);
        o.text2 = language::get(off);
        o.font = pixelFont();
        o.fontSize = 27;
        o.base = 10;
        o.space = 30;
        o.textColor = {1, 1, 1, 1};
        o.onEvent = onSwitch;
        return libUI::newButtonTwoText(rt, std::move(o));
    };
    box->btnMusic = box->view->add(switchButton("txt_musicon", "txt_musicoff"));
    placeAtRest(*box->btnMusic, "music", 0, -90);
    box->btnSound = box->view->add(switchButton("txt_soundon", "txt_soundoff"));
    placeAtRest(*box->btnSound, "sound", 0, 40);

    auto onButton = libUI::pressLook(rt, [weak](libUI::Button& b) {
        if (auto self = weak.lock()) self->onButton(b);
    });
    libUI::ButtonOptions close;
    close.shape = "circle";
    close.radius = 38;
    close.fillColor = {1, 1, 1, 1};
    close.text = "X";
    close.font = pixelFont();
    close.fontSize = 30;
    close.textColor = {0, 0, 0, 1};
    close.onEvent = onButton;
    box->btnClose = box->view->add(libUI::newButton(rt, std::move(close)));
    placeAtRest(*box->btnClose, "close", 280, -280);
    box->btnMenu = box->view->add(dialogButton(rt, "txt_menu", onButton));
    placeAtRest(*box->btnMenu, "menu", -120, 200);
    box->btnReload = box->view->add(dialogButton(rt, "txt_reload", onButton));
    placeAtRest(*box->btnReload, "reload", 120, 200);
    // The pair reads as one: MENU is condensed as far as RELOAD must be to fit its button.
    box->btnMenu->text1->setFitWidth(std::nullopt);
    box->btnMenu->text1->xScale = box->btnReload->text1->xScale;
    return box;
}

void PauseDialog::setEnabled(bool flag) {
    for (auto* b : {&btnMusic, &btnSound, &btnClose, &btnMenu, &btnReload})
        (*b)->setEnabled(flag);
}

void PauseDialog::show(std::function<void()> onShown) {
    libFunction::addEventListener("touch", bgmodal, engine::TouchHandler(libFunction::swallowTouch));
    libFunction::addEventListener("tap", bgmodal, engine::TapHandler(libFunction::swallowTap));
    btnMusic->setTextAtIndex(global.isMusic() ? 1 : 2);
    btnSound->setTextAtIndex(global.isSound() ? 1 : 2);
    rt_.pushModal(shared_from_this());
    isVisible = true;
    // A tap that lands while the dialog appears must not hit a button by accident.
    delayEnabled_.cancel();
    delayEnabled_ = rt_.timers().after(weak_from_this(), 200, [this, onShown = std::move(onShown)] {
        if (!isVisible) return;
        setEnabled(true);
        if (onShown) onShown();
    });
    global.timer.put("delayEnabled", delayEnabled_);
}

void PauseDialog::hide(std::function<void()> onHidden) {
    delayEnabled_.cancel();
    setEnabled(false);
    rt_.popModal(this);
    isVisible = false;
    libFunction::removeEventListener("touch", bgmodal);
    libFunction::removeEventListener("tap", bgmodal);
    if (onHidden) onHidden();
}

void PauseDialog::onButton(libUI::Button& button) {
    if (button.name == "close") {
        if (onClose) onClose();
    } else if (button.name == "menu") {
        hide();
        if (goToScene) goToScene("scripts/menu");
        if (showInterstitial) showInterstitial();
    } else if (button.name == "reload") {
        // The scene change takes the play scene down with this dialog in it.
        if (goToScene) goToScene("scripts/reload");
    }
}

bool PauseDialog::onSwitch(engine::TouchEvent& e) {
    auto* button = dynamic_cast<libUI::Button*>(e.target);
    if (!button || e.phase != engine::Phase::Ended) return true;
    // Clicks under the setting as it was: turning sound off still clicks, turning it on does not.
    playClick(rt_, true);
    const std::string key = button->name == "music" ? "isMusic" : "isSound";
    bool on = key == "isMusic" ? global.isMusic() : global.isSound();
    global.setting.set(key, !on);
    button->setTextAtIndex(on ? 2 : 1);
    Function::saveDataSetting(rt_);
    return true;
}

// ---- Game-over dialog ----

namespace {

libBmf::TextOptions dialogText(double size) {
    libBmf::TextOptions t;
    t.size = size;
    t.base = 10;
    t.space = 30;
    t.align = "center";
    return t;
}

std::shared_ptr<libBmf::BmfText> dialogLabel(const std::string& text, double size, float y) {
    auto label = libBmf::newText(text, pixelFont(), dialogText(size));
    label->y = y;
    return label;
}

} // namespace

std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime& rt) {
    auto box = engine::make<GameOverDialog>(rt);
    box->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    box->isVisible = false;
    box->goToScene = [&rt](const std::string& name) { rt.scenes().go(name); };

    box->bgmodal = box->add(contentDimmer(0.6f));
    box->view = box->add(scaledView());
    box->panel = box->view->add(framedPanel(600, 600));
    box->title = box->view->add(dialogTitle("txt_gameover"));
    box->lblTotalScore = box->view->add(dialogLabel(language::get("txt_totalscores"), 25, -150));
    box->textTotalScore = box->view->add(dialogLabel(Function::formatNumber(0, 5), 60, -60));
    box->textTotalScore->max_num = 5;

    box->highScoreLine = box->view->add(engine::make<engine::Group>());
    box->highScoreLine->anchorChildren = true;
    box->highScoreLine->y = 30;
    box->lblHighScore = box->highScoreLine->add(dialogLabel(language::get("txt_hiscore"), 25, 0));
    box->lblHighScore->anchorX = 0;
    box->textHighScore = box->highScoreLine->add(dialogLabel(Function::formatNumber(0, 5), 25, 0));
    box->textHighScore->anchorX = 0;
    box->textHighScore->max_num = 5;

    auto question = dialogText(22);
    // As in the message box: a 30-unit space runs the words of a sentence together in our face.
    question.space = 70;
    question.lineHeight = 100;
    question.width = 500;
    box->textQuestion = box->view->add(libBmf::newText(language::get("send_score"), pixelFont(), question));
    box->textQuestion->y = 120;

    std::weak_ptr<GameOverDialog> weak = box;
    auto onButton = libUI::pressLook(rt, [weak](libUI::Button& b) {
        if (auto self = weak.lock()) self->onButton(b);
    });
    box->btnYes = box->view->add(dialogButton(rt, "txt_yes", onButton));
    placeAtRest(*box->btnYes, "yes", -120, 220);
    box->btnNo = box->view->add(dialogButton(rt, "txt_no", onButton));
    placeAtRest(*box->btnNo, "no", 120, 220);

    box->boxUpload = box->add(newUpload(rt));
    box->setScores();
    return box;
}

void GameOverDialog::setScores() {
    textTotalScore->setText(Function::formatNumber(global.TotalScores, textTotalScore->max_num));
    textHighScore->setText(Function::formatNumber(global.highScore(), textHighScore->max_num));
    // The number starts 40 units after the label, however wide the label came out.
    textHighScore->x = lblHighScore->localBounds().width() * lblHighScore->xScale + 40;
}

void GameOverDialog::show() {
    libFunction::addEventListener("touch", bgmodal, engine::TouchHandler([](engine::TouchEvent&) {
                                      // A touch beside the name field and the keyboard closes it.
                                      hideKeyboard();
                                      return true;
                                  }));
    libFunction::addEventListener("tap", bgmodal, engine::TapHandler(libFunction::swallowTap));
    setScores();
    rt_.pushModal(shared_from_this());
    isVisible = true;
    view->isVisible = true;
    btnYes->setEnabled(true);
    btnNo->setEnabled(true);
}

void GameOverDialog::hide(std::function<void()> onHidden) {
    btnYes->setEnabled(false);
    btnNo->setEnabled(false);
    rt_.popModal(this);
    isVisible = false;
    libFunction::removeEventListener("touch", bgmodal);
    libFunction::removeEventListener("tap", bgmodal);
    if (onHidden) onHidden();
}

void GameOverDialog::onButton(libUI::Button& button) {
    if (button.name == "yes") {
        // The dimming layer stays: it swallows what falls beside the upload dialog.
        view->isVisible = false;
        std::weak_ptr<GameOverDialog> weak = std::static_pointer_cast<GameOverDialog>(shared_from_this());
        boxUpload->show([weak] {
            auto self = weak.lock();
            if (!self) return;
            // The dialog itself never left the modal stack, so a dialog is still up.
            self->view->isVisible = true;
        });
    } else if (button.name == "no") {
        hide();
        if (goToScene) goToScene("scripts/menu");
    }
}

bool GameOverDialog::onKey(const std::string& keyName) {
    if (!isVisible) return false;
    if (!view->isVisible) return boxUpload->onKey(keyName);
    libUI::Button* button = nullptr;
    if (keyName == "y" || keyName == "enter") button = btnYes.get();
    if (keyName == "n" || keyName == "escape") button = btnNo.get();
    if (!button) return false;
    if (button->isEnabled) {
        playClick(rt_, true);
        onButton(*button);
    }
    return true;
}

// ---- Score upload dialog ----

namespace {

constexpr size_t kNameBytesMax = 20;
constexpr double kSendTimeoutMs = 10000;

bool isAsciiPunctuation(unsigned char c) {
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

// The first check the name fails, as the text to show; none when it may be sent.
std::optional<std::string> nameError(const std::string& name) {
    if (name.empty()) return language::get("error_text_empty");
    if (name.size() > kNameBytesMax)
        return language::get("error_text_long", {static_cast<double>(kNameBytesMax)});
    auto first = std::find_if(name.begin(), name.end(),
                              [](char c) { return isAsciiPunctuation(static_cast<unsigned char>(c)); });
    if (first != name.end() && libString::checkCharSpecial(std::string(1, *first)))
        return language::get("error_charater_special");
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
    box->lblYourname = box->view->add(libBmf::newText(language::get("txt_your_name"), pixelFont(), left));
    box->lblYourname->anchorX = 0;
    box->lblYourname->setPosition(-205, -80);
    // Level with the name field below it; at full width it would run out of the panel.
    box->lblYourname->setFitWidth(410);

    // A start straight into play has not been through the loading screen that builds it.
    load::makeKeyboard(rt);
    libKeyboard::TextBoxOptions field;
    field.keyboard = Key_board;
    field.width = 410;
    field.height = 69;
    field.bmfFont = global.bmf["arial"];
    field.bmfSize = 85;
    field.base = 4;
    field.space = 15;
    field.padding = 15;
    box->textbox = box->view->add(KeyboardFactory.newTextBox(rt, std::move(field)));
    box->textbox->setText(global.DataGame.getString("Username", ""));

    std::weak_ptr<UploadDialog> weak = box;
    auto look = libUI::pressLook(rt, [weak](libUI::Button& b) {
        if (auto self = weak.lock()) self->onButton(b);
    });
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

    box->bgmodal = box->add(contentDimmer(0.5f));
    box->bgmodal->isVisible = false;
    box->sending = box->add(libBmf::newText(language::get("txt_sending"), pixelFont(), dialogText(22)));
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
    bgmodal->isVisible = false;
    sending->isVisible = false;
    rt_.pushModal(shared_from_this());
    isVisible = true;
    btnOk->setEnabled(true);
    btnCancel->setEnabled(true);
    if (!boxMessage) {
        boxMessage = newMessage(rt_, "", 1);
        if (auto* owner = parent()) owner->insert(boxMessage);
    }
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
    std::string name = libString::trim(textbox->getText());
    if (auto error = nameError(name)) {
        showError(*error);
        return;
    }
    // Kept before sending, so a failed request still remembers the name.
    global.DataGame.set("Username", name);
    Function::saveDataGame(rt_);
    global.old_score = global.TotalScores;

    // Both die with the dialog, so neither reaches one that is gone.
    auto self = weak_from_this();
    request_ =
        rt_.http().get(self, scoreRequestUrl(startup::config().scoreServiceUrl, name, global.TotalScores),
                       kSendTimeoutMs, [this](const engine::HttpResponse& answer) { onAnswer(answer); });
    // Counted on the frame clock as well, so that a server that never answers times out alike
    // in every run, whatever the transport does.
    timeout_ = rt_.timers().after(self, kSendTimeoutMs, [this] {
        if (!isSending()) return;
        rt_.http().cancel(request_);
        engine::HttpResponse timedOut;
        timedOut.isError = true;
        timedOut.error = "no answer within the time-out";
        onAnswer(timedOut);
    });
}

void UploadDialog::onAnswer(const engine::HttpResponse& answer) {
    request_ = 0;
    timeout_.cancel();
    if (answer.isError) {
        showError(language::get("network_error"));
    } else if (answer.status == 200) {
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
    std::weak_ptr<UploadDialog> weak = std::static_pointer_cast<UploadDialog>(shared_from_this());
    boxMessage->show([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->setControlsEnabled(true);
        self->show();
    });
}

bool UploadDialog::onKey(const std::string& keyName) {
    if (keyName != "enter") return false;
    if (boxMessage && boxMessage->isVisible) {
        boxMessage->pressOk();
    } else if (isVisible && btnOk->isEnabled && !isTyping()) {
        playClick(rt_, true);
        submit();
    }
    return true;
}

// ---- Message box ----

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

    std::weak_ptr<MessageBox> weak = box;
    // The click only when channel 2 is idle: a click must not cut off another.
    auto onPress = libUI::pressLook(
        rt,
        [weak](libUI::Button& b) {
            if (auto self = weak.lock()) self->act(b);
        },
        libUI::Click::WhenIdle);
    // Pressed 5 right and down, at its own size.
    const auto look = engine::PressLook::moved(5);
    box->btnOk = box->view->add(dialogButton(rt, "txt_ok", onPress));
    box->btnOk->look = look;
    placeAtRest(*box->btnOk, "ok", -120, 110);
    box->btnCancel = box->view->add(dialogButton(rt, "txt_cancel", onPress));
    box->btnCancel->look = look;
    placeAtRest(*box->btnCancel, "cancel", 120, 110);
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
    playClick(rt_, false);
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
