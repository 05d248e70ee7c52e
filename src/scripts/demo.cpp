/*
 * Fills one scene with a ring of fading tiles, a playing sprite and a circle that follows the
 * touch. create builds it all and needs the tile sheet loaded first; show then starts a frame
 * listener that makes the circle pulse, and hide stops it. The circle is the shared state: the
 * touch handler moves it while the listener changes its alpha.
 */
#include "demo.h"

#include "global.h"
#include "image_object.h"

#include <cmath>

namespace demo {

void Scene::create(engine::Group& view, const engine::SceneParams&) {
    global.isShowScene = false;
    auto bg = view.add(engine::make<engine::Rect>(_W, _H));
    bg->anchorX = bg->anchorY = 0;
    bg->fill = engine::Color::rgb255(18, 14, 40);

    // A ring of jewels from the tile sheet, tinted by row.
    for (int k = 1; k <= 7; ++k) {
        auto tile = view.add(engine::make<engine::Image>(image_object::sheet_tiles, k));
        // Steps of a seventh of a turn, about 51.4 degrees; k = 7 completes the circle and lands
        // 230 to the right of the centre.
        double a = 2 * M_PI * k / 7;
        tile->setPosition(static_cast<float>(_W / 2 + 230 * std::cos(a)),
                          static_cast<float>(_H / 2 + 230 * std::sin(a)));
        // Each tile takes longer than the one before, from 1020 ms for k = 1 to 1740 ms for k = 7,
        // so the fades drift apart.
        rt_.tweens().to(tile, {.alpha = 0.3f},
                        {.time = 900.0 + 120 * k, .easing = engine::easing::inOutQuad});
    }

    auto sprite = view.add(engine::make<engine::Sprite>(
        rt_, image_object::sheet_tiles,
        std::vector<engine::SpriteSequence>{{"anim", {1, 2, 3, 4, 5, 6}, 1200, 0}}));
    sprite->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    sprite->setScale(2);
    sprite->play();

    auto frame = view.add(engine::make<engine::Rect>(600, 120));
    frame->setPosition(static_cast<float>(_W / 2), 140);
    frame->fill = {0, 0, 0, 0.5f};
    frame->stroke = {1, 1, 1, 1};
    frame->strokeWidth = 3;

    auto title = view.add(engine::make<engine::Text>(rt_, "ZANDRIX engine demo", 44, true));
    title->setPosition(static_cast<float>(_W / 2), 140);
    title->color = {1, 0.9f, 0.4f, 1};

    finger_ = view.add(engine::make<engine::Circle>(40));
    finger_->fill = {0.4f, 0.9f, 1, 0.6f};
    finger_->stroke = {1, 1, 1, 1};
    finger_->strokeWidth = 4;
    finger_->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H - 200));

    // The whole screen follows the finger (or the mouse).
    bg->touch = [this](engine::TouchEvent& e) {
        finger_->setPosition(e.x, e.y);
        return true;
    };
}

void Scene::show(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::Did) return;
    global.isShowScene = true;
    // The sine swings the alpha between 0.2 and 1, and one full pulse takes 200 times 2 pi, about
    // 1257 ms.
    frameListener_ =
        rt_.addFrameListener([this] { finger_->alpha = 0.6f + 0.4f * std::sin(rt_.now() / 200.0); });
}

void Scene::hide(engine::ScenePhase phase) {
    // The listener uses this scene and its circle, so it is removed in the Will phase, before Did
    // removes the scene.
    if (phase == engine::ScenePhase::Will) rt_.removeListener(frameListener_);
    if (phase == engine::ScenePhase::Did) rt_.scenes().removeScene(namefile);
}

bool Scene::backPressed() {
    rt_.quit();
    return true;
}

} // namespace demo
