/*
 * Parses a group's depth and condition as integers, then hands them on with the period's two raw
 * characters.
 */
#include "decode/precipitation_group.h"

#include <cstdint>

#include "decode/integer_field.h"
#include "precip/precipitation_slots.h"

namespace tervale {

void decodePrecipitationGroup(DayState& day, const char* body, int bodyColumn) {
  day.precip.precipDepthRaw = readIntegerField(body + 2, 4, bodyColumn + 2);
  const int32_t condition = readIntegerField(body + 6, 1, bodyColumn + 6);
  // decodeControlSection rounds obsHour up from minute 30, so 23:45 arrives as 24.
  const PrecipitationGroup group{{body[0], body[1]},      condition,
                                 day.record.obsHour,             day.record.practiceGroup,
                                 day.record.precipPracticeFlag,  day.record.periodNinetyNineAsTwelveHour};
  // The group holds no depth; precipDepthRaw carries it, so it is stored first.
  placePrecipitationGroup(group, day.precip);
}

}  // namespace tervale
