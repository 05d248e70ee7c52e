/*
 * Builds the pause dialog and runs it from show to hide. newPause() assembles it hidden and hands
 * its touches to two handlers: onSwitch() for the music and sound captions, onButton() for close,
 * menu and reload. show() puts it on the modal stack and arms a timer that enables the buttons;
 * hide() undoes both. The switches read and write the global settings, so the captions are set
 * again at each show.
 */
#include "Box_pause.h"

#include "AdsManager.h"
#include "Box_parts.h"
#include "Function.h"
#include "global.h"
#include "language.h"

#include <Bound.h>

namespace Box {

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

    // Bound without pressLook, unlike the buttons below, so onSwitch() gets the raw touch events
    // and must pick out the release and play the click itself.
    auto onSwitch = engine::bound(box, &PauseDialog::onSwitch);
    auto switchButton = [&](const std::string& on, const std::string& off) {
        libUI::ButtonOptions o;
        o.width = 250;
        o.height = 50;
        o.shape = "rect";
        o.fillColor = {0, 0, 0, 0};
        // The "on" caption is text 1 and the "off" caption text 2, the indices that show() and
        // onSwitch() pass to setTextAtIndex().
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

    auto onButton = libUI::pressLook(rt, engine::bound(box, &PauseDialog::onButton));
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
    // The panel's corner is at (300, -300), so the circle's centre lies 20 units inside both
    // edges. Its left side is at 280 - 38 = 242, which clears the title's half width of 230 by 12.
    placeAtRest(*box->btnClose, "close", 280, -280);
    box->btnMenu = box->view->add(dialogButton(rt, "txt_menu", onButton));
    placeAtRest(*box->btnMenu, "menu", -120, 200);
    box->btnReload = box->view->add(dialogButton(rt, "txt_reload", onButton));
    placeAtRest(*box->btnReload, "reload", 120, 200);
    matchCaptions({box->btnMenu.get(), box->btnReload.get()});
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
    // Bound to the dialog's weak pointer, so the callback doesn't keep the dialog alive. A second
    // show() within the 200 ms starts the wait again, and if the dialog is hidden first, onShown
    // never runs.
    delayEnabled_ = rt_.timers().after(weak_from_this(), 200, [this, onShown = std::move(onShown)] {
        if (!isVisible) return;
        setEnabled(true);
        if (onShown) onShown();
    });
    global.timer.put("delayEnabled", delayEnabled_);
}

// The timer is cancelled first, so it can't enable the buttons of a hidden dialog. onHidden runs
// last, with the dialog already off the modal stack.
void PauseDialog::hide(std::function<void()> onHidden) {
    delayEnabled_.cancel();
    setEnabled(false);
    rt_.popModal(this);
    isVisible = false;
    libFunction::removeEventListener("touch", bgmodal);
    libFunction::removeEventListener("tap", bgmodal);
    if (onHidden) onHidden();
}

// Chooses by the name given in placeAtRest(). Close only runs onClose and leaves the hiding to
// that callback, while menu hides the dialog itself before it changes the scene.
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
    Function::playClick(rt_);
    // Any switch not named "music" counts as the sound switch.
    const std::string key = button->name == "music" ? "isMusic" : "isSound";
    bool on = key == "isMusic" ? global.isMusic() : global.isSound();
    // "on" still holds the old value: with music on, false is stored and caption 2, the "off"
    // text, is shown.
    global.setting.set(key, !on);
    button->setTextAtIndex(on ? 2 : 1);
    Function::saveDataSetting(rt_);
    return true;
}

} // namespace Box
