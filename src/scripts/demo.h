// A development scene that shows the engine at work: shapes, tiles, a sprite, tweens and touch.
#pragma once

#include <Runtime.h>

namespace demo {

class Scene : public engine::Scene {
  public:
    explicit Scene(engine::Runtime& rt) : rt_(rt) {}
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    void hide(engine::ScenePhase phase) override;
    bool backPressed() override;

  private:
    engine::Runtime& rt_;
    engine::ListenerId frameListener_ = 0;
    std::shared_ptr<engine::Circle> finger_;
};

} // namespace demo
