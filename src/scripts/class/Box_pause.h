// The pause dialog: music and sound switches, the way back to the menu, and a new game.
#pragma once

#include "libBmf.h"
#include "libUI.h"

#include <Runtime.h>

#include <functional>
#include <memory>
#include <string>

namespace Box {

class PauseDialog;

// Built hidden with its buttons disabled; onClose is what the close button runs.
std::shared_ptr<PauseDialog> newPause(engine::Runtime& rt, std::function<void()> onClose);

// Centred on the content area; the content group undoes the uneven stretch of the screen.
class PauseDialog : public engine::Group {
  public:
    explicit PauseDialog(engine::Runtime& rt) : rt_(rt) {}

    std::shared_ptr<engine::Rect> bgmodal;
    std::shared_ptr<engine::Group> view;
    std::shared_ptr<engine::Rect> panel;
    std::shared_ptr<libBmf::BmfText> title;
    std::shared_ptr<libUI::Button> btnMusic, btnSound, btnClose, btnMenu, btnReload;
    std::function<void()> onClose;
    // What MENU and RELOAD call to leave the play scene; the real scene manager and ad manager
    // unless replaced (tests record the calls).
    std::function<void(const std::string&)> goToScene;
    std::function<void()> showInterstitial;

    // Visible at once; the buttons and then onShown 200 ms later.
    void show(std::function<void()> onShown = {});
    void hide(std::function<void()> onHidden = {});
    void setEnabled(bool flag);

  private:
    friend std::shared_ptr<PauseDialog> newPause(engine::Runtime&, std::function<void()>);
    void onButton(libUI::Button& button);
    bool onSwitch(engine::TouchEvent& e);
    engine::Runtime& rt_;
    engine::TimerHandle delayEnabled_;
};

} // namespace Box
