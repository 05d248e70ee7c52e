/*
 * Runs a game of falling columns: it builds the play screen, moves one column down on a frame
 * listener and turns touches and keys into moves of that column. A landed column is written into
 * the grid, whose clearing reports back through onFound, onRemoved and onDone, and onDone brings
 * the next column. A landing too high up ends the game instead. The state, the isTouch flag and
 * the pause flag decide together whether input counts and whether the fall is attached. After
 * create, run starts play, hold and carryOn enclose a pause, and stop ends it.
 */
#include "game.h"

#include "AdsManager.h"
#include "Box_parts.h"
#include "Function.h"
#include "global.h"
#include "language.h"
#include "libAudio.h"
#include "localScores.h"

#include <Bound.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kSideStep = 60; // finger travel per column of a sideways drag
constexpr float kPushStep = 40; // finger travel per row of a downward drag
// A flick must travel over 60 and a tap under 30, so one release can never count as both.
constexpr float kFlickDistance = 60;
constexpr double kFlickMs = 350;
constexpr float kTapDistance = 30;
constexpr double kEatDelayMs = 150;
constexpr double kFlyMs = 1000;
constexpr double kHeaderWidth = 100; // inside the header cards of the board picture, with a margin

const Rgb kPauseTint{123, 244, 120};

std::shared_ptr<engine::Picture> picture(engine::Runtime& rt, const std::string& name) {
    return rt.pictures().load("images/" + name + ".png");
}

std::shared_ptr<libBmf::BmfText> newPixelText(const std::string& text, double size) {
    return libBmf::newText(text, global.bmf["pixel"], Box::dialogText(size));
}

} // namespace

std::shared_ptr<game> game::create(engine::Runtime& rt) {
    auto g = std::make_shared<game>(rt);
    // Kept out of the constructor because build binds handlers through weakSelf, and
    // shared_from_this works only once a shared_ptr owns the game.
    g->build();
    return g;
}

// Handlers get a weak pointer, so an engine that stores them does not keep the game alive.
std::weak_ptr<game> game::weakSelf() {
    return std::static_pointer_cast<game>(shared_from_this());
}

// ---- The play screen ----

void game::build() {
    global.TotalScores = 0;
    auto W = static_cast<float>(_W), H = static_cast<float>(_H);

    // Wholly transparent, so it needs the flag below to go on receiving the gestures.
    bgtouch = add(engine::make<engine::Rect>(W, H));
    bgtouch->setPosition(W / 2, H / 2);
    bgtouch->alpha = 0;
    bgtouch->takesTouchesWhenHidden = true;

    bgcolor = add(engine::make<engine::Rect>(W, H));
    bgcolor->setPosition(W / 2, H / 2);
    bgcolor->fill = {0, 0, 0, 1};

    buildScenery();

    // The well: x 54 to 606, rows 4 to 16 on screen; the strip to its right holds the headers.
    auto wellX = static_cast<float>(_W * 0.5 - 54), wellY = static_cast<float>(_H * 0.5 - 126);
    bgboard = add(engine::make<engine::Rect>(
        static_cast<float>(Global::MAX_COL * Global::WIDTH_CELL + 12),
        static_cast<float>((Global::MAX_ROW - Global::MAX_TILES_ROW) * Global::HEIGHT_CELL + 18)));
    // Three rows at the top are left out of the backing, so its centre lies half of that, 1.5
    // cells, below the grid's.
    bgboard->setPosition(wellX, wellY + Global::HEIGHT_CELL * 1.5f + 6);
    bgboard->fill = {0, 0, 0, 1};
    bgboard->alpha = 0.6f;

    board = add(engine::make<Board>());
    // The two frame pictures never move apart: drawn as one, composed again at a level tint.
    board->cacheAsLayer = true;
    board->b2 = board->add(engine::make<engine::Image>(picture(rt_, "board_out"), W, H));
    board->b1 = board->add(engine::make<engine::Image>(picture(rt_, "board_in"), W, H));
    board->b2->setPosition(W / 2, H / 2);
    board->b1->setPosition(W / 2, H / 2);

    grid_view = add(::grid_view::create(rt_));
    grid_view->setPosition(wellX, wellY);

    buildHeaders();

    // The group keeps its place on the screen while the preview inside it is swapped for each new
    // column.
    groupTilesNext = add(engine::make<engine::Group>());
    groupTilesNext->anchorContent = true;
    groupTilesNext->anchorY = 0; // placed by its top edge
    groupTilesNext->setPosition(W - 75, 400);
    tiles_next = groupTilesNext->add(tiles_view::newNext(rt_));

    scorePlus = add(engine::make<ScorePlus>());
    scorePlus->text = scorePlus->add(newPixelText("00000", 24));
    scorePlus->text->max_num = 5;
    // The flight starts over the middle of the well and ends 70 beyond the right edge.
    scorePlus->x1 = wellX;
    scorePlus->x2 = W + 70;
    scorePlus->setPosition(scorePlus->x2, 126);
    // Waiting beyond the right edge, its left digits would still peek in: it shows only in flight.
    scorePlus->isVisible = false;

    buildPauseButton();

    // Empty groups hold the dialogs' places in the drawing order until setDialogs puts the real
    // ones there.
    boxPause = add(engine::make<engine::Group>());
    boxPause->isVisible = false;
    boxGameover = add(engine::make<engine::Group>());
    boxGameover->isVisible = false;
    // The seams live in the game and only the game calls them, so `this` is there when they run.
    auto showing = [this](bool pauseBox, bool visible) {
        // The slot is looked up at each call, so a dialog set later is the one shown. Visibility
        // and the modal stack change together: a box hidden but still on the stack would go on
        // counting as modal.
        auto& box = pauseBox ? boxPause : boxGameover;
        box->isVisible = visible;
        if (visible)
            rt_.pushModal(box);
        else
            rt_.popModal(box.get());
    };
    showPauseDialog = [showing] { showing(true, true); };
    hidePauseDialog = [showing] { showing(true, false); };
    showGameOverDialog = [showing] { showing(false, true); };

    // Last, because it colours the scenery and the board, which must exist by now.
    setLevelTint(colorIndex);
}

