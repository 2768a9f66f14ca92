/*
 * Converts instants into the day and week keys of the standings, and keys into labels. A day key
 * counts local calendar days from 1970-01-01, and a week key is the day key of its Monday. Local
 * time comes from the process-wide TZ setting, so installTimeZone has to succeed before dayKey or
 * weekKey can follow the configured zone.
 */
#include "clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace scoreserver {

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 shifts the origin from 0000-03-01 to 1970-01-01. For
  // 2000-03-01: 5 * 146097 + 0 - 719468 = 11017.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days; without them the last day of an era, 146096, would give
  // year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Rounds down where plain division rounds toward zero: -1 ms belongs to second -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string installTimeZone(const std::string& name) {
  if (name.empty()) return "time zone is empty";
  if (name != "UTC") {
    // The name is appended to the zone directory, so it must not lead out of it.
    if (name[0] == '/' || name.find("..") != std::string::npos)
      return "time zone must be a zone name such as Europe/Berlin";
    const char* dir = std::getenv("TZDIR");
    std::string path = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name;
    struct stat st {};
    // Checked here because the C library can quietly fall back to UTC for an unknown zone. A
    // directory such as "Europe" is refused too.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "unknown time zone: " + name;
  }
  setenv("TZ", name == "UTC" ? "UTC0" : name.c_str(), 1);
  // localtime_r need not reread TZ by itself.
  tzset();
  return {};
}

int64_t nowMs(int64_t offsetSeconds) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + offsetSeconds * 1000;
}

int64_t dayKey(int64_t atMs) {
  time_t t = static_cast<time_t>(floorDiv(atMs, 1000));
  struct tm local {};
  localtime_r(&t, &local);
  // Built from the local date, so days of 23 or 25 hours still advance the key by one.
  return daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                       static_cast<unsigned>(local.tm_mday));
}

int64_t weekKey(int64_t atMs) {
  int64_t day = dayKey(atMs);
  // 1970-01-01 was a Thursday: (day + 3) mod 7 counts days since Monday.
  int64_t sinceMonday = ((day + 3) % 7 + 7) % 7;
  // Day 0, a Thursday, gives 0 - 3 = -3, the Monday 1969-12-29.
  return day - sinceMonday;
}

std::string dayLabel(int64_t day) {
  int64_t y;
  unsigned m, d;
  civilFromDays(day, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

std::string weekLabel(int64_t monday) {
  // The ISO year of a week is the year of its Thursday; week 1 holds the year's first Thursday.
  int64_t thursday = monday + 3;
  int64_t y;
  unsigned m, d;
  civilFromDays(thursday, y, m, d);
  // Expects a Monday, as weekKey gives: -3 has Thursday 0, hence 1970-W01.
  int64_t week = (thursday - daysFromCivil(y, 1, 1)) / 7 + 1;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-W%02lld", static_cast<long long>(y), static_cast<long long>(week));
  return buf;
}

}  // namespace scoreserver
