/*
 * Picks the store class for a URL or path, and tells whether kept counts can answer for a list's
 * period.
 */
#include "ScoreStore.h"

#include "ListCounts.h"
#include "PostgresStore.h"
#include "SqliteStore.h"

#include <limits>

namespace zserver {

std::optional<ScoreStore::CountedPeriod> ScoreStore::countedPeriod(std::int64_t since, int calendar) {
    // The smallest integer means all time: span 0, which needs no calendar, so this comes before
    // the noCalendar check.
    if (since == std::numeric_limits<std::int64_t>::min()) return CountedPeriod{};
    if (calendar == noCalendar) return std::nullopt;
    auto day = lists::dayBeginningAt(since, calendar);
    if (!day) return std::nullopt;
    return CountedPeriod{1, calendar, *day};
}

std::unique_ptr<ScoreStore> openStore(const std::string& urlOrPath, StoreSettings settings) {
    if (urlOrPath.rfind("postgresql://", 0) == 0 || urlOrPath.rfind("postgres://", 0) == 0)
        return std::make_unique<PostgresStore>(urlOrPath, settings);
    return std::make_unique<SqliteStore>(urlOrPath, settings);
}

} // namespace zserver