void game::buildHeaders() {
    // Pointers to the game's own members let one loop build all three headers and fill in the
    // fields used later.
    struct HeaderLook {
        std::shared_ptr<Header>* group;
        std::shared_ptr<libBmf::BmfText>* number;
        float top;
        const char* key;
        Rgb labelColor;
        Rgb numberColor;
        int digits;
    };
    const std::array<HeaderLook, 3> headers{{
        {&groupScore, &textScore, 50, "txt_score", {82, 148, 253}, {136, 213, 252}, 5},
        {&groupZandrix, &textZandrix, 150, "txt_zandrix", {252, 74, 143}, {252, 172, 160}, 5},
        {&groupLevel, &textLevel, 250, "txt_level", {240, 188, 60}, {123, 244, 120}, 3},
    }};
    for (const HeaderLook& s : headers) {
        auto h = add(engine::make<Header>());
        h->anchorContent = true;
        h->anchorY = 0; // placed by its top edge
        h->setPosition(static_cast<float>(_W - 75), s.top);
        h->label = h->add(newPixelText(language::get(s.key), 19));
        h->label->setFillColor(s.labelColor.r / 255.0, s.labelColor.g / 255.0, s.labelColor.b / 255.0);
        // The digit count gives both the opening zeros and max_num, the width to which later
        // values are padded.
        h->number = h->add(newPixelText(std::string(static_cast<size_t>(s.digits), '0'), 21));
        h->number->setFillColor(s.numberColor.r / 255.0, s.numberColor.g / 255.0, s.numberColor.b / 255.0);
        h->number->max_num = s.digits;
        h->number->y = 35;
        // The pixel face's 170-unit advance makes "ZANDRIX" 224 units at size 19, wider than the
        // strip right of the well; the texts are condensed to fit their cards on the board.
        h->label->setFitWidth(kHeaderWidth);
        h->number->setFitWidth(kHeaderWidth);
        *s.group = h;
        *s.number = h->number;
    }
}

void game::buildPauseButton() {
    btnPause = add(engine::make<PauseButton>(picture(rt_, "btn_pause"), 96.f, 102.f));
    btnPause->tint = kPauseTint.color();
    btnPause->dx = static_cast<float>(_W - 75);
    btnPause->dy = static_cast<float>(_H - 75);
    btnPause->setPosition(btnPause->dx, btnPause->dy);
    libFunction::addEventListener("touch", btnPause,
                                  engine::TouchHandler(engine::bound(weakSelf(), &game::onPauseButton)));
}

