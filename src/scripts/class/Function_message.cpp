// The scenes' message box: a dimming layer and one box, shown with the caller's callbacks.
#include "Box.h"
#include "Function.h"
#include "global.h"

namespace Function {

MessageBoxHost newMessageBox(engine::Runtime& rt, engine::Group& sceneRoot) {
    MessageBoxHost host;
    host.bgmodal = sceneRoot.add(engine::make<engine::Rect>(static_cast<float>(_W), static_cast<float>(_H)));
    host.bgmodal->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    host.bgmodal->fill = {0, 0, 0, 0.3f};
    host.bgmodal->isVisible = false;
    host.boxMessage = sceneRoot.add(Box::newMessage(rt, "", 1));
    host.boxMessage->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    return host;
}

void showMessageBox(engine::Runtime&, MessageBoxHost& host, const std::string& message, int mode,
                    std::function<void()> onOk, std::function<void()> onCancel,
                    std::function<void()> onShown) {
    if (!host.bgmodal || !host.boxMessage) return;
    // The box hides itself before either callback; bgmodal is the callers' to hide.
    host.bgmodal->isVisible = true;
    host.boxMessage->setButton(mode);
    host.boxMessage->setMessage(message);
    host.boxMessage->show(std::move(onOk), std::move(onCancel), std::move(onShown));
}

} // namespace Function
