// The reload scene shows nothing: leaving play for it and coming straight back builds a fresh game.
#pragma once

#include <Runtime.h>

namespace reload {

class Scene : public engine::Scene {
  public:
    explicit Scene(engine::Runtime& rt) : rt_(rt) {}
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;
    bool backPressed() override { return true; }

  private:
    engine::Runtime& rt_;
};

} // namespace reload
