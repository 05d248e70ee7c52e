// The counts behind a list's total and a player's place, kept in the database beside the scores
// and changed in the same transaction as them, so that no list counts the rows of its period.
//
// Each period (all time, or one day of a calendar at some offset from UTC) holds the scores in
// levels of buckets: level k counts the scores by score >> 4k. The scores above any value then
// add up from at most fifteen buckets a level, whatever the number of scores; a day list adds up
// the days of its period, at most eight for a week.
//
// The SQL is written once for both stores, with $N for the values (SQLite reads them as ?N).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zserver::lists {

constexpr int levels = 8;                        // 4 bits each: every score from 0 to 2^32 - 1
constexpr int allScores = 0, verifiedScores = 1; // the two lists a server may show

// The tables, for the migration that adds them; `withoutRowid` ends SQLite's table statement.
std::string createTables(const char* withoutRowid);

// Adds `$1` (+1 or -1) to the counts of every score that `where` picks out of the table
// `source`, in every period it belongs to. With `$2` = 1 only the verified list changes (a score
// turned verified). The WHERE clause numbers its own values from $3. `periods` picks the periods:
// every one by default; `before` is a table expression put ahead of the statement's own (PostgreSQL
// inserts the score there, so that the score and its counts are one statement). With `shards`,
// each bucket is kept in that many rows, a score's by its id: writers that commit at once then
// seldom wait for each other's row (a list sums them; the sum is the same whichever row a score
// was added to or taken from).
std::string adjust(const std::string& source, const std::string& where, const std::string& periods = {},
                   const std::string& before = {}, int shards = 1);
// Rows a bucket is spread over on PostgreSQL, where writers commit side by side.
constexpr int postgresShards = 8;
// The counts of the one score with id $3, and of every score of the name $3.
const std::string& adjustOne();
const std::string& adjustName();
// The periods of one calendar only ($3 its offset): the counts of a calendar seen for the first time.
std::string calendarPeriods();
// The counts of a calendar seen for the first time ($3 its offset), of the scores from $4 on.
std::string countCalendar(int shards = 1);

// The total and the count above a score in one period: $1 app, $2 list, $3 span (0 all time, 1
// days), $4 calendar, $5 first day, then $6..$21 the bucket ranges that aboveRanges gives. With
// `best` (a SELECT of id, name, score, created, location, device, platform in list order), its
// rows come first, each with 0 ahead, then one row 1, '', total, above: the list in one statement.
std::string rankQuery(const std::string& best = {});
struct Range {
    std::int64_t low, high;
};
// For each level, the buckets that hold only scores above `score`.
void aboveRanges(std::int64_t score, Range (&out)[levels]);

// The local day that begins exactly at `since` on the calendar, if it does.
std::optional<std::int64_t> dayBeginningAt(std::int64_t since, int utcOffsetMinutes);

// A period's best are the best of each hour it spans, each one range of an index by (app, hour,
// score): the all-time order would be walked until it met enough scores of the period. The hours
// are those of UTC, so that one index serves every calendar; a week at any offset spans at most
// `periodHours` of them.
constexpr std::int64_t hourSeconds = 3600;
constexpr std::int64_t periodHours = 8 * 24 + 1;
// The hour a period from `since` begins in, when it is read by the hour (not before 1970).
std::optional<std::int64_t> firstHour(std::int64_t since);

// ---- Pruning and calendars ----

// The first day whose counts a list of the calendar may still read: the Monday of the week that
// held `now` a day ago. The day's grace keeps last week for a server whose clock is behind ours.
std::int64_t firstLiveDay(std::int64_t now, int utcOffsetMinutes);
constexpr std::int64_t pruneGraceSeconds = 86400;
// When that day begins (UTC seconds); with no time given, the beginning of time.
std::int64_t firstLiveTime(std::optional<std::int64_t> now, int utcOffsetMinutes);
// Rows one prune statement takes at most, so that it holds few row locks, and briefly.
constexpr int pruneBatch = 500;

// How a store runs a statement with integer values for the prune: the first column of each row
// it gives, or the number of rows it changed.
struct Runner {
    std::function<std::vector<std::int64_t>(const std::string& sql, const std::vector<std::int64_t>& values)>
        column;
    std::function<std::int64_t(const std::string& sql, const std::vector<std::int64_t>& values)> change;
};
// Drops the day counts that no list reads any more, in batches, and every day count of a calendar
// no longer counted (a dropped one). On PostgreSQL, also folds the shards of each live day before
// yesterday (a day before `now`) into one row a bucket, which a week's list then reads alone. With
// `onlyCalendar`, looks at that calendar alone. Stops between batches once `stopping` says so; returns the
// rows it removed. The SQL of a batch is given in each dialect, so that the same text is prepared once.
std::int64_t pruneDays(const Runner& run, std::int64_t now, bool postgres,
                       std::optional<int> onlyCalendar = std::nullopt,
                       const std::function<bool()>& stopping = {});

// Each counted calendar: minutes, its count rows, the first and last day they hold (NULL when none).
const std::string& calendarsQuery();

// The statement with $N turned into SQLite's ?N.
std::string forSqlite(std::string sql);

} // namespace zserver::lists
