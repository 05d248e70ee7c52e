#include "Box.h"

#include "AdsManager.h"
#include "Function.h"
#include "global.h"
#include "language.h"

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

void playClick(engine::Runtime& rt, bool restart) {
    libAudio::PlayOptions click;
    click.channel = 2;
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
    std::weak_ptr<PauseDialog> weak = std::static_pointer_cast<PauseDialog>(shared_from_this());
    delayEnabled_ = rt_.timers().after(200, [weak, onShown = std::move(onShown)] {
        auto self = weak.lock();
        if (!self || self->isRemoved() || !self->isVisible) return;
        self->setEnabled(true);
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

std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime& rt) {
    auto box = engine::make<GameOverDialog>(rt);
    box->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    box->isVisible = false;
    box->bgmodal = box->add(contentDimmer(0.6f));
    box->view = box->add(scaledView());
    return box;
}

void GameOverDialog::show(std::function<void()> onShown) {
    libFunction::addEventListener("touch", bgmodal, engine::TouchHandler(libFunction::swallowTouch));
    libFunction::addEventListener("tap", bgmodal, engine::TapHandler(libFunction::swallowTap));
    rt_.pushModal(shared_from_this());
    isVisible = true;
    if (onShown) onShown();
}

void GameOverDialog::hide(std::function<void()> onHidden) {
    rt_.popModal(this);
    isVisible = false;
    libFunction::removeEventListener("touch", bgmodal);
    libFunction::removeEventListener("tap", bgmodal);
    if (onHidden) onHidden();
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
    box->message = box->view->add(libBmf::newText(text.value_or(""), pixelFont(), t));
    box->message->y = -60;

    std::weak_ptr<MessageBox> weak = box;
    auto onPress = [weak](engine::TouchEvent& e) {
        auto self = weak.lock();
        return self ? self->onPress(e) : true;
    };
    box->btnOk = box->view->add(dialogButton(rt, "txt_ok", onPress));
    placeAtRest(*box->btnOk, "ok", -120, 110);
    box->btnCancel = box->view->add(dialogButton(rt, "txt_cancel", onPress));
    placeAtRest(*box->btnCancel, "cancel", 120, 110);
    box->setButton(mode);
    return box;
}

void MessageBox::setMessage(const std::optional<std::string>& text) {
    if (text) message->setText(text);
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

bool MessageBox::onPress(engine::TouchEvent& e) {
    auto* button = dynamic_cast<libUI::Button*>(e.target);
    if (!button) return true;
    auto rest = [button] { button->setPosition(button->dx, button->dy); };
    auto pressed = [button] { button->setPosition(button->dx + 5, button->dy + 5); };
    switch (e.phase) {
    case engine::Phase::Began:
        pressed();
        break;
    case engine::Phase::Moved:
        if (button->isInside(e.x, e.y))
            pressed();
        else
            rest();
        break;
    case engine::Phase::Ended: {
        rest();
        // Only when channel 2 is idle: a click must not cut off another.
        playClick(rt_, false);
        button->setEnabled(false);
        // Taken before hiding: the callback may show the box again with new ones.
        auto callback = button->name == "ok" ? onOk : onCancel;
        hide([&callback] {
            if (callback) callback();
        });
        break;
    }
    case engine::Phase::Cancelled:
        rest();
        break;
    }
    return true;
}

} // namespace Box
