#include "leaderboard.h"

#include "Box.h"
#include "global.h"
#include "language.h"
#include "libFunction.h"
#include "libString.h"
#include "libUtf8.h"
#include "startup.h"

#include <cmath>

namespace leaderboard {

const std::vector<List> kLists{
    {"txt_today", "api/getphone/getscore2.php", "score1.sys"},
    {"txt_thisweek", "api/getphone/getscore3.php", "score2.sys"},
    {"txt_alltime", "api/getphone/getscore.php", "score3.sys"},
};

namespace {

constexpr float kTitleAbove = 580, kDotsAbove = 510, kListBelow = 10;
constexpr float kListWidth = 600, kListHeight = 940, kRowHeight = 120;
constexpr float kDotRadius = 15, kDotGap = 55, kMarkerRadius = 16;
constexpr float kBackAboveBottom = 80;
constexpr float kSwipe = 30;        // across, beyond which a swipe turns the page
constexpr float kHandOverRise = 20; // up or down, below which a list's drag is a sideways swipe
constexpr double kSnapMs = 400, kFadeMs = 400;
constexpr float kNameWidth = 380, kNameLineWidth = 430;
constexpr float kNameScoreGap = 20;
constexpr int kLocationLetters = 15;

void playClick(engine::Runtime& rt) {
    libAudio::PlayOptions click;
    click.channel = 2;
    Function::playSound(rt, Function::sound("click"), click, true);
}

libBmf::TextOptions pixelText(double size, std::optional<double> base = {},
                              std::optional<double> space = {}) {
    libBmf::TextOptions o;
    o.size = size;
    o.base = base;
    o.space = space;
    return o;
}

// Pins a text's left (0) or right (1) end and its middle at the point.
void pin(libBmf::BmfText& text, float anchorX, float x, float y) {
    text.anchorX = anchorX;
    text.anchorY = 0.5f;
    text.setPosition(x, y);
}

std::string field(const std::vector<std::string>& fields, size_t i) {
    return i < fields.size() ? fields[i] : "";
}

} // namespace

std::vector<Record> parseScores(const std::string& body) {
    std::vector<Record> records;
    auto sections = libString::splitBySub(body, '*');
    if (sections.size() < 2) return records;
    for (const auto& piece : libString::splitBySub(sections[1], '~')) {
        // Empty fields are dropped, so the ones after them move forward.
        auto f = libString::splitBySub(piece, '#');
        records.push_back(
            {field(f, 0), field(f, 1), field(f, 2), field(f, 3), field(f, 4), field(f, 5), field(f, 6)});
    }
    return records;
}

std::string scoreUrl(const std::string& base, const std::string& path, long long oldScore, long long time) {
    std::string url = base;
    if (!url.empty() && url.back() != '/') url += '/';
    url += path + "?appid=" + std::to_string(_APP_ID) + "&type=1&oldscore=" + std::to_string(oldScore) +
           "&time=" + std::to_string(time);
    return url;
}

void Scene::create(engine::Group& view, const engine::SceneParams&) {
    global.isShowScene = false;
    const float w = static_cast<float>(_W), h = static_cast<float>(_H);

    // The container's own coordinates start at its centre, the screen's centre.
    container = view.add(engine::make<engine::ClipGroup>(w, h));
    container->setPosition(w / 2, h / 2);
    backdrop = container->add(engine::make<engine::Rect>(w, h));
    backdrop->setPosition(0, 0);
    backdrop->fill = {0, 0, 0, 0.6f};
    strip = container->add(engine::make<engine::Group>());
    for (size_t i = 0; i < kLists.size(); ++i)
        buildPage(i);
    numBoard = static_cast<int>(Board.size());

    dots = container->add(engine::make<engine::Group>());
    dots->setPosition(0, -kDotsAbove);
    dots->xScale = static_cast<float>(_dxScale);
    dots->yScale = static_cast<float>(_dyScale);
    for (int i = 0; i < numBoard; ++i) {
        auto d = dots->add(engine::make<engine::Circle>(kDotRadius));
        d->setPosition((static_cast<float>(i) - static_cast<float>(numBoard - 1) / 2) * kDotGap, 0);
        d->fill = {1, 1, 1, 0.35f};
        dot.push_back(d);
    }
    marker = dots->add(engine::make<engine::Circle>(kMarkerRadius));
    marker->fill = {1, 1, 1, 1};
    marker->stroke = engine::Color::rgb255(255, 200, 40);
    marker->strokeWidth = 5;
    marker->setPosition(dot.front()->x, 0);

    libUI::ButtonOptions o;
    o.width = 320;
    o.height = 70;
    o.fillColor = {1, 1, 1, 1};
    o.text = language::get("txt_back");
    o.font = global.bmf["pixel"];
    o.fontSize = 30;
    o.base = 10;
    o.space = 40;
    o.textColor = {0, 0, 0, 1};
    o.onEvent = libUI::pressLook(rt_, [this](libUI::Button& b) {
        b.setEnabled(false);
        gotoMenu();
    });
    btnBack = view.add(libUI::newButton(rt_, o));
    btnBack->name = "back";
    btnBack->dx = w / 2;
    btnBack->dy = h - kBackAboveBottom;
    btnBack->dxScale = static_cast<float>(_dxScale);
    btnBack->dyScale = static_cast<float>(_dyScale);
    btnBack->restLook();

    messageBox = Function::newMessageBox(rt_, view);

    for (size_t i = 0; i < Board.size(); ++i)
        request(i);
}

void Scene::buildPage(size_t index) {
    Page page;
    page.group = strip->add(engine::make<engine::Group>());
    page.group->setPosition(static_cast<float>(_W) * static_cast<float>(index), 0);
    page.title = page.group->add(
        libBmf::newText(language::get(kLists[index].titleKey), global.bmf["pixel"], pixelText(40, 10, 40)));
    page.title->setPosition(0, -kTitleAbove);
    page.loading =
        page.group->add(libBmf::newText(language::get("txt_loading"), global.bmf["pixel"], pixelText(22)));
    page.loading->setPosition(0, 0);
    Board.push_back(std::move(page));
}

void Scene::request(size_t index) {
    auto now = static_cast<long long>(rt_.wallClock());
    std::string url = scoreUrl(startup::config().scoreServiceUrl, kLists[index].path, global.old_score, now);
    // Bound to the container: an answer that comes after the screen is gone is never heard.
    Board[index].request =
        engine::getWithin(rt_, container, url, kRequestTimeoutMs,
                          [this, index](const engine::HttpResponse& r) { onAnswer(index, r); });
}

void Scene::onAnswer(size_t index, const engine::HttpResponse& response) {
    const std::string& cache = kLists[index].cacheFile;
    std::optional<std::string> body;
    if (!response.isError && response.status == 200) {
        if (!response.body.empty()) {
            // Through a temporary file and a rename, so a crash never leaves half a list behind.
            rt_.files().writeDocument(cache, response.body);
            body = response.body;
        }
    } else if (auto kept = rt_.files().readDocument(cache)) {
        if (!kept->empty()) body = *kept;
    } else {
        // One box for every list: a later failure only changes the text of a box still open.
        auto text = language::get(response.isError ? "network_error" : "server_error");
        Function::showMessageBox(rt_, messageBox, text, 1, [this] { messageBox.bgmodal->isVisible = false; });
    }
    Board[index].loading->isVisible = false;
    if (body) showList(index, *body);
}

void Scene::showList(size_t index, const std::string& body) {
    Page& page = Board[index];
    page.records = parseScores(body);
    engine::TableViewOptions o;
    o.width = kListWidth;
    o.height = kListHeight;
    o.rowHeight = kRowHeight;
    o.buildRow = [this, index](engine::Group& row, int i) { buildRow(index, row, i); };
    o.onTouch = [this](engine::TouchEvent& e) { return onListTouch(e); };
    page.list = page.group->add(engine::make<engine::TableView>(rt_, o));
    page.list->setPosition(0, kListBelow);
    page.list->setRowCount(static_cast<int>(page.records.size()));
    page.list->alpha = 0;
    rt_.tweens().to(page.list, {.alpha = 1.f}, {.time = kFadeMs});
}

void Scene::buildRow(size_t index, engine::Group& row, int i) {
    const Record& r = Board[index].records[static_cast<size_t>(i)];
    auto font = global.bmf["pixel"];
    const float top = kRowHeight * 0.3f, bottom = kRowHeight * 0.7f;

    // Laid out at 380 to find what fits on one line, then cut there with dots and given room for them.
    // A line that did not wrap stays whole: it may hold letters the font lacks, which the count leaves out.
    std::string line = std::to_string(i + 1) + ". " + r.name;
    auto opts = pixelText(25, 10, 30);
    opts.width = kNameWidth;
    auto name = row.add(libBmf::newText(line, font, opts));
    if (name->lines.size() > 1) {
        int fits = name->lines.front().index_letter_last.value_or(0);
        name->setText(libUtf8::splitAddDot(line, fits));
    }
    name->setParagraphWidth(kNameLineWidth);
    pin(*name, 0, 0, top);

    auto score = row.add(libBmf::newText(r.score, font, pixelText(25, 10, 30)));
    pin(*score, 1, kListWidth, top);
    // A long score takes letters off a long name, so the two never run into each other.
    const float room = kListWidth - score->localBounds().width() - kNameScoreGap;
    for (int fits = static_cast<int>(libUtf8::countLetters(name->text()));
         name->localBounds().width() > room && fits > 1;)
        name->setText(libUtf8::splitAddDot(line, --fits));
    // The small lines get a real word space, so a place name reads as words.
    auto date = row.add(libBmf::newText(r.date, font, pixelText(16, {}, 60)));
    pin(*date, 0, 0, bottom);
    auto location = row.add(
        libBmf::newText(libUtf8::splitAddDot(r.location, kLocationLetters), font, pixelText(16, {}, 60)));
    pin(*location, 1, kListWidth, bottom);
}

void Scene::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::Will) {
        rt_.clearModals();
        global.isShowScene = false;
        return;
    }
    global.isShowScene = true;
    libFunction::addEventListener("touch", messageBox.bgmodal,
                                  engine::TouchHandler(libFunction::swallowTouch));
    libFunction::addEventListener("tap", messageBox.bgmodal, engine::TapHandler(libFunction::swallowTap));
    libFunction::addEventListener(
        "touch", container, engine::TouchHandler([this](engine::TouchEvent& e) { return onPaging(e); }));
    if (shown_) return;
    shown_.emplace();
    rt_.addKeyListener(*shown_, [this](const engine::KeyEvent& e) { return onKey(e); });
}

