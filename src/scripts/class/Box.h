// The in-game dialogs: the pause dialog, the game-over dialog and the message box.
#pragma once

#include "libBmf.h"
#include "libUI.h"

#include <Runtime.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Box {

class PauseDialog;
class GameOverDialog;
class MessageBox;

// Built hidden with its buttons disabled; onClose is what the close button runs.
std::shared_ptr<PauseDialog> newPause(engine::Runtime& rt, std::function<void()> onClose);
std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime& rt);
// mode 2: OK and CANCEL; mode 1: OK alone, centred.
std::shared_ptr<MessageBox> newMessage(engine::Runtime& rt, const std::optional<std::string>& text, int mode);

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

// The seam of the end of a game: a hidden dialog whose showing blocks the play field and marks a
// dialog open. Its score panel and buttons come with the score upload.
class GameOverDialog : public engine::Group {
  public:
    explicit GameOverDialog(engine::Runtime& rt) : rt_(rt) {}
    std::shared_ptr<engine::Rect> bgmodal;
    std::shared_ptr<engine::Group> view;

    void show(std::function<void()> onShown = {});
    void hide(std::function<void()> onHidden = {});

  private:
    engine::Runtime& rt_;
};

class MessageBox : public engine::Group {
  public:
    explicit MessageBox(engine::Runtime& rt) : rt_(rt) {}

    std::shared_ptr<engine::Group> view;
    std::shared_ptr<engine::Rect> panel;
    std::shared_ptr<libBmf::BmfText> message;
    std::shared_ptr<libUI::Button> btnOk, btnCancel;
    std::function<void()> onOk, onCancel;
    int mode = 1;

    // Absent keeps the message as it is.
    void setMessage(const std::optional<std::string>& text);
    // 1 or 2; anything else changes nothing.
    void setButton(int buttonMode);
    void show(std::function<void()> okCallback = {}, std::function<void()> cancelCallback = {},
              std::function<void()> onShown = {});
    void hide(std::function<void()> onHidden = {});

  private:
    friend std::shared_ptr<MessageBox> newMessage(engine::Runtime&, const std::optional<std::string>&, int);
    bool onPress(engine::TouchEvent& e);
    engine::Runtime& rt_;
};

} // namespace Box