// Puts each given dialog at the child index of the one it replaces, so what is drawn above or
// below it stays the same. A null argument keeps the present dialog, and a slot that is not among
// the children has its replacement added at the end.
void game::setDialogs(std::shared_ptr<engine::Group> pause, std::shared_ptr<engine::Group> gameover) {
    auto replace = [this](std::shared_ptr<engine::Group>& slot, std::shared_ptr<engine::Group> with) {
        if (!with) return;
        const auto& kids = children();
        auto it = std::find(kids.begin(), kids.end(), std::static_pointer_cast<engine::DisplayObject>(slot));
        // Found before the removal, which would otherwise lose the position.
        size_t index = it == kids.end() ? kids.size() : static_cast<size_t>(it - kids.begin());
        if (slot) remove(slot.get());
        insertAt(index, with);
        slot = std::move(with);
    };
    replace(boxPause, std::move(pause));
    replace(boxGameover, std::move(gameover));
}

void game::setLevelTint(int index) {
    // The index counts from 1: 1 reads entry 0 and 8 reads entry 7. Values outside that range are
    // clamped to it.
    auto i = static_cast<size_t>(std::clamp(index, 1, 8) - 1);
    engine::Color a = global.level_color1[i].color(), b = global.level_color2[i].color(),
                  c = global.level_color3[i].color();
    cloud->c1->tint = a;
    board->b1->tint = a;
    nuthantudo->first->tint = a;
    cloud->c2->tint = b;
    board->b2->tint = b;
    nuthantudo->second->tint = b;
    city1->tint = c;
    city2->tint = c;
}

// The points join the score only when the flight completes, a second later, so the header changes
// as the flying number leaves the screen.
void game::scoreFlyIn(long long points) {
    scorePlus->text->setText(Function::formatNumber(points, scorePlus->max_num));
    scorePlus->x = scorePlus->x1;
    scorePlus->isVisible = true;
    // The tween ends with scorePlus, a part of the game, so the game is there when it completes.
    rt_.tweens().to(
        scorePlus, {.x = scorePlus->x2},
        {.time = kFlyMs, .tag = Global::TAG_PLAY, .onComplete = [this, points](engine::DisplayObject&) {
             scorePlus->isVisible = false;
             score += points;
             textScore->setText(Function::formatNumber(score, textScore->max_num));
         }});
}

bool game::onPauseButton(engine::TouchEvent& e) {
    auto& b = *btnPause;
    // An open dialog lies over the button.
    // The engine keeps a touch that began on the button for it alone.
    const bool held = e.phase != engine::Phase::Began && rt_.focusOf(e.id) == &b;
    // A press begun under an open dialog is swallowed, but a touch the button already holds is
    // followed to its end, so its pressed look is not left behind.
    if (global.isShowPopup && !held) return true;
    if (e.phase != engine::Phase::Began && !held) return true;
    bool inside = b.contentBounds().contains(e.x, e.y);
    if (b.look.follow(b, b.rest(), e.phase, inside)) {
        playEffect("click", Global::CHANNEL_CLICK);
        if (b.name == "pause") pause();
    }
    return true;
}

// ---- The rules ----

int game::fallFrames() const {
    // Frames between two steps of the fall. At 60 fps a speed of 1 gives 60, and 0.99 gives 59.4,
    // cut to 59.
    return static_cast<int>(std::floor(speed * rt_.fps()));
}

// Resets the fall and the gesture flags only; score, level, chain and the cleared count keep their
// values.
void game::init() {
    speed = 1;
    time = 0;
    isTouch = true;
    downExpress = false;
    isChange = true;
    levelUpPending = false;
    movedSideways_ = false;
    hasReference_ = false;
}

void game::run() {
    stopped_ = false;
    init();
    state = State::Falling;
    // The falling column is made from the waiting preview, so this must come before the preview is
    // removed and replaced.
    current_tiles_view = tiles_view::create(rt_, grid_view, tiles_next, false);
    tiles_next->removeFromParent();
    tiles_next = groupTilesNext->add(tiles_view::newNext(rt_));
    attachFall();
    libFunction::addEventListener("touch", bgtouch,
                                  engine::TouchHandler(engine::bound(weakSelf(), &game::onTouch)));
    playTrack();
    startScenery();
}

void game::stop() {
    // Set first, because onDone and carryOn check it: a late report from the grid then makes no
    // new column, and a resume does not attach the fall again.
    stopped_ = true;
    grid_view->destroy();
    libFunction::removeEventListener("touch", bgtouch);
    detachFall();
    stopScenery();
    gameTimers = libFunction::removeArrayTimer(gameTimers);
    rt_.tweens().cancel(Global::TAG_PLAY);
}