void Scene::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::Did) {
        rt_.scenes().removeScene(namefile);
        return;
    }
    cancelRequests();
    libFunction::removeEventListener("touch", messageBox.bgmodal);
    libFunction::removeEventListener("tap", messageBox.bgmodal);
    libFunction::removeEventListener("touch", container);
    shown_.reset();
}

void Scene::destroy() {
    cancelRequests();
    shown_.reset();
    stripTween_.cancel();
}

void Scene::cancelRequests() {
    for (auto& page : Board) {
        page.request.cancel();
    }
}

bool Scene::onPaging(engine::TouchEvent& e) {
    switch (e.phase) {
    case engine::Phase::Began: // taken here, the touch is the pager's to its end
        isTracking = true;
        lastX = e.x;
        break;
    case engine::Phase::Moved:
        if (!isTracking) break;
        strip->x += e.x - lastX;
        lastX = e.x;
        break;
    case engine::Phase::Ended:
    case engine::Phase::Cancelled: {
        if (!isTracking) break;
        playClick(rt_);
        int page = pos;
        float across = e.x - e.xStart;
        if (std::fabs(across) > kSwipe && numBoard > 0)
            page = across > 0 ? std::max(1, pos - 1) : std::min(numBoard, pos + 1);
        snapTo(page);
        isTracking = false;
        break;
    }
    }
    return true;
}

