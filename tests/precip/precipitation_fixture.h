// precip/precipitation_fixture.h: builders shared by the precipitation tests: group
// texts, whole station-days of hourly lines, and a group filed straight into a day.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "precip/precipitation_slots.h"
#include "support/day_fixture.h"

namespace tervale::testing {

inline constexpr float kEmpty = kMissingPrecip;
inline constexpr float kTrace = 0.0001f;

/// The amount in inches of a depth in tenths of a millimetre.
inline float depthInches(int depth) { return static_cast<float>(depth) / 254.0f; }

/// A liquid-precipitation group: identifier AA<n>, period, depth, condition.
inline std::string precipitationGroup(int n, const char* period, int depth, int condition = 1) {
  char text[16];
  std::snprintf(text, sizeof text, "AA%d%.2s%04d%d1", n, period, depth, condition);
  return text;
}

/// One group as placePrecipitationGroup receives it.
struct Group {
  const char* period;
  int hour;
  int depth;
  int condition = 1;
};

/// The reporting practice of the record carrying a group.
struct Practice {
  int group = 0;
  int precipPracticeFlag = 0;
  int periodNinetyNineAsTwelveHour = 0;
};

/// Files the groups one after another, as the groups of a day's records are filed.
inline void fileGroups(DayPrecipitation& precip, const std::vector<Group>& groups, Practice practice = {}) {
  for (const Group& g : groups) {
    precip.precipDepthRaw = g.depth;
    placePrecipitationGroup({{g.period[0], g.period[1]}, g.condition, g.hour, practice.group,
                             practice.precipPracticeFlag, practice.periodNinetyNineAsTwelveHour},
                            precip);
  }
}

/// A record at `hour` with `additional` data, as part of one station-day.
struct HourGroups {
  int hour;
  std::string additional;
};

/// The lines of one station-day: records without groups at hours 1 to `plainHours`
/// (so that many temperatures are counted), then one record per entry of `withGroups`.
/// Station 401000 belongs to no reporting-practice group.
inline std::string stationDay(int dayOfMonth, const std::vector<HourGroups>& withGroups,
                              int plainHours = 4, int station = 401000) {
  Record r;
  r.station = station;
  r.day = dayOfMonth;
  std::vector<int> hours;
  for (int hour = 1; hour <= plainHours; ++hour) hours.push_back(hour);
  std::string text = stationDayLines(r, hours);
  for (const HourGroups& g : withGroups) {
    r.hour = g.hour;
    r.additional = g.additional;
    text += hourlyLine(r) + "\n";
  }
  return text;
}

}  // namespace tervale::testing
