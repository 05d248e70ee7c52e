// The score upload dialog: the player's name, checked, kept and sent with the score.
#pragma once

#include "Box_message.h"
#include "libBmf.h"
#include "libKeyboard.h"
#include "libUI.h"

#include <Deadline.h>
#include <Http.h>
#include <Runtime.h>

#include <functional>
#include <memory>
#include <string>

namespace Box {

class UploadDialog;

std::shared_ptr<UploadDialog> newUpload(engine::Runtime& rt);
// The name field: one line in Arial on the game's keyboard `Key_board`, which must exist.
libKeyboard::TextBoxOptions nameFieldOptions();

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
    bool isSending() const { return request_.isPending(); }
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
    engine::DeadlineRequest request_;
};

} // namespace Box
