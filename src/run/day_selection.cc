/*
 * Turns an ISO date into the yyyymmdd number that day selection compares, and files stations under
 * the packed key that holds() looks up.
 */
#include "run/day_selection.h"

namespace tervale {

namespace {

// The digits of `text` as a number; none unless every character is a digit.
std::optional<int32_t> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Nothing checks for overflow here: the callers pass at most four digits, which int32_t holds
    // easily.
    value = value * 10 + (c - '0');
  }
  return value;
}

bool isLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<int32_t> parseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::optional<int32_t> year = digits(text.substr(0, 4));
  const std::optional<int32_t> month = digits(text.substr(5, 2));
  const std::optional<int32_t> day = digits(text.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
  constexpr int32_t kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // For 1900-02-29 the year divides by 100 but not by 400, so days stays 28 and the date is
  // refused.
  const int32_t days = kDaysIn[*month - 1] + (*month == 2 && isLeapYear(*year) ? 1 : 0);
  if (*day > days) return std::nullopt;
  return *year * 10000 + *month * 100 + *day;
}

void DaySelection::addStation(StationIdentity id) {
  // From here holds() refuses stations not in the set; adding one twice changes nothing.
  someStations_ = true;
  stations_.insert(key(id));
}

}  // namespace tervale
