/*
 * Runs the title letters one after another, each one's end callback starting the next, until the
 * last leads into a game unless a button or the back key steps in first. An open exit question and
 * a covering ad can each hold this chain, and they may overlap, so two flags record them and the
 * title moves again only when both are gone. create() must have built the letters and the message
 * box before show() starts the chain and the per-frame ad check.
 */
#include "menu.h"

#include "AdsManager.h"
#include "Box.h"
#include "global.h"
#include "language.h"

namespace menu {

namespace {

constexpr const char* kTitle = "ZANDRIX";
constexpr float kTitleAbove = 200;
constexpr float kPlayBelow = 250, kLeaderboardBelow = 350, kHiscoreBelow = 450;
constexpr float kHiscoreGap = 50;
constexpr int kScoreDigits = 5;
constexpr float kHiscoreMaxWidth = 680; // the screen less a margin on each side

libBmf::TextOptions captionOptions() {
    libBmf::TextOptions o;
    o.size = 30;
    o.base = 10;
    o.space = 40;
    return o;
}

} // namespace

// below is counted from the screen's centre, so 250 puts a button at _H / 2 + 250. The fill has
// zero alpha, which leaves the caption alone visible, and name is what onButton() tells the
// buttons apart by.
std::shared_ptr<libUI::Button> Scene::makeButton(const std::string& name, const std::string& textKey,
                                                 float width, float below) {
    libUI::ButtonOptions o;
    o.width = width;
    o.height = 50;
    o.fillColor = {1, 1, 1, 0};
    o.text = language::get(textKey);
    o.font = global.bmf["pixel"];
    o.fontSize = 30;
    o.base = 10;
    o.space = 40;
    o.textColor = {1, 1, 1, 1};
    o.onEvent = libUI::pressLook(rt_, [this](libUI::Button& b) { onButton(b); });
    auto button = view->add(libUI::newButton(rt_, o));
    button->name = name;
    button->dx = static_cast<float>(_W / 2);
    button->dy = static_cast<float>(_H / 2) + below;
    button->dxScale = static_cast<float>(_dxScale);
    button->dyScale = static_cast<float>(_dyScale);
    button->restLook();
    return button;
}

// The night skyline of play behind the title, dimmed, so the menu opens onto the game's world.
static void addBackdrop(engine::Runtime& rt, engine::Group& group) {
    auto city = rt.pictures().load("images/city.png");
    if (!city) return;
    auto skyline = group.add(engine::make<engine::Image>(city, 1683.f, 360.f));
    // Anchored at its lower left corner, so starting half its width left of the centre, with y at
    // _H, centres it across and stands it on the bottom edge.
    skyline->anchorX = 0;
    skyline->anchorY = 1;
    skyline->setPosition(static_cast<float>(_W / 2) - 1683.f / 2, static_cast<float>(_H));
    skyline->tint = global.level_color3[0].color();
    skyline->alpha = 0.45f;
}

void Scene::create(engine::Group& group, const engine::SceneParams&) {
    global.isShowScene = false;
    addBackdrop(rt_, group);
    for (const char* c = kTitle; *c; ++c) {
        matrices[*c] = pixel_letter::matrices().at(*c);
        auto letter = group.add(pixel_letter::create(rt_, matrices[*c], global.ARRAY_TILES, true));
        letter->x = static_cast<float>(_W / 2);
        letter->y = static_cast<float>(_H / 2) - kTitleAbove;
        char_title.push_back(letter);
    }

    btnPlay = makeButton("play", "txt_playnow", 250, kPlayBelow);
    btnLeaderboard = makeButton("leaderboard", "txt_leaderboard", 370, kLeaderboardBelow);

    // The label and the number side by side, centred together.
    hiscore = group.add(engine::make<engine::Group>());
    hiscore->anchorChildren = true;
    lblHiscore =
        hiscore->add(libBmf::newText(language::get("txt_hiscore"), global.bmf["pixel"], captionOptions()));
    lblHiscore->anchorX = 0;
    lblHiscore->x = 0;
    txtHiscore = hiscore->add(libBmf::newText(Function::formatNumber(global.highScore(), kScoreDigits),
                                              global.bmf["pixel"], captionOptions()));
    txtHiscore->anchorX = 0;
    txtHiscore->x = lblHiscore->localBounds().width() * lblHiscore->xScale + kHiscoreGap;
    hiscore->x = static_cast<float>(_W / 2);
    hiscore->y = static_cast<float>(_H / 2) + kHiscoreBelow;
    // A long best score is condensed across rather than run off the screen's edges.
    float width = txtHiscore->x + txtHiscore->localBounds().width() * txtHiscore->xScale;
    // A row 850 wide gets 680 / 850 = 0.8; one of 600 keeps 1 and is not stretched. Only xScale
    // takes the factor, so the height stays the same.
    float fit = width > kHiscoreMaxWidth ? kHiscoreMaxWidth / width : 1.f;
    hiscore->xScale = static_cast<float>(_dxScale) * fit;
    hiscore->yScale = static_cast<float>(_dyScale);

    messageBox = Function::newMessageBox(rt_, group);
}

void Scene::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::Will) {
        rt_.clearModals();
        global.isShowScene = false;
        return;
    }
    AdsManager::showBanner(rt_);
    global.isShowScene = true;
    libFunction::addEventListener("touch", messageBox.bgmodal,
                                  engine::TouchHandler(libFunction::swallowTouch));
    libFunction::addEventListener("tap", messageBox.bgmodal, engine::TapHandler(libFunction::swallowTap));
    index_ = 0;
    // Cleared before followCoveringAd() below, so an ad already up counts as a change and holds
    // the letter that stepTitle() has just started.
    isCoveredByAd_ = false;
    stepTitle();
    followCoveringAd();
    rt_.addFrameListener(engine::Owner(view), [this] { followCoveringAd(); });
}

