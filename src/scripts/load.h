// The loading screen: the Z of the title standing still while the saved data, the sounds, the
// on-screen keyboard and the ad configuration are loaded; then the main menu.
#pragma once

#include "pixel_letter.h"
#include "scenes.h"

#include <Runtime.h>

#include <map>
#include <memory>

namespace load {

class Scene : public GameScene {
  public:
    using GameScene::GameScene;
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    // Taken and ignored: loading cannot be left.
    bool backPressed() override { return true; }

    std::map<char, pixel_letter::Matrix> matrices;
    std::shared_ptr<pixel_letter::PixelLetter> char_title;

  private:
    void leaving() override;
};

// The one on-screen keyboard of the game, `Key_board`, in the overlay above every scene.
void makeKeyboard(engine::Runtime& rt);

} // namespace load
