// The play scene: one game from entering to leaving, with its pause and game-over dialogs, the
// back key routed to pause and resume, and the desktop keys. A device's first game starts held
// under the controls card; closing it (a touch, a key, the back key) saves it as seen.
#pragma once

#include "Box.h"
#include "GameReplay.h"
#include "game.h"
#include "scenes.h"

#include <KeyRepeat.h>
#include <Runtime.h>

#include <memory>
#include <optional>

namespace playgame {

class Scene : public GameScene {
  public:
    using GameScene::GameScene;
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    void destroy() override;
    bool backPressed() override;

    std::shared_ptr<game> groupGame;
    std::shared_ptr<Box::PauseDialog> boxPause;
    std::shared_ptr<Box::GameOverDialog> boxGameover;
    std::shared_ptr<Box::HintCard> boxHint;

  private:
    void leaving() override;
    bool onKey(const engine::KeyEvent& e);
    // The column's keys, for a press and for each repeat of a held one; false for other keys.
    bool playKey(const std::string& keyName);
    void removeKeys();
    void showHint();
    // Alive while the scene is shown: the keys and their repeats are heard.
    std::optional<engine::Lifetime> keys_;
    engine::KeyRepeat repeat_;
    // The game's input since play began, for last_game.replay; off while a recording plays back.
    bool recording_ = false;
    gameReplay::Header replayHeader_;
};

} // namespace playgame
