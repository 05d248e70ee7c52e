#include "leaderboard.h"

#include "Box.h"
#include "global.h"
#include "language.h"
#include "libFunction.h"
#include "libString.h"
#include "libUtf8.h"
#include "localScores.h"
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
constexpr float kNameScoreGap = 20; // at least this much between a name and its score
constexpr float kSmallGap = 30;     // between the date and what stands right of it
constexpr int kLocationLetters = 15;
// The top line: letter spacing is condensed first, from 10 down to -30 (the pixel face's
// letters keep a margin of 30 in their cells, so two still stand a dot apart), then the size
// goes down, never below 15. A word space of 70, as in the dialogs, keeps words apart.
constexpr double kRowSize = 25, kMinSize = 15;
constexpr double kBases[] = {10, 0, -10, -20, -30};
constexpr double kWordSpace = 70, kDigitSpace = 30;
constexpr double kSmallSize = 16, kSmallSpace = kWordSpace;
// A name longer than this many letters may be cut, with dots, when it cannot fit at all.
constexpr int kNameLettersKept = 12;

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
    // Without a score service the board is this device's own best games, on a page of its own.
    isOnline = !startup::config().scoreServiceUrl.empty();
    if (isOnline) {
        for (size_t i = 0; i < kLists.size(); ++i)
            buildPage(language::get(kLists[i].titleKey));
    } else {
        buildPage(language::get("txt_thisdevice"));
    }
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

    if (!isOnline) {
        std::vector<Record> records;
        for (const auto& e : localScores::load(rt_))
            records.push_back({e.name, "", std::to_string(e.score), e.date, "", "", ""});
        Board[0].loading->isVisible = false;
        showList(0, std::move(records));
        return;
    }
    for (size_t i = 0; i < Board.size(); ++i)
        request(i);
}

void Scene::buildPage(const std::string& title) {
    Page page;
    page.group = strip->add(engine::make<engine::Group>());
    page.group->setPosition(static_cast<float>(_W) * static_cast<float>(Board.size()), 0);
    page.title = page.group->add(libBmf::newText(title, global.bmf["pixel"], pixelText(40, 10, 40)));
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
    if (!response.isError && response.status == 200 && response.body.size() <= kMaxListBytes) {
        if (!response.body.empty()) {
            // Through a temporary file and a rename, so a crash never leaves half a list behind.
            rt_.files().writeDocument(cache, response.body);
            body = response.body;
        }
    } else if (auto kept = rt_.files().readDocument(cache, kMaxListBytes)) {
        if (!kept->empty()) body = *kept;
    } else {
        // One box for every list: a later failure only changes the text of a box still open.
        auto text = language::get(response.isError ? "network_error" : "server_error");
        Function::showMessageBox(rt_, messageBox, text, 1, [this] { messageBox.bgmodal->isVisible = false; });
    }
    Board[index].loading->isVisible = false;
    if (body) showList(index, parseScores(*body));
}

