#include "day/reporting_practice.h"

#include <cstddef>
#include <limits>

namespace tervale {

namespace {

constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

// An inclusive range of station numbers or years.
struct Range {
  int32_t low;
  int32_t high;
  constexpr bool holds(int32_t value) const { return (low <= value) & (value <= high); }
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
    const bool inBits = (hour >= 0) & (hour <= 24) & (((bits >> (hour & 31)) & 1u) != 0);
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
  int32_t ReportingPractice::*field;
  int32_t value;
};

constexpr auto kGroup = &ReportingPractice::practiceGroup;
constexpr auto kHourKind = &ReportingPractice::synopticHourKind;
constexpr auto kPrecipFlag = &ReportingPractice::precipPracticeFlag;
constexpr auto kNinetyNine = &ReportingPractice::periodNinetyNineAsTwelveHour;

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

bool matches(int32_t wanted, int32_t actual) { return (wanted == kAny) | (wanted == actual); }

// The rules, applied in order to a record of `station` and `year` at the rounded `hour`.
// Each rule is weighed whole and its value taken by a selection, without branches.
ReportingPractice practiceOf(int32_t station, int32_t year, int32_t hour) {
  ReportingPractice practice;
  for (const PracticeRule& rule : kPracticeRules) {
    const int applies = int{rule.stations.holds(station)} & int{rule.years.holds(year)} &
                        int{rule.hours.holds(hour)} & int{matches(rule.group, practice.practiceGroup)} &
                        int{matches(rule.hourKind, practice.synopticHourKind)};
    practice.*rule.field = applies ? rule.value : practice.*rule.field;
  }
  return practice;
}

// The rounded hours 0-24 sorted into classes: two hours are of one class when every
// rule's hour set holds both or neither, so that the rules give them the same practice
// for every station and year. Derived from the rules themselves.
constexpr int32_t kHours = 25;
struct HourClasses {
  uint8_t ofHour[kHours] = {};
  int32_t firstHour[kHours] = {};  // an hour of each class
  uint32_t hours[kHours] = {};     // bit h: hour h is of the class
  int32_t count = 0;
};

constexpr HourClasses sortHoursIntoClasses() {
  HourClasses classes;
  uint32_t heldBy[kHours] = {};  // bit r: rule r's hour set holds the hour
  for (int32_t hour = 0; hour < kHours; ++hour) {
    for (std::size_t r = 0; r < std::size(kPracticeRules); ++r) {
      if (kPracticeRules[r].hours.holds(hour)) heldBy[hour] |= 1u << r;
    }
    int32_t c = 0;
    while (c < classes.count && heldBy[classes.firstHour[c]] != heldBy[hour]) ++c;
    if (c == classes.count) classes.firstHour[classes.count++] = hour;
    classes.ofHour[hour] = static_cast<uint8_t>(c);
    classes.hours[c] |= 1u << hour;
  }
  return classes;
}

static_assert(std::size(kPracticeRules) <= 32, "one bit per rule");
constexpr HourClasses kHourClasses = sortHoursIntoClasses();

}  // namespace

bool isPracticeGroupOneStation(int32_t station) {
  for (const Range& range : kGroupOneStations) {
    if (range.holds(station)) return true;
  }
  return false;
}

bool isPracticeGroupFiveStation(int32_t station) { return kGroupFiveStations.holds(station); }

namespace {

// The practice of a record at an hour the memo does not hold: the rules run for the
// class of the hour, which fills every hour of the class. An hour outside 0-24 is not
// kept. Out of line, so that the look-up in the memo stays small where it is used.
[[gnu::noinline]] ReportingPractice learnPractice(ReportingPracticeMemo& memo, int32_t station, int32_t year,
                                                 int32_t hour) {
  if (hour < 0 || hour >= kHours) return practiceOf(station, year, hour);
  const int32_t hourClass = kHourClasses.ofHour[hour];
  const uint32_t hours = kHourClasses.hours[hourClass];
  const ReportingPractice learnt = practiceOf(station, year, kHourClasses.firstHour[hourClass]);
  for (int32_t h = 0; h < kHours; ++h) {
    if ((hours >> h & 1u) != 0) memo.byHour[h] = learnt;
  }
  memo.knownHours |= hours;
  return learnt;
}

}  // namespace

void classifyReportingPractice(DayState& day) {
  ReportingPracticeMemo& memo = day.practiceMemo;
  if (memo.station != day.record.stationNumber || memo.year != day.record.obsYear) {
    memo.station = day.record.stationNumber;
    memo.year = day.record.obsYear;
    memo.knownHours = 0;
  }
  const int32_t hour = day.record.obsHour;
  ReportingPractice& practice = day.record;
  if (hour >= 0 && hour < kHours && (memo.knownHours >> hour & 1u) != 0) {
    practice = memo.byHour[hour];
  } else {
    practice = learnPractice(memo, day.record.stationNumber, day.record.obsYear, hour);
  }
}

}  // namespace tervale
