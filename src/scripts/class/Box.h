// The in-game dialogs: the pause dialog, the game-over dialog with its score upload, the message
// box, and the controls card of the first game.
#pragma once

#include "Box_game_over.h"
#include "Box_hint.h"
#include "Box_message.h"
#include "Box_pause.h"
#include "Box_upload.h"
