// Calendar windows of the score lists: the day and the ISO week of an instant in the server's time
// zone. The zone is set once for the whole process (TZ) before any thread starts; the C library's
// local-time conversion then does daylight saving and history correctly.
#pragma once

#include <cstdint>
#include <string>

namespace scoreserver {

// Which list: every submission, the current calendar day, or the current ISO week (Monday first).
enum class Window { AllTime = 0, Day = 1, Week = 2 };

// Checks and installs a time zone name ("UTC" or a zoneinfo name such as "Europe/Berlin").
// Gives an error text, or empty on success.
std::string installTimeZone(const std::string& name);

// Milliseconds since the Unix epoch, shifted by the configured clock offset (seconds).
int64_t nowMs(int64_t offsetSeconds);

// The local calendar day of an instant, as days since 1970-01-01.
int64_t dayKey(int64_t atMs);

// The ISO week of an instant, as the day key of its Monday.
int64_t weekKey(int64_t atMs);

// "2025-06-01" for a day key.
std::string dayLabel(int64_t day);

// "2025-W22" for a week key (ISO week-numbering year and week).
std::string weekLabel(int64_t monday);

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);

}  // namespace scoreserver
