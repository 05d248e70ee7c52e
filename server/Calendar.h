// Where "today" and "this week" begin on a calendar that stands a fixed offset from UTC.
#pragma once

#include <cstdint>
#include <string>

namespace zserver {

// Seconds since 1970-01-01 UTC of the midnight that begins the day holding `now`.
std::int64_t dayStart(std::int64_t now, int utcOffsetMinutes);
// Seconds since 1970-01-01 UTC of the Monday midnight that begins the week holding `now`.
std::int64_t weekStart(std::int64_t now, int utcOffsetMinutes);
// YYYY-MM-DD of the day holding `time`.
std::string formatDate(std::int64_t time, int utcOffsetMinutes);

} // namespace zserver
