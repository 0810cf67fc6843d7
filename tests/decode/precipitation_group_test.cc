/*
 * Feeds single group bodies to decodePrecipitationGroup on a fresh day and compares the two
 * six-hour slots and the raw depth left on it. The record's hour has to be set before the call,
 * since it picks the slot: the 06 bodies fill slot 1 at hour 3 and slot 2 at hour 8. A malformed
 * field must instead leave as a RecordFault that carries its line columns.
 */
#include "decode/precipitation_group.h"

#include <gtest/gtest.h>

#include "day/record_fault.h"
#include "precip/precipitation_fixture.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::depthInches;
using testing::kEmpty;
using testing::kTrace;

TEST(PrecipitationGroupDecoder, ReadsPeriodDepthAndConditionFromTheBody) {
  struct Case { const char* what; const char* body; int hour; float slot1, slot2; int depthRaw; };
  const Case cases[] = {
      {"a measured amount", "06002011", 3, depthInches(20), kEmpty, 20},
      {"a trace after its depth", "06000021", 8, 0.0f, kTrace, 0},
      {"a depth of blanks reads 0", "06    11", 3, 0.0f, kEmpty, 0},
      {"a signed depth", "06-00111", 3, kEmpty, kEmpty, -1},
      {"a period other than the four is read and ignored", "07002021", 3, kEmpty, kEmpty, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = testing::freshDay();
    day->record.obsHour = c.hour;
    decodePrecipitationGroup(*day, c.body, 200);
    EXPECT_SAME_FLOAT(c.slot1, day->precip.precipSixHour1);
    EXPECT_SAME_FLOAT(c.slot2, day->precip.precipSixHour2);
    EXPECT_EQ(c.depthRaw, day->precip.precipDepthRaw);
  }
}

TEST(PrecipitationGroupDecoder, MalformedFieldNamesItsColumns) {
  struct Case { const char* body; int first, last; };
  // With the body starting at column 200, the period takes 200-201, the depth 202-205 and the
  // condition 206.
  const Case cases[] = {{"0600x011", 202, 205}, {"060020x1", 206, 206}, {"12+-1021", 202, 205}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto day = testing::freshDay();
    try {
      decodePrecipitationGroup(*day, c.body, 200);
      // ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << "no fault";
    } catch (const RecordFault& fault) {
      EXPECT_EQ(c.first, fault.firstColumn);
      EXPECT_EQ(c.last, fault.lastColumn);
    }
  }
}

}  // namespace
}  // namespace tervale
