// One game of ZANDRIX: the play screen (night city scenery, the framed well, the headers, the next
// column, the flying score, the pause button and the two dialogs of play) and the rules that run
// on it: the fall counted in frames, the gestures, landings, scoring with the chain multiplier,
// levels with their special column, the soundtracks, pause and resume, and the end of the game.
//
// The dialogs. `boxPause` and `boxGameover` start as empty hidden groups in their places in the
// drawing order, and the game opens and closes them only through three seams:
//   showPauseDialog, hidePauseDialog, showGameOverDialog.
// By default the seams make the group visible or invisible and set `isShowPopup` of `global` as a
// dialog would. The play scene wires the real dialogs in:
//   auto g = game::create(rt);
//   auto pause = Box::newPause(rt, engine::bound(g, &game::resume));
//   auto over = Box::newGameOver(rt);
//   g->setDialogs(pause, over);
//   // The game owns the dialogs; the seams are bound to them and end with them.
//   g->showPauseDialog = engine::bound(pause, [d = pause.get()] { d->show(); });
//   g->hidePauseDialog = engine::bound(pause, [d = pause.get()] { d->hide(); });
//   g->showGameOverDialog = ... likewise with the game-over dialog.
//
// Desktop keys go to keyLeft, keyRight, keyCycle, keyPush and keyDrop; like the gestures, they do
// nothing while no column takes gestures, the game is paused or a dialog is open.
#pragma once

#include "grid_view.h"
#include "libBmf.h"
#include "libFunction.h"
#include "tiles_view.h"

#include <Runtime.h>
#include <Widgets.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class game : public engine::Group {
  public:
    enum class State { Falling, Resolving, Over };

    // A picture that remembers where it comes back in, for the rising stars.
    class Star : public engine::Image {
      public:
        using engine::Image::Image;
        float y1 = 0, y2 = 0;
        float speed = 0;
        int delay = 0;
        int time_prev = 0;
    };
    class Moon : public engine::Image {
      public:
        using engine::Image::Image;
        float yD = 0;
    };
    class City : public engine::Image {
      public:
        using engine::Image::Image;
        float xD = 0;
    };
    class Cloud : public engine::Group {
      public:
        std::shared_ptr<engine::Image> c1, c2;
        float y1 = 30, y2 = 100;
        int sign = 1;
    };
    class Statue : public engine::Group {
      public:
        std::shared_ptr<engine::Image> first, second;
    };
    class Board : public engine::Group {
      public:
        std::shared_ptr<engine::Image> b1, b2; // b1 the inner frame, drawn above b2
    };
    // A header: its label and, 35 below, its number.
    class Header : public engine::Group {
      public:
        std::shared_ptr<libBmf::BmfText> label, number;
    };
    class ScorePlus : public engine::Group {
      public:
        std::shared_ptr<libBmf::BmfText> text;
        float x1 = 0, x2 = 0;
        int max_num = 5;
    };
    // The pause button: pressed look while the finger is on it, pause on a release inside.
    class PauseButton : public engine::Image {
      public:
        using engine::Image::Image;
        std::string name = "pause";
        float dx = 0, dy = 0, dxScale = 1, dyScale = 1;
        engine::PressLook look = engine::PressLook::moved(4, 0.04f);
        engine::RestPose rest() const { return {dx, dy, dxScale, dyScale}; }
    };

    static std::shared_ptr<game> create(engine::Runtime& rt);
    explicit game(engine::Runtime& rt) : rt_(rt) {}

    // The play screen, in drawing order.
    std::shared_ptr<engine::Rect> bgtouch; // the touch surface of the gestures
    std::shared_ptr<engine::Rect> bgcolor;
    std::vector<std::shared_ptr<Star>> star;
    std::shared_ptr<Moon> moon;
    std::shared_ptr<Cloud> cloud;
    std::shared_ptr<City> city1, city2;
    std::shared_ptr<Statue> nuthantudo;
    std::shared_ptr<engine::Rect> bgboard;
    std::shared_ptr<Board> board;
    std::shared_ptr<::grid_view> grid_view;
    std::shared_ptr<Header> groupScore, groupZandrix, groupLevel;
    std::shared_ptr<libBmf::BmfText> textScore, textZandrix, textLevel;
    std::shared_ptr<engine::Group> groupTilesNext;
    std::shared_ptr<ScorePlus> scorePlus;
    std::shared_ptr<PauseButton> btnPause;
    std::shared_ptr<engine::Group> boxPause, boxGameover;

    // The dialog seams (see the top of this file).
    std::function<void()> showPauseDialog, hidePauseDialog, showGameOverDialog;
    // Puts the real dialogs where the placeholders stand in the drawing order.
    void setDialogs(std::shared_ptr<engine::Group> pause, std::shared_ptr<engine::Group> gameover);

    // State of the game.
    long long score = 0;
    long long clearedCount = 0;
    int level = 0;
    int chain = 0;
    int scoreUnit = 1;
    bool levelUpPending = false;
    int colorIndex = 1;
    int trackIndex = 1;
    libFunction::TimerRegistry gameTimers;
    State state = State::Falling;

    double speed = 1; // seconds per row
    int time = 0;     // frames since the last fall step
    bool isTouch = false;
    bool downExpress = false;
    bool isChange = false;
    std::shared_ptr<tiles_view> current_tiles_view;
    std::shared_ptr<tiles_view::Next> tiles_next;

    void run();
    void stop();
    void pause();
    void resume();
    // What pause and resume do to the game itself, for a card over the well that is not the
    // pause dialog: the fall, the well's and the game's timers and the music stop and go on.
    void hold();
    void carryOn();
    void gameover();
    void init();
    void destroy() {}

    // Frames per fall step: floor(speed x F).
    int fallFrames() const;
    bool isFallAttached() const { return fall_.has_value(); }

    // Desktop keys, as the gestures: each does nothing while the gestures are ignored.
    void keyLeft();
    void keyRight();
    void keyCycle();
    void keyPush(); // as one 40-unit step of a downward drag
    void keyDrop(); // as a flick

    // The rules that write into the screen.
    void scoreFlyIn(long long points);
    void setLevelTint(int index);

    // Observers for tests and bots: a column has been written into the well; a step was scored.
    std::function<void()> onLanded;
    std::function<void(int count, int chain, long long points)> onScored;
    // The game has ended: the score is final.
    std::function<void()> onOver;

  private:
    void build();
    void buildScenery();
    void buildHeaders();
    void buildPauseButton();
    void attachFall();
    void detachFall();
    void onFrame();
    void land();
    void makeNext();
    void levelUp();
    void onFound(int n);
    void onRemoved(int n);
    void onDone(int steps);
    bool onTouch(engine::TouchEvent& e);
    bool onPauseButton(engine::TouchEvent& e);
    bool gesturesIgnored() const;
    void pushDown();
    void startScenery();
    void stopScenery();
    void updateScenery();
    void playEffect(const std::string& name, int channel);
    void playTrack();
    std::weak_ptr<game> weakSelf();

    engine::Runtime& rt_;
    // Alive while the fall and the scenery are attached to the frame.
    std::optional<engine::Lifetime> fall_;
    int64_t fallAttachedFrame_ = -1;
    std::optional<engine::Lifetime> scenery_;
    int starCounter_ = 0;
    bool stopped_ = false;

    // Gesture state, one for the whole touch surface.
    bool movedSideways_ = false;
    bool hasReference_ = false;
    float refX_ = 0, refY_ = 0;
    float pressX_ = 0, pressY_ = 0;
    double pressTime_ = 0;
};