void game::attachFall() {
    if (fall_) return;
    // A handler attached during a frame takes its first step in the next one.
    fallAttachedFrame_ = rt_.frameNumber();
    fall_.emplace();
    // Heard while the fall is attached, and only while the game lives.
    rt_.addFrameListener(*fall_, engine::bound(weakSelf(), &game::onFrame));
}

// Dropping the token is what ends the listening, so calling this when nothing is attached does no
// harm.
void game::detachFall() {
    fall_.reset();
}

// Counts frames in time and moves the column one row whenever the count reaches fallFrames, then
// adds the faster steps of a dropped column.
void game::onFrame() {
    if (rt_.frameNumber() == fallAttachedFrame_ || !current_tiles_view) return;
    auto column = current_tiles_view;
    int n = fallFrames();
    time += 1;
    if (time >= n) {
        time = 0;
        // A column lands on the step that fails to move it, not on the one that brings it to rest.
        // As time was just set to 0, the player has another full count in which to slide it aside.
        if (!column->moveDown()) {
            land();
            return;
        }
        if (column->checkDown() == 0) playEffect("collide", Global::CHANNEL_COLLIDE);
    }
    // A dropped column moves up to two more rows in each frame. Once checkDown gives 0, the full
    // count makes the next frame try a step at once, which fails and lands the column without the
    // usual wait.
    if (downExpress) {
        for (int i = 0; i < 2; ++i) {
            if (column->moveDown() && column->checkDown() == 0) {
                playEffect("collide", Global::CHANNEL_COLLIDE);
                time = n;
                downExpress = false;
                break;
            }
        }
    }
}

void game::land() {
    // The fall and the input stop before the grid is touched, so nothing can move the column while
    // it is being resolved. makeNext turns both on again.
    detachFall();
    isTouch = false;
    downExpress = false;
    state = State::Resolving;
    auto column = current_tiles_view;
    auto weak = weakSelf();
    auto onDoneCb = engine::bound(weak, &game::onDone);
    auto onFoundCb = engine::bound(weak, &game::onFound);
    auto onRemovedCb = engine::bound(weak, &game::onRemoved);
    int bottomRow = column->rowOf(column->m);
    if (column->getSpecial()) {
        // A special column takes the kind of the tile below it, or stays TILES_SPECIAL when there
        // is none. The change comes before setValue, so the grid receives the new kind. This
        // branch returns before the height check, so a special column does not end the game here.
        int kind = Global::TILES_SPECIAL;
        if (auto below = grid_view->getTilesBelow(bottomRow, column->col)) {
            kind = below->value;
            column->setSpecial(false);
            column->setTypeTiles(kind);
        }
        grid_view->setValue(column);
        if (onLanded) onLanded();
        grid_view->explosionByTiles(kind, onDoneCb, onFoundCb, onRemovedCb);
        return;
    }
    grid_view->setValue(column);
    if (onLanded) onLanded();
    // Rows count downwards, so a bottom row within the first MAX_TILES_ROW means that the whole
    // column rests above the visible well.
    if (bottomRow <= Global::MAX_TILES_ROW) {
        gameover();
        return;
    }
    grid_view->Eat(onDoneCb, onFoundCb, onRemovedCb);
}

void game::onFound(int n) {
    // Raised before the points are worked out, so the first find of a chain counts once and the
    // second twice.
    chain += 1;
    int extra = n > Global::MIN_TILES_EAT ? n - Global::MIN_TILES_EAT : 0;
    // Tiles beyond the minimum count double. With a minimum of 3 and a scoreUnit of 10, say, five
    // tiles give 30 + 40 = 70, and 140 as the second find of a chain.
    long long points = static_cast<long long>(Global::MIN_TILES_EAT * scoreUnit + extra * 2 * scoreUnit) *
                       static_cast<long long>(chain);
    scoreFlyIn(points);
    if (onScored) onScored(n, chain, points);
    // Kept in gameTimers so that hold can pause the sound and stop can remove it.
    gameTimers.put("delayAudioEat", rt_.timers().after(weakSelf(), kEatDelayMs,
                                                       [this] { playEffect("eat", Global::CHANNEL_EAT); }));
}

