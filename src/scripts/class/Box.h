// The in-game dialogs: the pause dialog, the game-over dialog with its score upload, and the
// message box.
#pragma once

#include "libBmf.h"
#include "libKeyboard.h"
#include "libUI.h"

#include <Http.h>
#include <Runtime.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Box {

class PauseDialog;
class GameOverDialog;
class UploadDialog;
class MessageBox;

// Built hidden with its buttons disabled; onClose is what the close button runs.
std::shared_ptr<PauseDialog> newPause(engine::Runtime& rt, std::function<void()> onClose);
// Built hidden with its upload dialog inside it.
std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime& rt);
std::shared_ptr<UploadDialog> newUpload(engine::Runtime& rt);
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

// The end of a game: the final and the best score, and whether to send the score.
class GameOverDialog : public engine::Group {
  public:
    explicit GameOverDialog(engine::Runtime& rt) : rt_(rt) {}

    std::shared_ptr<engine::Rect> bgmodal;
    std::shared_ptr<engine::Group> view;
    std::shared_ptr<engine::Rect> panel;
    std::shared_ptr<libBmf::BmfText> title, lblTotalScore, textTotalScore, lblHighScore, textHighScore,
        textQuestion;
    // The label and the number side by side, centred together.
    std::shared_ptr<engine::Group> highScoreLine;
    std::shared_ptr<libUI::Button> btnYes, btnNo;
    std::shared_ptr<UploadDialog> boxUpload;
    // What NO calls to leave for the menu; the real scene manager unless replaced.
    std::function<void(const std::string&)> goToScene;

    // Fills in the scores; both buttons answer at once.
    void show();
    void hide(std::function<void()> onHidden = {});
    // Desktop keys: Y or Enter as YES, N or Escape as NO; passed on to the upload dialog while it
    // is up. True when the key was taken.
    bool onKey(const std::string& keyName);

  private:
    friend std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime&);
    void onButton(libUI::Button& button);
    void setScores();
    engine::Runtime& rt_;
};

// Asks for the player's name, checks it, keeps it and sends the score; failures come back in its
// own message box, which lies in the game-over dialog above everything else.
class UploadDialog : public engine::Group {
  public:
    explicit UploadDialog(engine::Runtime& rt) : rt_(rt) {}

    std::shared_ptr<engine::Group> view;
    std::shared_ptr<engine::Rect> panel;
    std::shared_ptr<libBmf::BmfText> title, lblYourname;
    std::shared_ptr<libKeyboard::TextBox> textbox;
    std::shared_ptr<libUI::Button> btnOk, btnCancel;
    std::shared_ptr<engine::Rect> bgmodal;
    std::shared_ptr<libBmf::BmfText> sending;
    std::shared_ptr<MessageBox> boxMessage;
    // Run when the player cancels.
    std::function<void()> onReturn;
    // Where a sent score leads; the real scene manager unless replaced.
    std::function<void(const std::string&)> goToScene;

    // An absent callback keeps the one given before.
    void show(std::function<void()> returnCallback = {});
    void hide(bool removeMessageBox);
    // What OK does: check the name, keep it, send the score.
    void submit();
    bool isSending() const { return request_ != 0; }
    // Enter as OK, and as the OK of an error message. True when the key was taken.
    bool onKey(const std::string& keyName);

  private:
    friend std::shared_ptr<UploadDialog> newUpload(engine::Runtime&);
    void onButton(libUI::Button& button);
    void setControlsEnabled(bool flag);
    void showError(const std::string& text);
    // Out of sight with its buttons off; still on the modal stack.
    void conceal();
    void onAnswer(const engine::HttpResponse& answer);
    engine::Runtime& rt_;
    int request_ = 0;
    engine::TimerHandle timeout_;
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
    // What a release on OK does, for the desktop's Enter; nothing while hidden or disabled.
    void pressOk();

  private:
    friend std::shared_ptr<MessageBox> newMessage(engine::Runtime&, const std::optional<std::string>&, int);
    // A release on OK or CANCEL: that button off, the box hidden, then the stored callback.
    void act(libUI::Button& button);
    engine::Runtime& rt_;
};

} // namespace Box
