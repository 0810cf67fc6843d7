#include "day/reporting_practice.h"

#include <limits>

namespace tervale {

namespace {

constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

// An inclusive range of station numbers or years.
struct Range {
  int32_t low;
  int32_t high;
  constexpr bool holds(int32_t value) const { return low <= value && value <= high; }
};

constexpr Range kAnyStation{kLowest, kHighest};
constexpr Range kAnyYear{kLowest, kHighest};
constexpr Range yearsFrom(int32_t year) { return {year, kHighest}; }
constexpr Range yearsUpTo(int32_t year) { return {kLowest, year}; }

// Station ranges whose practice does not depend on year or hour.
constexpr Range kGroupOneStations[] = {{690000, 789999}, {910000, 912999}, {994000, 994999}};
constexpr Range kGroupFiveStations{890000, 899999};
// Stations whose synoptic-hour records (hours 6 and 18) form a group of their own.
constexpr Range kGroupSevenStations{10000, 179999};

// A set of rounded hours 0-24 as bits. With `complement` it holds every hour not in the
// bits, also an hour outside 0-24.
struct HourSet {
  uint32_t bits;
  bool complement;
  constexpr bool holds(int32_t hour) const {
    const bool inBits = hour >= 0 && hour <= 24 && ((bits >> hour) & 1u) != 0;
    return inBits != complement;
  }
};

template <typename... Hours>
constexpr HourSet hoursIn(Hours... hours) {
  return {((1u << hours) | ...), false};
}
template <typename... Hours>
constexpr HourSet hoursNotIn(Hours... hours) {
  return {((1u << hours) | ...), true};
}
constexpr HourSet kAnyHour{0u, true};

constexpr int32_t kAny = -1;  // no condition on a field an earlier rule set

// One rule: when the record's station, year and hour fall in the ranges and the fields
// set so far hold the values asked for, `field` becomes `value`.
struct PracticeRule {
  Range stations;
  Range years;
  HourSet hours;
  int32_t group;     // practiceGroup asked for, or kAny
  int32_t hourKind;  // synopticHourKind asked for, or kAny
  int32_t DayState::*field;
  int32_t value;
};

constexpr auto kGroup = &DayState::practiceGroup;
constexpr auto kHourKind = &DayState::synopticHourKind;
constexpr auto kPrecipFlag = &DayState::precipPracticeFlag;
constexpr auto kNinetyNine = &DayState::periodNinetyNineAsTwelveHour;

// Applied in this order; a rule sees what the rules before it set.
constexpr PracticeRule kPracticeRules[] = {
    // stations             years             hours                      group kind  sets
    {kGroupOneStations[0], kAnyYear,        kAnyHour,                  kAny, kAny, kGroup, 1},
    {kGroupOneStations[1], kAnyYear,        kAnyHour,                  kAny, kAny, kGroup, 1},
    {kGroupOneStations[2], kAnyYear,        kAnyHour,                  kAny, kAny, kGroup, 1},
    {{200000, 389999},     kAnyYear,        kAnyHour,                  kAny, kAny, kGroup, 2},
    {{960000, 962999},     yearsFrom(1982), kAnyHour,                  kAny, kAny, kGroup, 3},
    {{965000, 979999},     yearsFrom(1982), kAnyHour,                  kAny, kAny, kGroup, 3},
    {{470000, 479999},     kAnyYear,        kAnyHour,                  kAny, kAny, kGroup, 4},
    {kGroupFiveStations,   kAnyYear,        kAnyHour,                  kAny, kAny, kGroup, 5},
    {kAnyStation,          kAnyYear,        hoursNotIn(0, 6, 12, 18, 24), kAny, kAny, kHourKind, 1},
    {kAnyStation,          kAnyYear,        kAnyHour,                  1,    1,    kPrecipFlag, 1},
    {kAnyStation,          yearsFrom(1973), kAnyHour,                  4,    kAny, kPrecipFlag, 1},
    {kAnyStation,          kAnyYear,        hoursIn(0, 6, 12, 18),     kAny, kAny, kHourKind, 2},
    {kAnyStation,          yearsUpTo(1999), kAnyHour,                  2,    2,    kNinetyNine, 1},
    {kAnyStation,          yearsUpTo(1999), kAnyHour,                  4,    2,    kNinetyNine, 1},
    {kGroupSevenStations,  kAnyYear,        hoursIn(6),                kAny, kAny, kGroup, 7},
    {kGroupSevenStations,  kAnyYear,        hoursIn(18),               kAny, kAny, kGroup, 7},
    {kAnyStation,          yearsUpTo(1999), kAnyHour,                  7,    kAny, kNinetyNine, 1},
};

bool matches(int32_t wanted, int32_t actual) { return wanted == kAny || wanted == actual; }

bool applies(const PracticeRule& rule, const DayState& day) {
  return rule.stations.holds(day.stationNumber) && rule.years.holds(day.obsYear) &&
         rule.hours.holds(day.obsHour) && matches(rule.group, day.practiceGroup) &&
         matches(rule.hourKind, day.synopticHourKind);
}

}  // namespace

bool isPracticeGroupOneStation(int32_t station) {
  for (const Range& range : kGroupOneStations) {
    if (range.holds(station)) return true;
  }
  return false;
}

bool isPracticeGroupFiveStation(int32_t station) { return kGroupFiveStations.holds(station); }

namespace {

void applyPracticeRules(DayState& day) {
  day.practiceGroup = 0;
  day.synopticHourKind = 0;
  day.precipPracticeFlag = 0;
  day.periodNinetyNineAsTwelveHour = 0;
  for (const PracticeRule& rule : kPracticeRules) {
    if (applies(rule, day)) day.*rule.field = rule.value;
  }
}

const ReportingPracticeMemo::Fields* cachedPractice(DayState& day) {
  ReportingPracticeMemo& cache = day.practiceMemo;
  const int32_t hour = day.obsHour;
  if (hour < 0 || hour > 24) return nullptr;
  if (cache.station != day.stationNumber || cache.year != day.obsYear) {
    cache.station = day.stationNumber;
    cache.year = day.obsYear;
    cache.knownHours = 0;
  }
  ReportingPracticeMemo::Fields& fields = cache.byHour[hour];
  if ((cache.knownHours >> hour & 1u) == 0) {
    applyPracticeRules(day);
    fields = {day.practiceGroup, day.synopticHourKind, day.precipPracticeFlag,
              day.periodNinetyNineAsTwelveHour};
    cache.knownHours |= 1u << hour;
  }
  return &fields;
}

}  // namespace

void classifyReportingPractice(DayState& day) {
  const ReportingPracticeMemo::Fields* fields = cachedPractice(day);
  if (fields == nullptr) return applyPracticeRules(day);
  day.practiceGroup = fields->group;
  day.synopticHourKind = fields->hourKind;
  day.precipPracticeFlag = fields->precipFlag;
  day.periodNinetyNineAsTwelveHour = fields->ninetyNine;
}

}  // namespace tervale
