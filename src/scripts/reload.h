// The reload scene shows nothing: leaving play for it and coming straight back builds a fresh game.
#pragma once

#include "scenes.h"

#include <Runtime.h>

namespace reload {

class Scene : public GameScene {
  public:
    using GameScene::GameScene;
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    bool backPressed() override { return true; }

  private:
    void leaving() override;
};

} // namespace reload