void Scene::leaving() {
    libFunction::removeEventListener("touch", messageBox.bgmodal);
    libFunction::removeEventListener("tap", messageBox.bgmodal);
    global.timer = libFunction::removeArrayTimer(global.timer);
    rt_.tweens().cancel(Global::TAG_PLAY);
}

void Scene::left() {
    AdsManager::hideBanner(rt_);
}

pixel_letter::PixelLetter* Scene::letterShown() const {
    // index_ counts from 1, so 1 gives char_title[0]; 0 and anything past the last letter give
    // null, which callers take as no letter to act on.
    if (index_ < 1 || index_ > static_cast<int>(char_title.size())) return nullptr;
    return char_title[static_cast<size_t>(index_ - 1)].get();
}

// With index_ at 0 nothing is stopped and the first letter runs; its end calls back here, which
// stops it and runs the second. After the seventh, index_ becomes 8, letterShown() is null and
// play begins.
void Scene::stepTitle() {
    if (auto* letter = letterShown()) letter->stop();
    ++index_;
    if (auto* letter = letterShown())
        letter->run([this] { stepTitle(); });
    else
        gotoPlay();
}

void Scene::gotoPlay() {
    btnPlay->setEnabled(false);
    rt_.scenes().go("scripts/playgame");
}

void Scene::onButton(libUI::Button& button) {
    if (button.name == "play") {
        gotoPlay();
    } else if (button.name == "leaderboard") {
        button.setEnabled(false);
        rt_.scenes().go("scripts/leaderboard");
    }
}

// With an ad still up the title stays held; followCoveringAd() releases it once the ad goes, as
// isShowExit_ is clear by then.
void Scene::closeExitQuestion() {
    isShowExit_ = false;
    if (!isCoveredByAd_) releaseTitle();
}

void Scene::holdTitle() {
    libFunction::pauseArrayTimer(global.timer);
    if (auto* letter = letterShown()) letter->pause();
}

void Scene::releaseTitle() {
    libFunction::resumeArrayTimer(global.timer);
    if (auto* letter = letterShown()) letter->resume();
}

// Under a full-screen ad the title holds, as it would on a phone that put the game aside, so the
// menu does not start a game by itself behind the ad.
void Scene::followCoveringAd() {
    bool covered = AdsManager::isCovering(rt_);
    if (covered == isCoveredByAd_) return;
    // Recorded even while the question is open, since closeExitQuestion() reads it to decide
    // whether to release the title.
    isCoveredByAd_ = covered;
    if (isShowExit_) return;
    if (covered)
        holdTitle();
    else
        releaseTitle();
}

// Opens the question when neither a popup nor the question is up, and closes it without quitting
// when both are. In a mixed state the press is swallowed and nothing changes.
bool Scene::backPressed() {
    if (!global.isShowPopup && !isShowExit_) {
        Function::playClick(rt_);
        if (!isCoveredByAd_) holdTitle();
        isShowExit_ = true;
        Function::showMessageBox(
            rt_, messageBox, language::get("exit"), 2, [this] { rt_.quit(); },
            [this] {
                messageBox.bgmodal->isVisible = false;
                closeExitQuestion();
            });
    } else if (global.isShowPopup && isShowExit_) {
        Function::playClick(rt_);
        closeExitQuestion();
        messageBox.boxMessage->hide([this] { messageBox.bgmodal->isVisible = false; });
    }
    return true;
}

} // namespace menu
