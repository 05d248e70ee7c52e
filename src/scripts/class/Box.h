// The in-game dialogs: the pause dialog, the game-over dialog with its score upload, and the
// message box.
#pragma once

#include "Box_game_over.h"
#include "Box_message.h"
#include "Box_pause.h"
#include "Box_upload.h"
