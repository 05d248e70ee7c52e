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

} // namespace Box
