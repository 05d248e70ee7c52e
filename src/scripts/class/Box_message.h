// The message box: a message with OK, or OK and CANCEL.
#pragma once

#include "libBmf.h"
#include "libUI.h"

#include <Runtime.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Box {

class MessageBox;

// mode 2: OK and CANCEL; mode 1: OK alone, centred.
std::shared_ptr<MessageBox> newMessage(engine::Runtime& rt, const std::optional<std::string>& text, int mode);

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
    // OK's caption alone keeps its own width; beside CANCEL it is condensed to match.
    float okAlone_ = 1, okPaired_ = 1;
};

} // namespace Box
