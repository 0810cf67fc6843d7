// precip/precipitation_slots.h: files every liquid-precipitation group of a day into
// the six-hour, twelve-hour and twenty-four-hour period slots of DayPrecipitation, in
// the order the groups stand in the records. Keeps no totals: summarizeDay forms the
// day total from the slots, and the day reset empties them. Called by
// decodePrecipitationGroup, for the AA1-AA4 groups of the current record.
#pragma once

#include <cstdint>

#include "day/day_state.h"

namespace tervale {

/// One liquid-precipitation group, with the fields of its record that decide where
/// its amount goes. The depth travels in DayPrecipitation::precipDepthRaw.
struct PrecipitationGroup {
  char period[2];  // as read; only "06", "12", "99" and "24" have an effect
  int32_t condition;  // 2 marks a trace
  int32_t obsHour;    // rounded hour of the record, 0-24
  int32_t practiceGroup;
  int32_t precipPracticeFlag;            // 1: six-hour groups of the record are ignored
  int32_t periodNinetyNineAsTwelveHour;  // 1: a period-"99" group may count as twelve hours
};

/// Files the group whose depth is in `precip.precipDepthRaw` into the slots of `precip`,
/// and keeps its hours, depths and counts. Reads and writes nothing else.
void placePrecipitationGroup(const PrecipitationGroup& group, DayPrecipitation& precip);

}  // namespace tervale
