// The game-over dialog: the final and the best score, and whether to send the score.
#pragma once

#include "Box_upload.h"
#include "libBmf.h"
#include "libUI.h"

#include <Runtime.h>

#include <functional>
#include <memory>
#include <string>

namespace Box {

class GameOverDialog;

// Built hidden with its upload dialog inside it.
std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime& rt);

// The end of a game: the final and the best score, and whether to send the score.
class GameOverDialog : public engine::Group {
  public:
    explicit GameOverDialog(engine::Runtime& rt) : rt_(rt) {}

    std::shared_ptr<engine::Rect> bgmodal;
    std::shared_ptr<engine::Group> view;
    std::shared_ptr<engine::Rect> panel;
    std::shared_ptr<libBmf::BmfText> title, lblTotalScore, textTotalScore, lblHighScore, textHighScore,
        textQuestion;
    // The label and the number side by side, centred together.
    std::shared_ptr<engine::Group> highScoreLine;
    std::shared_ptr<libUI::Button> btnYes, btnNo;
    std::shared_ptr<UploadDialog> boxUpload;
    // What NO calls to leave for the menu; the real scene manager unless replaced.
    std::function<void(const std::string&)> goToScene;

    // Fills in the scores; both buttons answer at once.
    void show();
    void hide(std::function<void()> onHidden = {});
    // Desktop keys: Y or Enter as YES, N or Escape as NO; passed on to the upload dialog while it
    // is up. True when the key was taken.
    bool onKey(const std::string& keyName);

  private:
    friend std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime&);
    void onButton(libUI::Button& button);
    void setScores();
    engine::Runtime& rt_;
};

} // namespace Box
