/*
 * Checks the calendar arithmetic that turns a UTC time and an offset in minutes into the start of
 * the local day, the start of the local week and a printed date. Times are seconds since 1970, and
 * most are built from one known Monday midnight so that each boundary can be approached from both
 * sides.
 */
#include "Calendar.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace zserver;
using zserver::test::mondayMidnightUtc;

namespace {

constexpr std::int64_t day = 86400;

TEST(Calendar, DayAndWeekBeginAtLocalMidnightAndMonday) {
    struct Case {
        std::int64_t now;
        int offset;
        std::int64_t dayStart, weekStart;
    };
    // The last case needs division that rounds down: -1 / 86400 truncates to day 0, but the second
    // before 1970 belongs to day -1.
    const Case cases[] = {
        {mondayMidnightUtc, 0, mondayMidnightUtc, mondayMidnightUtc},
        {mondayMidnightUtc - 1, 0, mondayMidnightUtc - day, mondayMidnightUtc - 7 * day},
        {mondayMidnightUtc + 6 * day + day - 1, 0, mondayMidnightUtc + 6 * day, mondayMidnightUtc},
        {mondayMidnightUtc + 7 * day, 0, mondayMidnightUtc + 7 * day, mondayMidnightUtc + 7 * day},
        // UTC+2: Monday 00:00 local is Sunday 22:00 UTC.
        {mondayMidnightUtc - 2 * 3600, 120, mondayMidnightUtc - 2 * 3600, mondayMidnightUtc - 2 * 3600},
        {mondayMidnightUtc - 2 * 3600 - 1, 120, mondayMidnightUtc - day - 2 * 3600,
         mondayMidnightUtc - 7 * day - 2 * 3600},
        // UTC-5: Monday 00:00 UTC is still Sunday 19:00 local.
        {mondayMidnightUtc, -300, mondayMidnightUtc - day + 5 * 3600, mondayMidnightUtc - 7 * day + 5 * 3600},
        // Before 1970: Wednesday 1969-12-31, whose week began on Monday the 29th.
        {-1, 0, -day, -3 * day},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.now << " at " << c.offset);
        EXPECT_EQ(dayStart(c.now, c.offset), c.dayStart);
        EXPECT_EQ(weekStart(c.now, c.offset), c.weekStart);
    }
}

TEST(Calendar, DatesOnTheLocalCalendar) {
    EXPECT_EQ(formatDate(mondayMidnightUtc, 0), "2026-03-09");
    EXPECT_EQ(formatDate(mondayMidnightUtc - 1, 0), "2026-03-08");
    // One minute east moves Sunday 23:59:59 to Monday 00:00:59, so the date changes.
    EXPECT_EQ(formatDate(mondayMidnightUtc - 1, 1), "2026-03-09");
    EXPECT_EQ(formatDate(0, 0), "1970-01-01");
    // 2000 is a leap year although it is a century, because it divides by 400.
    EXPECT_EQ(formatDate(951782400, 0), "2000-02-29");
    EXPECT_EQ(formatDate(1767225599, 0), "2025-12-31");
}

} // namespace