void game::onRemoved(int n) {
    // A running total for the whole game; a level-up does not set it back.
    clearedCount += n;
    textZandrix->setText(Function::formatNumber(clearedCount, textZandrix->max_num));
}

void game::onDone(int steps) {
    if (stopped_) return;
    // With any other number of steps the chain is kept, and the multiplier carries over to the
    // next landing.
    if (steps == 0) chain = 0;
    // The pending level-up is applied before the new check, so it takes effect one landing after
    // its mark was reached. The column made in between is created with the flag set. The marks are
    // cumulative: at level 1 the total must reach twice the target.
    if (levelUpPending) levelUp();
    if (clearedCount >= static_cast<long long>(level + 1) * Global::TARGET_ZANDRIX_LEVEL_UP)
        levelUpPending = true;
    makeNext();
}

void game::makeNext() {
    current_tiles_view = tiles_view::create(rt_, grid_view, tiles_next, levelUpPending);
    tiles_next->removeFromParent();
    tiles_next = groupTilesNext->add(tiles_view::newNext(rt_));
    isTouch = true;
    isChange = true;
    downExpress = false;
    state = State::Falling;
    // Also while paused: the column then steps on the first frame after resume.
    time = fallFrames();
    // During a pause the column is made but not attached; carryOn finds the state Falling and
    // attaches it.
    if (!global.isPause && !fall_) attachFall();
}

void game::levelUp() {
    levelUpPending = false;
    level += 1;
    textLevel->setText(Function::formatNumber(level, textLevel->max_num));
    speed -= 0.01;
    // At 0 fallFrames is 0 as well, and the column steps in every frame.
    if (speed < 0) speed = 0;
    // Runs from 1 to 8 and round again: 7 gives 8, and 8 gives 1. The track below follows the same
    // rule.
    colorIndex = colorIndex % 8 + 1;
    setLevelTint(colorIndex);
    trackIndex = trackIndex % 8 + 1;
    libAudio::stopAudio(rt_, Global::CHANNEL_MUSIC);
    // Behind the pause dialog the track only changes; resume starts it.
    if (!global.isPause) playTrack();
}

void game::gameover() {
    // With the state at Over gestures and keys are ignored, and carryOn does not attach the fall
    // again.
    state = State::Over;
    detachFall();
    libFunction::removeEventListener("touch", bgtouch);
    // Set before onOver and the saving below, which work from the final score.
    global.TotalScores = score;
    if (onOver) onOver();
    localScores::record(rt_, localScores::playerName(), global.TotalScores);
    // An equal score writes nothing; only a higher one replaces the best and is saved.
    if (global.TotalScores > global.highScore()) {
        global.DataGame.set("HighScore", global.TotalScores);
        Function::saveDataGame(rt_);
    }
    grid_view->newEffectGameover();
    // Run by a timer of the grid, a part of the game, which ends with it.
    grid_view->runEffectGameover([this] {
        if (_Platform_Name == "WinPhone") stop();
        if (showGameOverDialog) showGameOverDialog();
        AdsManager::showInterstitial(rt_);
    });
}

void game::pause() {
    hold();
    if (showPauseDialog) showPauseDialog();
}

void game::resume() {
    if (hidePauseDialog) hidePauseDialog();
    carryOn();
}

// Stops play without showing a dialog; pause adds that. The grid and the timers are only
// suspended, while the music is stopped outright and started afresh by carryOn.
void game::hold() {
    detachFall();
    grid_view->pause();
    libFunction::pauseArrayTimer(gameTimers);
    libAudio::stopAudio(rt_, Global::CHANNEL_MUSIC);
    global.isPause = true;
}

void game::carryOn() {
    if (global.isMusic()) playTrack();
    global.isPause = false;
    // Only a falling column needs the listener. If the grid was still resolving, its resumed work
    // reaches onDone, and makeNext attaches the fall itself, which is why isPause is cleared
    // first.
    if (state == State::Falling && !fall_ && !stopped_ && current_tiles_view) attachFall();
    grid_view->resume();
    libFunction::resumeArrayTimer(gameTimers);
}

void game::playEffect(const std::string& name, int channel) {
    libAudio::PlayOptions options;
    options.channel = channel;
    // Restarting cuts off the same effect when it is still playing, so quick repeats are each
    // heard from the start.
    Function::playSound(rt_, Function::sound(name), options, true);
}

