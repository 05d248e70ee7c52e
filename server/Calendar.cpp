/*
 * Turns UTC seconds into whole local days, by floor division so that times before 1970 work too,
 * and turns those days back into UTC midnights or into a date.
 */
#include "Calendar.h"

#include <cstdio>

namespace zserver {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Plain division rounds toward zero: -1 / 86400 gives 0, while second -1 belongs to day -1.
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 on the local calendar.
std::int64_t localDay(std::int64_t time, int utcOffsetMinutes) {
    return floorDiv(time + std::int64_t{utcOffsetMinutes} * 60, secondsPerDay);
}

std::int64_t dayToUtc(std::int64_t day, int utcOffsetMinutes) {
    return day * secondsPerDay - std::int64_t{utcOffsetMinutes} * 60;
}

} // namespace

std::int64_t dayStart(std::int64_t now, int utcOffsetMinutes) {
    return dayToUtc(localDay(now, utcOffsetMinutes), utcOffsetMinutes);
}

std::int64_t weekStart(std::int64_t now, int utcOffsetMinutes) {
    // Day 0 gives 3, so its week began on day -3; the second % 7 keeps earlier days from going
    // negative.
    std::int64_t day = localDay(now, utcOffsetMinutes);
    // 1970-01-01 was a Thursday, three days after a Monday.
    std::int64_t sinceMonday = ((day + 3) % 7 + 7) % 7;
    return dayToUtc(day - sinceMonday, utcOffsetMinutes);
}

std::string formatDate(std::int64_t time, int utcOffsetMinutes) {
    // Civil date from a day count (proleptic Gregorian calendar).
    std::int64_t z = localDay(time, utcOffsetMinutes) + 719468;
    // Years are counted from March here, so a leap day falls at a year's end. Day 0 gives era 4,
    // yoe 369, doy 306 and mp 10, hence 1970-01-01.
    std::int64_t era = floorDiv(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d));
    return text;
}

} // namespace zserver
