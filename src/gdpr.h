// The consent screen: the privacy policy with ACCEPT AND CONTINUE and EXIT. Once accepted, it passes
// straight on to its target at every later start without being seen.
#pragma once

#include "scenes.h"

#include <Runtime.h>
#include <Widgets.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace gdpr {

// The consent file in the documents directory.
inline constexpr const char* kPolicyFile = "policy.sys";

// Where the screen goes on: nothing, a scene by name, or a function to call.
using Target = std::variant<std::monostate, std::string, std::function<void()>>;

class Scene : public GameScene {
  public:
    using GameScene::GameScene;
    // params["next"]: a std::string (scene name) or a std::function<void()>.
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    void destroy() override;
    bool backPressed() override;

    bool isAcceptPolicy = false;
    std::shared_ptr<engine::Text> title;
    std::shared_ptr<engine::ScrollView> column;
    std::shared_ptr<engine::PushButton> btnAccept, btnExit;

  private:
    void accept();
    void leaveGame();
    void goOn();
    Target target_;
    engine::TimerHandle showTimer_;
    std::optional<engine::Lifetime> restOfPolicy_; // alive until the rest of the policy is laid out
    bool leaving_ = false;
};

} // namespace gdpr
