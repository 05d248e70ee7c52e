#include "gdpr.h"

#include "gdpr_policy.h"
#include "global.h"
#include "libFile.h"
#include "startup.h"

#include <Bound.h>

#include <cstdio>

namespace gdpr {

namespace {

constexpr float kMargin = 20;
constexpr float kColumnTop = 70;
constexpr float kColumnShorter = 260;
constexpr float kEntryGap = 8;
constexpr float kTextSize = 25;

Target targetFrom(const engine::SceneParams& params) {
    auto it = params.find("next");
    if (it == params.end()) return {};
    if (auto* name = std::any_cast<std::string>(&it->second)) return *name;
    if (auto* fn = std::any_cast<std::function<void()>>(&it->second)) return *fn;
    if (auto* text = std::any_cast<const char*>(&it->second)) return std::string(*text);
    return {};
}

// Breaks a paragraph into lines that fit the width at the layout size. The renderer draws text at
// the screen's pixel size, where the font's own wrapping can fall on other words than it did when
// the height was measured; with the breaks fixed here, every screen shows the same lines and the
// entries never run into one another. A little room is kept for that difference in glyph widths.
std::string wrapToWidth(engine::Runtime& rt, const std::string& text, float size, bool bold, float width) {
    const float budget = width * 0.96f;
    std::string out, line;
    bool firstLine = true;
    auto flush = [&] {
        if (!firstLine) out += '\n';
        firstLine = false;
        out += line;
        line.clear();
    };
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t pos = 0;
        while (pos < paragraph.size()) {
            size_t next = paragraph.find(' ', pos);
            std::string word =
                paragraph.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            pos = next == std::string::npos ? paragraph.size() : next + 1;
            if (word.empty()) continue;
            std::string candidate = line.empty() ? word : line + ' ' + word;
            if (!line.empty() && rt.fonts().measure(candidate, size, bold, 0).first > budget) {
                flush();
                line = word;
            } else {
                line = candidate;
            }
        }
        flush();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// No file, an unreadable one or one that is not a JSON object (kept aside as damaged) all mean
// no consent.
bool readConsent(engine::Runtime& rt) {
    auto read = libFile::readSaved(rt, kPolicyFile);
    if (read.state != libFile::ReadState::Ok) return false;
    auto it = read.value.find("isAcceptPolicy");
    return it != read.value.end() && it->is_boolean() && it->get<bool>();
}

// Adds one entry of the policy at y in the column; returns where the next one goes.
float addEntry(engine::Runtime& rt, engine::ScrollView& column, const PolicyEntry& entry, float y,
               bool first) {
    if (!first) y += kEntryGap + entry.paddingTop;
    auto text = column.content()->add(
        engine::make<engine::Text>(rt, wrapToWidth(rt, entry.text, kTextSize, entry.bold, column.width),
                                   kTextSize, entry.bold, column.width));
    text->anchorX = 0;
    text->anchorY = 0;
    text->y = y;
    return y + text->localBounds().height();
}

} // namespace

void Scene::create(engine::Group& group, const engine::SceneParams& params) {
    global.isShowScene = false;
    target_ = targetFrom(params);
    isAcceptPolicy = readConsent(rt_);

    const float w = static_cast<float>(_W), h = static_cast<float>(_H);
    auto background = group.add(engine::make<engine::Rect>(w, h));
    background->x = w / 2;
    background->y = h / 2;

    title = group.add(engine::make<engine::Text>(rt_, "PRIVACY POLICY (GDPR)", 30.f, true));
    title->anchorX = 0;

    const float columnWidth = w - 2 * kMargin;
    column = group.add(engine::make<engine::ScrollView>(rt_, columnWidth, h - kColumnShorter));
    // A screen that passes straight on is never seen: it lays out no policy.
    auto entries = isAcceptPolicy && target_.index() != 0
                       ? std::vector<PolicyEntry>{}
                       : policyEntries(startup::config().publisherName, startup::config().publisherWebsite);
    float y = 0;
    size_t laidOut = 0;
    // What the first frame shows is laid out now, the rest of the policy once that frame is up:
    // wrapping and measuring all of it would hold the first screen back.
    for (; laidOut < entries.size() && y < column->height; ++laidOut)
        y = addEntry(rt_, *column, entries[laidOut], y, laidOut == 0);
    if (laidOut < entries.size()) {
        auto rest = std::make_shared<std::vector<PolicyEntry>>(entries.begin() + static_cast<long>(laidOut),
                                                               entries.end());
        auto heard = std::make_shared<int>(0);
        restOfPolicy_.emplace();
        rt_.addFrameListener(*restOfPolicy_, engine::bound(column, [this, rest, heard, y] {
            if ((*heard)++ == 0) return; // before the first frame of the screen
            restOfPolicy_.reset();
            float at = y;
            for (const auto& entry : *rest)
                at = addEntry(rt_, *column, entry, at, false);
        }));
    }
    column->scrollTo(0);

    engine::PushButtonOptions accept;
    accept.width = columnWidth;
    accept.height = 70;
    accept.label = "ACCEPT AND CONTINUE";
    accept.onRelease = [this](engine::PushButton&) { this->accept(); };
    btnAccept = group.add(engine::make<engine::PushButton>(rt_, accept));
    btnAccept->name = "accept";

    engine::PushButtonOptions exit;
    exit.width = columnWidth;
    exit.height = 66;
    exit.label = "EXIT";
    exit.filled = false;
    exit.onRelease = [this](engine::PushButton&) { leaveGame(); };
    btnExit = group.add(engine::make<engine::PushButton>(rt_, exit));
    btnExit->name = "exit";

    group.alpha = 0;
}

void Scene::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::Will) {
        global.isShowScene = false;
        const float w = static_cast<float>(_W), h = static_cast<float>(_H);
        title->x = kMargin;
        title->y = 35;
        column->x = w / 2;
        column->y = kColumnTop + column->height / 2;
        btnAccept->x = w / 2;
        btnAccept->y = h - kMargin - 70.f / 2;
        btnExit->x = w / 2;
        btnExit->y = h - kMargin - 70.f - 10.f - 66.f / 2;
        return;
    }
    global.isShowScene = true;
    showTimer_ = rt_.timers().after(1, [this] {
        if (isAcceptPolicy && target_.index() != 0)
            goOn();
        else
            view->alpha = 1;
    });
}

void Scene::destroy() {
    showTimer_.cancel();
}

bool Scene::backPressed() {
    leaveGame();
    return true;
}

void Scene::accept() {
    if (leaving_) return;
    isAcceptPolicy = true;
    // A failed write only means the question comes back at the next start.
    if (!libFile::saveTableToFile(rt_, {{"isAcceptPolicy", true}}, kPolicyFile))
        std::fprintf(stderr, "zandrix: cannot write %s; the privacy policy will be asked again\n",
                     rt_.files().documentPath(kPolicyFile).c_str());
    goOn();
}

void Scene::goOn() {
    if (leaving_) return;
    leaving_ = true;
    btnAccept->isEnabled = btnExit->isEnabled = false;
    if (auto* name = std::get_if<std::string>(&target_))
        rt_.scenes().go(*name);
    else if (auto* fn = std::get_if<std::function<void()>>(&target_))
        (*fn)();
}

void Scene::leaveGame() {
    if (leaving_) return;
    leaving_ = true;
    startup::onSystem(rt_, engine::SystemEvent{engine::SystemEventType::ApplicationExit});
    rt_.quit();
}

} // namespace gdpr