void game::playTrack() {
    Function::playMusic(rt_, Function::sound("soundtrack" + std::to_string(trackIndex)));
}

// ---- Gestures and keys ----

bool game::gesturesIgnored() const {
    // The one gate for touches and keys. It also covers a missing column, so code that has passed
    // it may use current_tiles_view without a check of its own.
    return !isTouch || global.isPause || global.isShowPopup || state != State::Falling || !current_tiles_view;
}

// Callers must have passed gesturesIgnored, as the column is used unchecked. When it cannot move,
// the full count lets the next frame land it.
void game::pushDown() {
    if (!current_tiles_view->moveDown())
        time = fallFrames(); // lands on the next frame
    else if (current_tiles_view->checkDown() == 0)
        playEffect("collide", Global::CHANNEL_COLLIDE);
}

bool game::onTouch(engine::TouchEvent& e) {
    // The surface takes every touch at its start and so keeps it: a drag never presses the pause
    // button on its way.
    // A press is noted even while gestures are ignored, so that finger's moves are measured from it
    // once the next column appears, not from an older touch.
    if (e.phase == engine::Phase::Began) {
        refX_ = e.x;
        refY_ = e.y;
        hasReference_ = true;
        pressTime_ = rt_.now();
        movedSideways_ = false;
    }
    if (gesturesIgnored()) return true;
    switch (e.phase) {
    case engine::Phase::Began: // noted above
        break;
    case engine::Phase::Moved: {
        // init clears the reference, so a finger already down when play starts is measured from
        // where it first touched.
        if (!hasReference_) {
            refX_ = e.xStart;
            refY_ = e.yStart;
            hasReference_ = true;
        }
        float dx = std::fabs(e.x - refX_), dy = std::fabs(e.y - refY_);
        // The longer axis wins, so one move never shifts the column both ways; equal distances do
        // nothing.
        if (dx > dy) {
            if (dx > kSideStep) {
                if (e.x > refX_)
                    current_tiles_view->moveRight();
                else
                    current_tiles_view->moveLeft();
                movedSideways_ = true;
                isChange = false;
                // The next column is measured from here. A finger going from 100 to 165 moves one
                // column, and the next needs a position beyond 225. Even a long jump in one event
                // moves a single column.
                refX_ = e.x;
            }
        } else if (dx < dy && dy > kPushStep) {
            // An upward drag moves nothing but still shifts the reference, so a later push is
            // measured from the turning point.
            if (e.y > refY_) pushDown();
            isChange = false;
            refY_ = e.y;
        }
        break;
    }
    case engine::Phase::Ended: {
        // Taken from the start of the touch, since the reference has moved along with the drag.
        float dx = std::fabs(e.x - e.xStart), dy = std::fabs(e.y - e.yStart);
        // A quick sideways drag is kept from dropping the column by movedSideways_, even if it
        // also travelled far along the other axis.
        if (!movedSideways_ && rt_.now() - pressTime_ < kFlickMs && dy > kFlickDistance) {
            isTouch = false;
            downExpress = true;
            isChange = false;
        }
        // isChange is false after a drag or a flick, so a finger that wandered and came back to
        // its start does not cycle the column.
        if (isChange && dx < kTapDistance && dy < kTapDistance) {
            current_tiles_view->change();
            playEffect("change", Global::CHANNEL_CHANGE);
        }
        // Set again at the end of the touch, so that the next one can be a tap.
        isChange = true;
        movedSideways_ = false;
        break;
    }
    case engine::Phase::Cancelled:
        // A lost finger neither drops nor cycles.
        isChange = true;
        movedSideways_ = false;
        break;
    }
    return true;
}

void game::keyLeft() {
    if (!gesturesIgnored()) current_tiles_view->moveLeft();
}

void game::keyRight() {
    if (!gesturesIgnored()) current_tiles_view->moveRight();
}

void game::keyCycle() {
    // Without this check the sound would play even when no column can be cycled.
    if (gesturesIgnored()) return;
    current_tiles_view->change();
    playEffect("change", Global::CHANNEL_CHANGE);
}

void game::keyPush() {
    if (!gesturesIgnored()) pushDown();
}

void game::keyDrop() {
    if (gesturesIgnored()) return;
    // Sets the same flags as a flick and leaves the movement to onFrame. Further input is then
    // ignored until makeNext sets isTouch again, so a drop cannot be steered or taken back.
    isTouch = false;
    downExpress = true;
    isChange = false;
}
