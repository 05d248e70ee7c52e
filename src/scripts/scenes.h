// Every scene of the game, by name, and what they have in common.
#pragma once

#include <Runtime.h>

// A scene of the game. It leaves the scene manager at the end of its hide, so that every visit
// builds it afresh and only what went into `global` or a file outlives one.
class GameScene : public engine::Scene {
  public:
    explicit GameScene(engine::Runtime& rt) : rt_(rt) {}
    void hide(engine::ScenePhase phase) final;

  protected:
    // As it starts to go ("will"): it stops what it runs.
    virtual void leaving() {}
    // Once it is off screen, just before it is removed ("did").
    virtual void left() {}
    engine::Runtime& rt_;
};

namespace require {
void registerScenes(engine::Runtime& rt);
}
