// The play scene: one game from entering to leaving, with its pause and game-over dialogs, the
// back key routed to pause and resume, and the desktop keys. A device's first game starts held
// under the controls card; closing it (a touch, a key, the back key) saves it as seen.
#pragma once

#include "Box.h"
#include "game.h"
#include "scenes.h"

#include <KeyRepeat.h>
#include <Runtime.h>

#include <memory>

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
    engine::ListenerId keyListener_ = 0, repeatListener_ = 0;
    engine::KeyRepeat repeat_;
};

} // namespace playgame