bool Scene::onListTouch(engine::TouchEvent& e) {
    // A cancel is the list losing its touch (to the pager, or to a dialog), not a new gesture.
    if (e.phase == engine::Phase::Cancelled) return false;
    if (std::fabs(e.x - e.xStart) > kSwipe && std::fabs(e.y - e.yStart) < kHandOverRise) {
        rt_.setFocus(container.get(), e.id);
        isTracking = true;
        lastX = e.x;
        return true;
    }
    isTracking = false;
    return false;
}

void Scene::snapTo(int page) {
    const int left = pos;
    const bool changed = page != pos;
    pos = page;
    marker->x = dot[static_cast<size_t>(pos - 1)]->x;
    stripTween_.cancel();
    engine::TweenParams p;
    p.time = kSnapMs;
    p.easing = engine::easing::outExpo;
    p.onComplete = [this, left, changed](engine::DisplayObject&) {
        if (!changed) return;
        if (auto& list = Board[static_cast<size_t>(left - 1)].list) list->scrollToTop();
    };
    stripTween_ = rt_.tweens().to(strip, {.x = -static_cast<float>(_W) * static_cast<float>(pos - 1)}, p);
}

bool Scene::onKey(const engine::KeyEvent& e) {
    if (e.phase != engine::KeyPhase::Down || !global.isShowScene || global.isShowPopup) return false;
    if (e.keyName == "left" || e.keyName == "right") {
        playClick(rt_);
        snapTo(e.keyName == "left" ? std::max(1, pos - 1) : std::min(numBoard, pos + 1));
        return true;
    }
    if (e.keyName == "up" || e.keyName == "down") {
        if (auto& list = Board[static_cast<size_t>(pos - 1)].list)
            list->scrollBy(e.keyName == "up" ? kRowHeight : -kRowHeight);
        return true;
    }
    return false;
}

void Scene::gotoMenu() {
    rt_.scenes().go("scripts/menu");
}

bool Scene::backPressed() {
    playClick(rt_);
    gotoMenu();
    return true;
}

} // namespace leaderboard
