/*
 * Feeds short hand-written groups to the group decoders and compares the raw value, the converted
 * float and, for a malformed field, the columns the fault names. A decoder gets the text that
 * follows the group's identifier and the column where that text starts, and writes into the day
 * state. An out-of-range value is still stored raw while the converted one stays as it was, so
 * several tests plant a known float first to see whether it was overwritten. The
 * supplementary-wind tests go through scanAdditionalData instead, because there the order of the
 * groups in a record decides the result.
 */
#include "decode/extreme_groups.h"

#include <cstring>
#include <string>

#include "day/record_fault.h"
#include "decode/additional_data.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

// Start column for the tests that do not look at fault columns; the last test uses a base of its
// own and checks it.
constexpr int kAnyColumn = 120;
constexpr float kEarlier = 1.5f;  // a value an earlier group of the day left

using Decoder = void (*)(DayState&, const char*, int);

// The depth is the first four characters, in centimetres, and is converted to inches: "0299" gives
// 299 / 2.54 = 117.7165, and "  25" reads as 25 and gives 9.8425. At 300 the raw value is still
// recorded, but the day's depth keeps what an earlier group left.
TEST(SnowDepthGroup, DepthsBelow300CentimetresAreTaken) {
  struct Case { const char* body; int32_t raw; float depth; };
  const Case cases[] = {
      {"02991M0999999M", 299, 117.716537f},
      {"03001M0999999M", 300, kEarlier},
      {"00001M0999999M", 0, 0.0f},
      {"  251M0999999M", 25, 9.84251976f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto day = freshDay();
    day->snowDepth = kEarlier;
    decodeSnowDepthGroup(*day, c.body, kAnyColumn);
    EXPECT_EQ(c.raw, day->record.snowDepthRaw);
    EXPECT_SAME_FLOAT(c.depth, day->snowDepth);
  }
}

// The raw value is tenths of a degree Celsius plus 2732, so "+0100" becomes 2832, and the
// difference is that value minus airTempRaw. For "+0350" this is 3082 - 2832 = 250, the largest
// difference taken, and 35.0 C is stored as 95 F. A maximum needs a difference from 0 to 250, a
// minimum one from -250 to 0. Raw value and difference are recorded even when the temperature is
// refused.
TEST(ExtremeTemperatureGroup, TakenWithin25DegreesOnTheRightSideOfTheAirTemperature) {
  struct Side { int32_t raw; int32_t diff; float temp; };
  // What a side looks like when no group of its kind was decoded: the record's raw fields still
  // hold the missing marker and the day's temperature still holds the planted value.
  constexpr Side kUntouched = {kMissingRaw, kMissingRaw, kEarlier};
  struct Case { const char* what; int32_t airTempRaw; const char* body; Side max; Side min; };
  const Case cases[] = {
      {"maximum equal to the air temperature", 2832, "120M+01001", {2832, 0, 50.0f}, kUntouched},
      {"maximum 25.0 above", 2832, "120M+03501", {3082, 250, 95.0f}, kUntouched},
      {"maximum 25.1 above", 2832, "120M+03511", {3083, 251, kEarlier}, kUntouched},
      {"maximum 0.1 below", 2832, "120M+00991", {2831, -1, kEarlier}, kUntouched},
      {"minimum equal to the air temperature", 2832, "120N+01001", kUntouched, {2832, 0, 50.0f}},
      {"minimum 25.0 below", 2832, "120N-01501", kUntouched, {2582, -250, 4.99999809f}},
      {"minimum 25.1 below", 2832, "120N-01511", kUntouched, {2581, -251, kEarlier}},
      {"minimum 0.1 above", 2832, "120N+01011", kUntouched, {2833, 1, kEarlier}},
      {"another kind reads nothing", 2832, "120O+x0001", kUntouched, kUntouched},
      {"missing maximum, missing air temperature", 12731, "120M+99991", {12731, 0, kEarlier},
       kUntouched},
      {"missing minimum, missing air temperature", 12731, "120N+99991", kUntouched,
       {12731, 0, kEarlier}},
      {"maximum against a missing air temperature", 12731, "120M+01001", {2832, -9899, kEarlier},
       kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    // Has to be set before decoding, since the difference is taken from it. With the missing
    // marker 12731 here, a good "+0100" gives 2832 - 12731 = -9899 and is refused; a missing
    // extreme gives 0, which lies within the limits, yet its temperature must not be taken either.
    day->record.airTempRaw = c.airTempRaw;
    day->maxTemp = day->minTemp = kEarlier;
    decodeExtremeTemperatureGroup(*day, c.body, kAnyColumn);
    EXPECT_EQ(c.max.raw, day->record.extremeMaxTempRaw);
    EXPECT_EQ(c.max.diff, day->record.extremeMaxDiff);
    EXPECT_SAME_FLOAT(c.max.temp, day->maxTemp);
    EXPECT_EQ(c.min.raw, day->record.extremeMinTempRaw);
    EXPECT_EQ(c.min.diff, day->record.extremeMinDiff);
    EXPECT_SAME_FLOAT(c.min.temp, day->minTemp);
  }
}

// Pressure is in tenths of a millibar, and its lower limit falls as the station gets higher: 9000
// at 499 m, but 8999 passes at 500 m; 6499 fails at 2999 m, while 6000 passes at 3000 m. The upper
// limit, 10800, is tried at 3000 m. The pairs on either side of each elevation step pin the row
// boundaries.
TEST(StationPressureGroup, RangeAndElevationRows) {
  struct Case { int32_t elevation; int32_t raw; float mb; };
  const Case cases[] = {
      {3000, 6000, 600.0f},          {3000, 5999, kMissingTemp},   {3000, 10801, kMissingTemp},
      {3000, 10800, 1080.0f},        {9999, 6000, 600.0f},         {2999, 6499, kMissingTemp},
      {2999, 6500, 650.0f},          {1999, 7499, kMissingTemp},   {2000, 7499, 749.900024f},
      {1499, 7999, kMissingTemp},    {1500, 7999, 799.900024f},    {999, 8499, kMissingTemp},
      {1000, 8499, 849.900024f},     {499, 8999, kMissingTemp},    {500, 8999, 899.900024f},
      {499, 9000, 900.0f},           {-10, 10132, 1013.20001f},
  };
  // Each on a day of its own, and all in turn on one day, whose elevation changes from
  // one case to the next or stays.
  auto shared = freshDay();
  for (const Case& c : cases) {
    for (const bool alone : {true, false}) {
      SCOPED_TRACE(std::to_string(c.raw) + " at " + std::to_string(c.elevation) + " m" +
                   (alone ? "" : ", after the case before"));
      auto fresh = freshDay();
      // The shared day carries its state from case to case, so a limit remembered for the previous
      // elevation would show up here but not on a fresh day.
      DayState& day = alone ? *fresh : *shared;
      day.record.elevation = c.elevation;
      // A refused value leaves the old pressure in place, so without this reset the shared day
      // would show the last accepted pressure where the missing marker is expected.
      day.record.stationPressureMb = kMissingTemp;
      // Six filler characters, five pressure digits, one quality digit and the terminating null
      // make exactly 13.
      char body[13];
      std::snprintf(body, sizeof body, "999999%05d1", c.raw);
      decodeStationPressureGroup(day, body, kAnyColumn);
      EXPECT_EQ(c.raw, day.record.stationPressureRaw);
      EXPECT_SAME_FLOAT(c.mb, day.record.stationPressureMb);
    }
  }
}

// The second group, 5999, is below the lowest limit in the table above, 6000. It replaces the raw
// value but not the converted one, so after such a group the two fields describe different groups.
TEST(StationPressureGroup, ValueOutOfRangeLeavesAnEarlierGroupsPressure) {
  auto day = freshDay();
  decodeStationPressureGroup(*day, "999999101321", kAnyColumn);
  decodeStationPressureGroup(*day, "999999059991", kAnyColumn);
  EXPECT_EQ(5999, day->record.stationPressureRaw);
  EXPECT_SAME_FLOAT(1013.20001f, day->record.stationPressureMb);
}

// Raw speeds are tenths of a metre per second and become knots by a factor of 0.19425: 799 gives
// 155.20575. The missing marker 9999 is refused by the same outcome as 800, while 0 is a real
// speed and is stored.
TEST(GustGroup, SpeedsBelow800AreTaken) {
  struct Case { const char* body; int32_t raw; float kt; };
  const Case cases[] = {
      {"07991", 799, 155.20575f}, {"08001", 800, kMissingSpeed},
      {"99999", 9999, kMissingSpeed}, {"00001", 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto day = freshDay();
    decodeGustGroup(*day, c.body, kAnyColumn);
    EXPECT_EQ(c.raw, day->record.gustRaw);
    EXPECT_SAME_FLOAT(c.kt, day->record.gustKt);
  }
}

// A supplementary-wind group: type, an unused two-digit field, speed, quality.
std::string wind(int which, int type, int speed) {
  // The text is 11 characters plus the null, which holds only while `which` and `type` are single
  // digits and `speed` has at most four; snprintf would cut anything longer and drop the quality
  // digit.
  char group[12];
  std::snprintf(group, sizeof group, "OA%d%d01%04d9", which, type, speed);
  return group;
}

std::string gust(int speed) {
  char group[9];
  std::snprintf(group, sizeof group, "OC1%04d9", speed);
  return group;
}

// Scans one record's section made of `groups`.
void scanGroups(DayState& day, const std::string& groups) {
  // The scan expects the section to open with "ADD", and variableLength counts those three
  // characters too. The record only points into this local string, so additionalText must not be
  // read once the function has returned; the tests look at converted values alone.
  const std::string section = "ADD" + groups;
  day.record.additionalText = section.data();
  day.record.variableLength = static_cast<int32_t>(section.size());
  scanAdditionalData(day);
}

// Two things are tracked: the speed stored and the speed the next group must beat. A group refused
// for its type still moves the second: after OA1 at 100 and a refused OA2 at 200, an OA3 at 150
// loses and 19.425 stays, while one at 250 wins with 48.5625. OC1 overwrites the speed to beat,
// even downwards: OA1 at 300, OC1 at 100, then OA2 at 150 stores 29.1375, although OA1 was faster.
// OA2 or OA3 with nothing before it is ignored.
TEST(SupplementaryWindGroups, LaterGroupsMustBeatTheSpeedsBeforeThem) {
  struct Case { const char* what; std::string groups; float supplementary; float gust; };
  const Case cases[] = {
      {"OA1 of type 3", wind(1, 3, 799), 155.20575f, kMissingSpeed},
      {"OA1 of type 6", wind(1, 6, 100), 19.4250011f, kMissingSpeed},
      {"OA1 of type 2", wind(1, 2, 100), kMissingSpeed, kMissingSpeed},
      {"OA1 of type 7", wind(1, 7, 100), kMissingSpeed, kMissingSpeed},
      {"OA1 at 800", wind(1, 4, 800), kMissingSpeed, kMissingSpeed},
      {"OA2 beats an OA1 of another type", wind(1, 2, 100) + wind(2, 4, 150), 29.1375008f,
       kMissingSpeed},
      {"OA2 slower than OA1", wind(1, 4, 200) + wind(2, 4, 150), 38.8500023f, kMissingSpeed},
      {"OA2 alone", wind(2, 4, 150), kMissingSpeed, kMissingSpeed},
      {"OA2 of its own type 2", wind(1, 4, 100) + wind(2, 2, 150), 19.4250011f, kMissingSpeed},
      {"OA2 missing", wind(1, 4, 100) + wind(2, 4, 9999), 19.4250011f, kMissingSpeed},
      {"OA2 at 800", wind(1, 4, 100) + wind(2, 4, 800), 19.4250011f, kMissingSpeed},
      {"OA2 at 799", wind(1, 4, 100) + wind(2, 4, 799), 155.20575f, kMissingSpeed},
      {"OA2 after an OA1 at 800", wind(1, 4, 800) + wind(2, 4, 900), kMissingSpeed,
       kMissingSpeed},
      {"OA3 without OA2", wind(1, 4, 100) + wind(3, 4, 150), 29.1375008f, kMissingSpeed},
      {"OA3 slower than a refused OA2", wind(1, 4, 100) + wind(2, 2, 200) + wind(3, 4, 150),
       19.4250011f, kMissingSpeed},
      {"OA3 faster than a refused OA2", wind(1, 4, 100) + wind(2, 2, 200) + wind(3, 4, 250),
       48.5625f, kMissingSpeed},
      {"OA3 missing", wind(1, 4, 100) + wind(3, 4, 9999), 19.4250011f, kMissingSpeed},
      {"OA3 alone", wind(3, 4, 150), kMissingSpeed, kMissingSpeed},
      {"OC1 sets the speed OA2 must beat", gust(100) + wind(2, 4, 150), 29.1375008f,
       19.4250011f},
      {"OC1 after OA1 lowers that speed", wind(1, 4, 300) + gust(100) + wind(2, 4, 150),
       29.1375008f, 19.4250011f},
      {"OA1 after OC1 raises it", gust(100) + wind(1, 2, 300) + wind(2, 4, 150), kMissingSpeed,
       19.4250011f},
      {"a missing OC1 bars OA2", gust(9999) + wind(2, 4, 150), kMissingSpeed, kMissingSpeed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    scanGroups(*day, c.groups);
    EXPECT_SAME_FLOAT(c.supplementary, day->record.supplementaryWindKt);
    EXPECT_SAME_FLOAT(c.gust, day->record.gustKt);
  }
}

// The first record's OA2 is refused for its type but leaves 500 as the speed to beat. Were that to
// survive into the second record, its OA3 at 150 would lose and the result would stay at OA1's
// 19.425 instead of 29.1375.
TEST(SupplementaryWindGroups, AnOA2SpeedLivesForItsOwnRecordOnly) {
  auto day = freshDay();
  scanGroups(*day, wind(1, 4, 100) + wind(2, 2, 500));
  resetRecordValues(*day);
  scanGroups(*day, wind(1, 4, 100) + wind(3, 4, 150));
  EXPECT_SAME_FLOAT(29.1375008f, day->record.supplementaryWindKt);
}

// An 'x' stands in the columns a decoder must not read, and in the malformed cases one also stands
// inside a field. The fault must span the whole field, not just the bad character: the pressure
// occupies offsets 6 to 10 of the body, hence columns 206 to 210. A first column of 0 means that
// no fault is expected.
TEST(GroupDecoders, ReadOnlyTheirOwnColumnsAndNameAMalformedOne) {
  constexpr int kBodyColumn = 200;
  struct Case { const char* what; Decoder decode; const char* body; int first; int last; };
  const Case cases[] = {
      {"snow depth", decodeSnowDepthGroup, "0025xxxxxxxxxx", 0, 0},
      {"snow depth malformed", decodeSnowDepthGroup, "00x5xxxxxxxxxx", 200, 203},
      {"extreme temperature", decodeExtremeTemperatureGroup, "xxxM+0100x", 0, 0},
      {"extreme temperature malformed", decodeExtremeTemperatureGroup, "xxxN+01x0x", 204, 208},
      {"station pressure", decodeStationPressureGroup, "xxxxxx09870x", 0, 0},
      {"station pressure malformed", decodeStationPressureGroup, "xxxxxx0987xx", 206, 210},
      {"wind", decodeSupplementaryWindGroup1, "4010200x", 0, 0},
      {"wind type malformed", decodeSupplementaryWindGroup2, "x010200x", 200, 200},
      {"wind unused field malformed", decodeSupplementaryWindGroup3, "4x10200x", 201, 202},
      {"wind speed malformed", decodeSupplementaryWindGroup1, "40102x0x", 203, 206},
      {"gust", decodeGustGroup, "0150x", 0, 0},
      {"gust malformed", decodeGustGroup, "01x0x", 200, 203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->record.airTempRaw = 2832;
    try {
      c.decode(*day, c.body, kBodyColumn);
      // Reached only when nothing was thrown, so it fails for a case that expected a fault; an
      // unexpected fault fails below instead, where its column is compared with 0.
      EXPECT_EQ(0, c.first) << "no fault";
    } catch (const RecordFault& fault) {
      EXPECT_EQ(c.first, fault.firstColumn);
      EXPECT_EQ(c.last, fault.lastColumn);
      EXPECT_NE(std::string::npos, fault.what.find("'x'"));
    }
  }
}

}  // namespace
}  // namespace tervale
