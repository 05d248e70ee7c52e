/*
 * Keeps a ranked list of finished games in one JSON file. record reads the list back under a
 * directory lock, places the new game with insert and writes the whole list again, so no list
 * stays in memory between calls. load goes through the same read without taking the lock. The date
 * is not stored but worked out from the time whenever an entry is read or made.
 */
#include "localScores.h"

#include "global.h"
#include "language.h"
#include "libFile.h"

#include <Files.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace localScores {

namespace {

using nlohmann::json;

// The sort in read and the binary search in insert must share this order, or a new game would land
// in the wrong place. Entries equal in both score and time compare false both ways, as the
// standard algorithms require.
bool before(const Entry& a, const Entry& b) {
    return a.score != b.score ? a.score > b.score : a.time < b.time;
}

// Whole numbers only: a score or time that is not one makes the entry damaged.
bool wholeNumber(const json& v, long long& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    // Doubles hold each whole number exactly up to 2^53, about 9.007e15, so below this limit the
    // cast loses nothing and cannot overflow. 12.0 passes, 12.5 does not.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9e15) return false;
    out = static_cast<long long>(d);
    return true;
}

// Missing also covers a damaged file that was moved aside: in both cases a new list may be
// written. Unreadable means the file is still in place and must not be overwritten.
enum class Read { Ok, Missing, Unreadable };

Read read(engine::Runtime& rt, std::vector<Entry>& out) {
    auto table = libFile::readTable(rt, kFile, libFile::Dir::Documents);
    if (table.state == libFile::ReadState::Missing) return Read::Missing;
    if (table.state == libFile::ReadState::Unreadable) {
        std::fprintf(stderr, "zandrix: cannot read %s (%s); leaving it alone\n", kFile, table.reason.c_str());
        return Read::Unreadable;
    }
    // Damage reported by readTable and damage found below share this text; while it is empty the
    // list counts as good.
    std::string damage = table.reason;
    if (table.state == libFile::ReadState::Ok) {
        // For a value that is not an object, list is end(), and the next test catches that before
        // anything looks through it.
        const auto list = table.value.is_object() ? table.value.find("scores") : table.value.end();
        if (list == table.value.end() || !list->is_array()) damage = "no list of scores";
        for (std::size_t i = 0; damage.empty() && i < list->size(); ++i) {
            const json& e = (*list)[i];
            Entry entry;
            auto name = e.is_object() ? e.find("name") : e.end();
            // The contains tests come before the indexing because a const json must not be indexed
            // with an absent key.
            if (!e.is_object() || name == e.end() || !name->is_string() || !e.contains("score") ||
                !wholeNumber(e["score"], entry.score) || !e.contains("time") ||
                !wholeNumber(e["time"], entry.time)) {
                damage = "entry " + std::to_string(i + 1) + " is not a game";
                break;
            }
            entry.name = name->get<std::string>();
            entry.date = formatDate(entry.time);
            out.push_back(std::move(entry));
        }
    }
    if (damage.empty()) {
        // The order in the file is not relied on, since insert needs a sorted list.
        std::sort(out.begin(), out.end(), before);
        if (out.size() > kKept) out.resize(kKept);
        return Read::Ok;
    }
    // Entries read before the damaged one are dropped too, so the caller gets a whole list or
    // none.
    out.clear();
    const std::string path = rt.files().documentPath(kFile);
    std::error_code ec;
    std::filesystem::rename(path, path + ".damaged", ec);
    if (ec) {
        std::fprintf(stderr, "zandrix: %s is damaged (%s) and cannot be kept aside; leaving it alone\n",
                     path.c_str(), damage.c_str());
        return Read::Unreadable;
    }
    std::fprintf(stderr, "zandrix: %s is damaged (%s); kept as %s.damaged\n", path.c_str(), damage.c_str(),
                 kFile);
    return Read::Missing;
}

} // namespace

std::vector<Entry> insert(std::vector<Entry> list, Entry entry) {
    // After every equal score already kept, so an earlier game stays ahead of a later one.
    auto at = std::upper_bound(list.begin(), list.end(), entry, before);
    list.insert(at, std::move(entry));
    // A full list grows to 101 and loses its last entry, which is the new game itself when it
    // ranks last.
    if (list.size() > kKept) list.resize(kKept);
    return list;
}

std::vector<Entry> load(engine::Runtime& rt) {
    std::vector<Entry> list;
    // The result is dropped on purpose: for display, an unreadable file looks the same as no
    // games.
    read(rt, list);
    return list;
}

bool record(engine::Runtime& rt, const std::string& name, long long score) {
    // Two games on one directory: the lock keeps each one's read and write together.
    engine::DirectoryLock lock(rt.files().documentsDir());
    std::vector<Entry> list;
    if (read(rt, list) == Read::Unreadable) return false;
    Entry entry;
    entry.name = name;
    entry.score = score;
    entry.time = static_cast<long long>(std::floor(rt.wallClock()));
    entry.date = formatDate(entry.time);
    list = insert(std::move(list), std::move(entry));
    json scores = json::array();
    for (const Entry& e : list)
        scores.push_back({{"name", e.name}, {"score", e.score}, {"time", e.time}});
    return libFile::saveTableToFile(rt, json{{"scores", scores}}, kFile);
}

std::string formatDate(long long time) {
    const auto t = static_cast<std::time_t>(time);
    std::tm day{};
    char text[16] = "";
    // A time that gmtime_r cannot convert leaves the text empty.
    if (gmtime_r(&t, &day)) std::strftime(text, sizeof text, "%Y-%m-%d", &day);
    return text;
}

std::string playerName() {
    std::string name = global.DataGame.getString("Username", "");
    return name.empty() ? language::get("txt_player") : name;
}

} // namespace localScores
