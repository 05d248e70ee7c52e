#include "ListCounts.h"

#include "Calendar.h"

#include <limits>

namespace zserver::lists {

namespace {

// Local day of a time, rounded down also before 1970; both dialects truncate integer division.
std::string dayOf(const std::string& time, const std::string& minutes) {
    std::string local = "(" + time + " + " + minutes + " * 60)";
    return "((" + local + " - ((" + local + " % 86400) + 86400) % 86400) / 86400)";
}

const char* everyPeriod = "SELECT 0 AS span, 0 AS calendar UNION ALL SELECT 1, minutes FROM list_calendars";

} // namespace

std::string createTables(const char* withoutRowid) {
    return std::string(
               "CREATE TABLE list_calendars (minutes INTEGER PRIMARY KEY, ready INTEGER NOT NULL DEFAULT 0);"
               "CREATE TABLE list_counts ("
               " app_id INTEGER NOT NULL,"
               " list INTEGER NOT NULL,"
               " span INTEGER NOT NULL,"
               " calendar INTEGER NOT NULL,"
               " level INTEGER NOT NULL,"
               " day BIGINT NOT NULL,"
               " bucket BIGINT NOT NULL,"
               " shard INTEGER NOT NULL,"
               " n BIGINT NOT NULL,"
               " PRIMARY KEY (app_id, list, span, calendar, level, day, bucket, shard))") +
           withoutRowid + ";";
}

std::string adjust(const std::string& source, const std::string& where, const std::string& periods,
                   const std::string& before, int shards) {
    std::string levelRows;
    for (int k = 0; k < levels; ++k)
        levelRows += (k ? ", (" : "(") + std::to_string(k) + ")";
    return "WITH " + (before.empty() ? "" : before + ", ") + "levels(level) AS (VALUES " + levelRows +
           "), lists(list) AS (VALUES (0), (1))"
           " INSERT INTO list_counts (app_id, list, span, calendar, level, day, bucket, shard, n)"
           " SELECT s.app_id, l.list, p.span, p.calendar, v.level,"
           " CASE WHEN p.span = 0 THEN 0 ELSE " +
           dayOf("s.created", "p.calendar") +
           " END,"
           " s.score >> (4 * v.level), " +
           (shards > 1 ? "s.id % " + std::to_string(shards) : std::string("0")) +
           ", CAST($1 AS BIGINT) * COUNT(*)"
           " FROM " +
           source + " s CROSS JOIN (" + (periods.empty() ? everyPeriod : periods) +
           ") p CROSS JOIN levels v CROSS JOIN lists l"
           " WHERE (" +
           where +
           ") AND (l.list = 0 AND CAST($2 AS INTEGER) = 0 OR l.list = 1 AND s.state = 'verified')"
           // In key order, so that concurrent writers lock the rows they share in the same order.
           " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8 ORDER BY 1, 2, 3, 4, 5, 6, 7, 8"
           " ON CONFLICT (app_id, list, span, calendar, level, day, bucket, shard)"
           " DO UPDATE SET n = list_counts.n + excluded.n";
}

const std::string& adjustOne() {
    static const std::string sql = adjust("scores", "s.id = $3");
    return sql;
}

const std::string& adjustName() {
    static const std::string sql = adjust("scores", "s.name = $3");
    return sql;
}

std::string calendarPeriods() {
    return "SELECT 1 AS span, minutes AS calendar FROM list_calendars WHERE minutes = CAST($3 AS INTEGER)";
}

std::string countCalendar(int shards) {
    return adjust("scores", "s.created >= CAST($4 AS BIGINT)", calendarPeriods(), {}, shards);
}

std::string rankQuery(const std::string& best) {
    std::string ranges;
    for (int k = 0; k < levels; ++k)
        ranges += "(" + std::to_string(k) + ", CAST($" + std::to_string(6 + 2 * k) + " AS BIGINT), CAST($" +
                  std::to_string(7 + 2 * k) + " AS BIGINT), 0), ";
    // The whole of the top level is the period's total.
    ranges += "(" + std::to_string(levels - 1) + ", 0, 15, 1)";
    const std::string period = "app_id = CAST($1 AS INTEGER) AND list = CAST($2 AS INTEGER) AND span = "
                               "CAST($3 AS INTEGER) AND calendar = CAST($4 AS INTEGER)";
    // A subquery a bucket range and day, so that each is one look-up in the key, whatever the
    // planner makes of the table's size.
    std::string parts =
        "WITH days(day) AS (SELECT DISTINCT day FROM list_counts WHERE " + period +
        " AND level = " + std::to_string(levels - 1) +
        " AND day >= CAST($5 AS BIGINT)),"
        " ranges(level, low, high, whole) AS (VALUES " +
        ranges +
        "),"
        " parts(whole, n) AS (SELECT r.whole, (SELECT SUM(c.n) FROM list_counts c WHERE c.app_id = "
        "CAST($1 AS INTEGER) AND c.list = CAST($2 AS INTEGER) AND c.span = CAST($3 AS INTEGER)"
        " AND c.calendar = CAST($4 AS INTEGER) AND c.level = r.level AND c.day = d.day"
        " AND c.bucket BETWEEN r.low AND r.high) FROM days d CROSS JOIN ranges r)";
    const std::string counts = "SELECT COALESCE(SUM(CASE WHEN whole = 1 THEN n END), 0) AS total,"
                               " COALESCE(SUM(CASE WHEN whole = 0 THEN n END), 0) AS above FROM parts";
    if (best.empty()) return parts + " " + counts;
    return parts + ", best AS (" + best +
           ") SELECT 0 AS kind, name, score, created, location, device, platform, id FROM best"
           " UNION ALL SELECT 1, '', t.total, t.above, '', '', '', 0 FROM (" +
           counts + ") t ORDER BY 1, 3 DESC, 4, 8";
}

void aboveRanges(std::int64_t score, Range (&out)[levels]) {
    constexpr std::int64_t top = (std::int64_t{1} << (4 * levels)) - 1;
    for (int k = 0; k < levels; ++k) {
        if (score < 0) {
            // Every score is above: the whole top level, nothing below it.
            out[k] = k == levels - 1 ? Range{0, 15} : Range{1, 0};
        } else if (score >= top) {
            out[k] = {1, 0};
        } else {
            // Above at level k: the later buckets under the same parent as the score's own.
            std::int64_t own = score >> (4 * k);
            out[k] = {own + 1, own | 15};
        }
    }
}

std::optional<std::int64_t> dayBeginningAt(std::int64_t since, int utcOffsetMinutes) {
    std::int64_t local = since + std::int64_t{utcOffsetMinutes} * 60;
    if (local % 86400 != 0) return std::nullopt;
    return local / 86400;
}

std::optional<std::int64_t> firstHour(std::int64_t since) {
    if (since < 0) return std::nullopt;
    return since / hourSeconds;
}

std::int64_t firstLiveDay(std::int64_t now, int utcOffsetMinutes) {
    std::int64_t monday = weekStart(now - pruneGraceSeconds, utcOffsetMinutes);
    // Midnight on the calendar: a whole number of local days.
    return (monday + std::int64_t{utcOffsetMinutes} * 60) / 86400;
}

std::int64_t firstLiveTime(std::optional<std::int64_t> now, int utcOffsetMinutes) {
    if (!now) return std::numeric_limits<std::int64_t>::min();
    return firstLiveDay(*now, utcOffsetMinutes) * 86400 - std::int64_t{utcOffsetMinutes} * 60;
}

std::int64_t pruneDays(const Runner& run, std::int64_t now, bool postgres, std::optional<int> onlyCalendar,
                       const std::function<bool()>& stopping) {
    // The apps and calendars there are counts of, each found by one step in the key.
    static const std::string nextApp =
        "SELECT app_id FROM list_counts WHERE app_id > CAST($1 AS BIGINT) ORDER BY app_id LIMIT 1";
    static const std::string nextCalendar =
        "SELECT calendar FROM list_counts WHERE app_id = CAST($1 AS INTEGER) AND list = CAST($2 AS INTEGER)"
        " AND span = 1 AND calendar > CAST($3 AS BIGINT) ORDER BY calendar LIMIT 1";
    // A calendar dropped meanwhile loses all its days; one counted anew meanwhile is seen by the
    // statement and keeps its live days. In day order, so a batch meets the dead days first.
    auto batchOf = [](const char* keys, const char* in, const char* lock, const char* close) {
        return std::string("DELETE FROM list_counts WHERE ") + in + "SELECT " + keys +
               " FROM list_counts WHERE app_id = CAST($1 AS INTEGER) AND list = CAST($2 AS INTEGER) AND span "
               "= 1"
               " AND calendar = CAST($3 AS INTEGER) AND level = CAST($4 AS INTEGER) AND (day < CAST($5 AS "
               "BIGINT)"
               " OR NOT EXISTS (SELECT 1 FROM list_calendars WHERE minutes = CAST($3 AS INTEGER)))"
               " ORDER BY day, bucket, shard LIMIT " +
               std::to_string(pruneBatch) + lock + close;
    };
    // PostgreSQL finds the rows by where they lie, locked, skipping those another prune holds.
    static const std::string sqliteBatch = batchOf(
                                 "app_id, list, span, calendar, level, day, bucket, shard",
                                 "(app_id, list, span, calendar, level, day, bucket, shard) IN (", "", ")"),
                             postgresBatch =
                                 batchOf("ctid", "ctid = ANY (ARRAY(", " FOR UPDATE SKIP LOCKED", "))");
    const std::string& batch = postgres ? postgresBatch : sqliteBatch;
    // The shards of a day no writer's today any more folded into one row a bucket: they spread
    // writers committing at once, and a week's list would otherwise sum eight rows where one does.
    static const std::string fold =
        "WITH moved AS (DELETE FROM list_counts WHERE ctid = ANY (ARRAY(SELECT ctid FROM list_counts"
        " WHERE app_id = CAST($1 AS INTEGER) AND list = CAST($2 AS INTEGER) AND span = 1"
        " AND calendar = CAST($3 AS INTEGER) AND level = CAST($4 AS INTEGER) AND day >= CAST($5 AS BIGINT)"
        " AND day < CAST($6 AS BIGINT) AND shard <> 0 ORDER BY day, bucket, shard LIMIT " +
        std::to_string(pruneBatch) +
        " FOR UPDATE SKIP LOCKED))"
        " RETURNING app_id, list, span, calendar, level, day, bucket, n)"
        " INSERT INTO list_counts (app_id, list, span, calendar, level, day, bucket, shard, n)"
        " SELECT app_id, list, span, calendar, level, day, bucket, 0, CAST(SUM(n) AS BIGINT) FROM moved"
        " GROUP BY 1, 2, 3, 4, 5, 6, 7 ORDER BY 1, 2, 3, 4, 5, 6, 7"
        " ON CONFLICT (app_id, list, span, calendar, level, day, bucket, shard)"
        " DO UPDATE SET n = list_counts.n + excluded.n";
    std::int64_t removed = 0;
    auto stop = [&] { return stopping && stopping(); };
    auto apps = run.column(nextApp, {std::numeric_limits<std::int64_t>::min()});
    while (!apps.empty() && !stop()) {
        std::int64_t app = apps[0];
        for (int list : {allScores, verifiedScores}) {
            std::int64_t after =
                onlyCalendar ? std::int64_t{*onlyCalendar} - 1 : std::numeric_limits<int>::min();
            while (!stop()) {
                auto calendars = run.column(nextCalendar, {app, list, after});
                if (calendars.empty() || (onlyCalendar && calendars[0] != *onlyCalendar)) break;
                std::int64_t calendar = calendars[0];
                std::int64_t live = firstLiveDay(now, static_cast<int>(calendar));
                for (int level = 0; level < levels; ++level)
                    while (!stop()) {
                        std::int64_t n = run.change(batch, {app, list, calendar, level, live});
                        removed += n;
                        if (n < pruneBatch) break;
                    }
                // A server whose clock is behind ours by up to the grace may still write today's
                // shards of our yesterday; older days see only the odd removal or verdict.
                std::int64_t closed =
                    (dayStart(now - pruneGraceSeconds, static_cast<int>(calendar)) + calendar * 60) / 86400;
                for (int level = 0; postgres && !onlyCalendar && level < levels; ++level)
                    while (!stop() && run.change(fold, {app, list, calendar, level, live, closed}) > 0) {
                    }
                after = calendar;
            }
        }
        apps = run.column(nextApp, {app});
    }
    return removed;
}

const std::string& calendarsQuery() {
    static const std::string sql =
        "SELECT c.minutes, COUNT(n.calendar), MIN(n.day), MAX(n.day) FROM list_calendars c"
        " LEFT JOIN list_counts n ON n.span = 1 AND n.calendar = c.minutes GROUP BY c.minutes ORDER BY "
        "c.minutes";
    return sql;
}

std::string forSqlite(std::string sql) {
    for (auto& c : sql)
        if (c == '$') c = '?';
    return sql;
}

} // namespace zserver::lists
