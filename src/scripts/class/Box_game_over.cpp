#include "Box_game_over.h"

#include "Box_parts.h"
#include "Function.h"
#include "global.h"
#include "language.h"

#include <Bound.h>

namespace Box {

namespace {

constexpr float kScoreWidth = 560; // inside the 600-unit panel
constexpr float kHighScoreGap = 40;
constexpr double kTotalSize = 60, kLineSize = 25;

std::shared_ptr<libBmf::BmfText> dialogLabel(const std::string& text, double size, float y) {
    auto label = libBmf::newText(text, pixelFont(), dialogText(size));
    label->y = y;
    return label;
}

} // namespace

std::shared_ptr<GameOverDialog> newGameOver(engine::Runtime& rt) {
    auto box = engine::make<GameOverDialog>(rt);
    box->setPosition(static_cast<float>(_W / 2), static_cast<float>(_H / 2));
    box->isVisible = false;
    box->goToScene = [&rt](const std::string& name) { rt.scenes().go(name); };

    box->bgmodal = box->add(contentDimmer(0.6f));
    box->view = box->add(scaledView());
    // Taller below than above: the question and the buttons keep 35 units clear of their
    // neighbours, which stays over 20 squeezed to 0.71 high in the narrowest window (9 : 21).
    box->panel = box->view->add(framedPanel(600, 680));
    box->panel->y = 30;
    box->title = box->view->add(dialogTitle("txt_gameover"));
    box->title->y = -250;
    box->lblTotalScore = box->view->add(dialogLabel(language::get("txt_totalscores"), 25, -160));
    box->textTotalScore = box->view->add(dialogLabel(Function::formatNumber(0, 5), kTotalSize, -70));
    box->textTotalScore->max_num = 5;

    box->highScoreLine = box->view->add(engine::make<engine::Group>());
    box->highScoreLine->anchorContent = true;
    box->highScoreLine->y = 25;
    box->lblHighScore = box->highScoreLine->add(dialogLabel(language::get("txt_hiscore"), kLineSize, 0));
    box->lblHighScore->anchorX = 0;
    box->textHighScore = box->highScoreLine->add(dialogLabel(Function::formatNumber(0, 5), kLineSize, 0));
    box->textHighScore->anchorX = 0;
    box->textHighScore->max_num = 5;

    auto question = dialogText(22);
    // As in the message box: a 30-unit space runs the words of a sentence together in our face.
    question.space = 70;
    question.lineHeight = 100;
    question.width = 500;
    box->textQuestion = box->view->add(libBmf::newText(language::get("send_score"), pixelFont(), question));
    box->textQuestion->y = 165;

    auto onButton = libUI::pressLook(rt, engine::bound(box, &GameOverDialog::onButton));
    box->btnYes = box->view->add(dialogButton(rt, "txt_yes", onButton));
    placeAtRest(*box->btnYes, "yes", -120, 305);
    box->btnNo = box->view->add(dialogButton(rt, "txt_no", onButton));
    placeAtRest(*box->btnNo, "no", 120, 305);
    matchCaptions({box->btnYes.get(), box->btnNo.get()});

    box->boxUpload = box->add(newUpload(rt));
    box->setScores();
    return box;
}

void GameOverDialog::setScores() {
    textTotalScore->setText(Function::formatNumber(global.TotalScores, textTotalScore->max_num));
    textHighScore->setText(Function::formatNumber(global.highScore(), textHighScore->max_num));
    // A score of six digits or more would run over the panel's frame: its text is set smaller.
    textTotalScore->setSize(kTotalSize);
    const float total = textTotalScore->localBounds().width();
    if (total > kScoreWidth) textTotalScore->setSize(kTotalSize * kScoreWidth / total);
    lblHighScore->setSize(kLineSize);
    textHighScore->setSize(kLineSize);
    const float texts = lblHighScore->localBounds().width() + textHighScore->localBounds().width();
    if (texts + kHighScoreGap > kScoreWidth) {
        const double size = kLineSize * (kScoreWidth - kHighScoreGap) / texts;
        lblHighScore->setSize(size);
        textHighScore->setSize(size);
    }
    // The number starts 40 units after the label, however wide the label came out.
    textHighScore->x = lblHighScore->localBounds().width() * lblHighScore->xScale + kHighScoreGap;
}

void GameOverDialog::show() {
    libFunction::addEventListener("touch", bgmodal, engine::TouchHandler([](engine::TouchEvent&) {
                                      // A touch beside the name field and the keyboard closes it.
                                      hideKeyboard();
                                      return true;
                                  }));
    libFunction::addEventListener("tap", bgmodal, engine::TapHandler(libFunction::swallowTap));
    setScores();
    rt_.pushModal(shared_from_this());
    isVisible = true;
    view->isVisible = true;
    btnYes->setEnabled(true);
    btnNo->setEnabled(true);
}

void GameOverDialog::hide(std::function<void()> onHidden) {
    btnYes->setEnabled(false);
    btnNo->setEnabled(false);
    rt_.popModal(this);
    isVisible = false;
    libFunction::removeEventListener("touch", bgmodal);
    libFunction::removeEventListener("tap", bgmodal);
    if (onHidden) onHidden();
}

void GameOverDialog::onButton(libUI::Button& button) {
    if (button.name == "yes") {
        // The dimming layer stays: it swallows what falls beside the upload dialog.
        view->isVisible = false;
        boxUpload->show(engine::bound(weak_from_this(), [this] {
            // The dialog itself never left the modal stack, so a dialog is still up.
            view->isVisible = true;
        }));
    } else if (button.name == "no") {
        hide();
        if (goToScene) goToScene("scripts/menu");
    }
}

bool GameOverDialog::onKey(const std::string& keyName) {
    if (!isVisible) return false;
    if (!view->isVisible) return boxUpload->onKey(keyName);
    libUI::Button* button = nullptr;
    if (keyName == "y" || keyName == "enter") button = btnYes.get();
    if (keyName == "n" || keyName == "escape") button = btnNo.get();
    if (!button) return false;
    if (button->isEnabled) {
        Function::playClick(rt_);
        onButton(*button);
    }
    return true;
}

} // namespace Box