void Scene::showList(size_t index, std::vector<Record> records) {
    Page& page = Board[index];
    page.records = std::move(records);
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

namespace {

// A text laid out again with another letter spacing; its size stays. Word spaces keep the room
// they have at the usual spacing, so words stay as far apart as in the dialogs when letters close up.
void setBase(libBmf::BmfText& text, double base) {
    text.info.space += 2 * (text.info.base - base);
    text.info.base = base;
    text.setText(text.text());
}

float widthOf(const libBmf::BmfText& text) {
    return text.localBounds().width();
}

// The largest spacing and size at which texts laid side by side, with `gaps` between them, fit
// `room`: every spacing at full size first, then the size down at the tightest spacing. Applied
// to the texts; false (and left at the tightest and smallest) when even that is too wide.
bool fitSideBySide(const std::vector<libBmf::BmfText*>& texts, float gaps, float room) {
    for (double base : kBases) {
        float width = gaps;
        for (auto* t : texts) {
            setBase(*t, base);
            t->setSize(kRowSize);
            width += widthOf(*t);
        }
        if (width <= room) return true;
    }
    float atFull = 0;
    for (auto* t : texts)
        atFull += widthOf(*t);
    if (atFull <= 0) return gaps <= room;
    const double size = kRowSize * (room - gaps) / atFull;
    for (auto* t : texts)
        t->setSize(std::max(kMinSize, size));
    return size >= kMinSize;
}

} // namespace

void Scene::buildRow(size_t index, engine::Group& row, int i) {
    const Record& r = Board[index].records[static_cast<size_t>(i)];
    auto font = global.bmf["pixel"];
    const float top = kRowHeight * 0.3f, bottom = kRowHeight * 0.7f;

    // Place and name are one text, so they can never run into each other.
    const std::string place = std::to_string(i + 1) + ". ";
    auto name = row.add(libBmf::newText(place + r.name, font, pixelText(kRowSize, kBases[0], kWordSpace)));
    auto score = row.add(libBmf::newText(r.score, font, pixelText(kRowSize, kBases[0], kDigitSpace)));
    auto date = row.add(libBmf::newText(r.date, font, pixelText(kSmallSize, {}, kSmallSpace)));
    auto location = row.add(libBmf::newText(libUtf8::splitAddDot(r.location, kLocationLetters), font,
                                            pixelText(kSmallSize, {}, kSmallSpace)));
    pin(*name, 0, 0, top);
    pin(*date, 0, 0, bottom);

    // Name and score on one line if they fit there; else the score goes down beside the date,
    // at the height of a row as before, and the name has the top line to itself.
    const bool oneLine = fitSideBySide({name.get(), score.get()}, kNameScoreGap, kListWidth);
    if (oneLine) {
        pin(*score, 1, kListWidth, top);
    } else {
        if (!fitSideBySide({name.get()}, 0, kListWidth)) {
            // Only a name far longer than the upload lets through: cut, keeping its first letters.
            const std::string whole = r.name;
            for (int keep = static_cast<int>(libUtf8::countLetters(whole)) - 1;
                 keep >= kNameLettersKept && widthOf(*name) > kListWidth; --keep)
                name->setText(place + libUtf8::splitAddDot(whole, keep));
        }
        fitSideBySide({score.get()}, 0, kListWidth - widthOf(*date) - kSmallGap);
        pin(*score, 1, kListWidth, bottom);
        location->isVisible = false;
    }
    // The location gets what the date leaves of the line, fewer letters if need be.
    const float room = kListWidth - widthOf(*date) - kSmallGap;
    for (int keep = kLocationLetters - 1; location->isVisible && widthOf(*location) > room && keep > 0;
         --keep)
        location->setText(libUtf8::splitAddDot(r.location, keep));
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
    if (!shown_) {
        shown_.emplace();
        rt_.addKeyListener(*shown_, [this](const engine::KeyEvent& e) { return onKey(e); });
    }
    // Said plainly each visit, where a request would only have failed.
    if (!isOnline)
        Function::showMessageBox(rt_, messageBox, language::get("no_service"), 1,
                                 [this] { messageBox.bgmodal->isVisible = false; });
}

void Scene::leaving() {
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
        lastX = e.x;
        break;
    case engine::Phase::Moved:
        if (!e.held) break; // a finger that slid in from elsewhere
        strip->x += e.x - lastX;
        lastX = e.x;
        break;
    case engine::Phase::Ended:
    case engine::Phase::Cancelled: {
        if (!e.held) break;
        Function::playClick(rt_);
        int page = pos;
        float across = e.x - e.xStart;
        if (std::fabs(across) > kSwipe && numBoard > 0)
            page = across > 0 ? std::max(1, pos - 1) : std::min(numBoard, pos + 1);
        snapTo(page);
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
        lastX = e.x;
        return true;
    }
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
    // Enter is the OK of the scene's message, as in the dialogs.
    if (e.phase == engine::KeyPhase::Down && e.keyName == "enter" && messageBox.boxMessage->isVisible) {
        messageBox.boxMessage->pressOk();
        return true;
    }
    if (e.phase != engine::KeyPhase::Down || !global.isShowScene || global.isShowPopup) return false;
    if (e.keyName == "left" || e.keyName == "right") {
        Function::playClick(rt_);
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
    Function::playClick(rt_);
    gotoMenu();
    return true;
}

} // namespace leaderboard
