// The leaderboard: today's, this week's and all-time best scores from the score service, as three
// pages side by side that the player swipes between. Every answer is kept on the device, and the
// kept copy stands in, silently, when a later request fails. Without a score service it is one
// page, this device's own best games, and says that online scores are not set up.
#pragma once

#include "Function.h"
#include "libBmf.h"
#include "libUI.h"
#include "scenes.h"

#include <Deadline.h>
#include <Runtime.h>
#include <TableView.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace leaderboard {

// One record as the service sends it; a field it lacks is empty.
struct Record {
    std::string name, rank, score, date, location, device, platform;
};

// Cuts a reply: sections by "*" (the first is skipped), records of the second by "~", fields by "#".
std::vector<Record> parseScores(const std::string& body);

// The list's address: base address, path, then appid, type, oldscore and time in that order.
std::string scoreUrl(const std::string& base, const std::string& path, long long oldScore, long long time);

// The three lists, in page order.
struct List {
    const char* titleKey;
    const char* path;
    const char* cacheFile;
};
extern const std::vector<List> kLists;

// A list request waits this long for its answer, as the score upload does.
constexpr double kRequestTimeoutMs = 10000;
// A list of a hundred rows is some 10 KB; a longer reply is a failed request, and a kept list as
// long is none.
constexpr size_t kMaxListBytes = 256 << 10;

class Scene : public GameScene {
  public:
    struct Page {
        std::shared_ptr<engine::Group> group;
        std::shared_ptr<libBmf::BmfText> title, loading;
        std::shared_ptr<engine::TableView> list; // once its answer is in
        std::vector<Record> records;
        engine::DeadlineRequest request;
    };

    using GameScene::GameScene;
    void create(engine::Group& view, const engine::SceneParams& params) override;
    void show(engine::ScenePhase phase) override;
    void destroy() override;
    bool backPressed() override;

    std::shared_ptr<engine::ClipGroup> container;
    std::shared_ptr<engine::Rect> backdrop;
    std::shared_ptr<engine::Group> strip;
    std::vector<Page> Board;
    std::shared_ptr<engine::Group> dots;
    std::vector<std::shared_ptr<engine::Circle>> dot;
    std::shared_ptr<engine::Circle> marker;
    std::shared_ptr<libUI::Button> btnBack;
    Function::MessageBoxHost messageBox;

    int pos = 1;
    int numBoard = 3;
    // A score service is set: the three lists of the service; else the one of this device.
    bool isOnline = true;
    float lastX = 0;

  private:
    void leaving() override;
    void buildPage(const std::string& title);
    void request(size_t index);
    void onAnswer(size_t index, const engine::HttpResponse& response);
    void showList(size_t index, std::vector<Record> records);
    void buildRow(size_t index, engine::Group& row, int place);
    bool onPaging(engine::TouchEvent& e);
    bool onListTouch(engine::TouchEvent& e);
    bool onKey(const engine::KeyEvent& e);
    // Puts the marker on the current page's dot and snaps the strip to that page.
    void snapTo(int page);
    void cancelRequests();
    void gotoMenu();
    engine::TweenHandle stripTween_;
    // Alive while the scene is shown: its keys are heard.
    std::optional<engine::Lifetime> shown_;
};

} // namespace leaderboard
