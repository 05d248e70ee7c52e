// This device's own best games: the list the leaderboard shows when no score service is set.
// Kept in "scores_local.sys" in the documents directory, written whole through a temporary file.
#pragma once

#include <Runtime.h>

#include <cstddef>
#include <string>
#include <vector>

namespace localScores {

struct Entry {
    std::string name;
    long long score = 0;
    long long time = 0; // seconds since 1970 when the game ended
    std::string date;   // YYYY-MM-DD (UTC) of `time`
    bool operator==(const Entry&) const = default;
};

inline constexpr const char* kFile = "scores_local.sys";
inline constexpr std::size_t kKept = 100;

// Best first; of equal scores the earlier game first. At most kKept.
std::vector<Entry> insert(std::vector<Entry> list, Entry entry);

// The kept list, best first; empty when there is none. A damaged file is kept aside as
// "scores_local.sys.damaged" and counts as empty.
std::vector<Entry> load(engine::Runtime& rt);

// Adds a game that ended now under `name` and saves the list at once. False when the file
// cannot be read (it is then left as it is) or written.
bool record(engine::Runtime& rt, const std::string& name, long long score);

std::string formatDate(long long time);

// The name a game is kept under: the last one a score was sent with, else the text `txt_player`.
std::string playerName();

} // namespace localScores
