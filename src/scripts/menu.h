// The main menu: the title word spelt letter by letter in jewel tiles, PLAY NOW, LEADER BOARD, the
// best score, and a question before quitting. Left alone, it starts a game once the word has run through.
#pragma once

#include "Function.h"
#include "libBmf.h"
#include "libUI.h"
#include "pixel_letter.h"
#include "scenes.h"

#include <Runtime.h>

#include <map>
#include <memory>
#include <vector>

namespace menu {

class Scene : public GameScene {
  public:
    using GameScene::GameScene;
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    bool backPressed() override;

    // The letters of ZANDRIX in order, all at one place; one is shown at a time.
    std::map<char, pixel_letter::Matrix> matrices;
    std::vector<std::shared_ptr<pixel_letter::PixelLetter>> char_title;
    std::shared_ptr<libUI::Button> btnPlay, btnLeaderboard;
    std::shared_ptr<engine::Group> hiscore;
    std::shared_ptr<libBmf::BmfText> lblHiscore, txtHiscore;
    Function::MessageBoxHost messageBox;

    // 1 to 7 while a letter is shown; 0 before the first, 8 once the word has run through.
    int indexLetter() const { return index_; }
    bool isShowExit() const { return isShowExit_; }

  private:
    void leaving() override;
    void left() override;
    std::shared_ptr<libUI::Button> makeButton(const std::string& name, const std::string& textKey,
                                              float width, float dy);
    void onButton(libUI::Button& button);
    void stepTitle();
    void gotoPlay();
    void closeExitQuestion();
    void holdTitle();
    void releaseTitle();
    void followCoveringAd();
    pixel_letter::PixelLetter* letterShown() const;
    int index_ = 0;
    bool isShowExit_ = false;
    bool isCoveredByAd_ = false;
};

} // namespace menu
