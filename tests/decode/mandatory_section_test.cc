#include "decode/mandatory_section.h"

#include <string>

#include "day/record_fault.h"
#include "decode/integer_field.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;

// A mandatory section of blanks, shown to the day state as its current record's.
struct Section {
  explicit Section(DayState& day) {
    std::memset(text, ' ', sizeof text);
    day.record.mandatoryText = text;
  }
  // Writes a raw field: `position` is 1-based within the section.
  void setField(int position, const char* field) { std::memcpy(text + position - 1, field, std::strlen(field)); }
  char text[45];
};

struct Observed {
  float windSpeedKt, visibilityMi, tempF, dewPointF, seaLevelPressureMb;
};

Observed decode(const char* wind, const char* visibility, const char* temp, const char* dew,
                const char* pressure) {
  auto day = freshDay();
  Section section(*day);
  section.setField(6, wind);
  section.setField(19, visibility);
  section.setField(28, temp);
  section.setField(34, dew);
  section.setField(40, pressure);
  decodeMandatorySection(*day);
  return {day->record.windSpeedKt, day->record.visibilityMi, day->record.tempF, day->record.dewPointF, day->record.seaLevelPressureMb};
}

TEST(MandatorySection, ConvertsWithinRangesAndLeavesMissingOutside) {
  struct Case { const char* what; const char* wind; const char* vis; const char* temp; const char* dew;
                const char* slp; Observed expected; };
  const Case cases[] = {
      {"upper edges", "0499", "160000", "+0568", "+0368", "10800",
       {499.0f * 0.19425f, 160000.0f * 0.0006214f, 568.0f * 0.18f + 32.0f, 368.0f * 0.18f + 32.0f, 1080.0f}},
      {"lower edges", "0000", "000000", "-0882", "-0932", "09000",
       {0.0f, 0.0f, -882.0f * 0.18f + 32.0f, -932.0f * 0.18f + 32.0f, 9000.0f * 0.1f}},
      {"just outside", "0500", "160001", "+0569", "+0369", "10801",
       {kMissingSpeed, kMissingSpeed, kMissingTemp, kMissingTemp, kMissingTemp}},
      {"below the lower edges", "9999", "999999", "-0883", "-0933", "08999",
       {kMissingSpeed, kMissingSpeed, kMissingTemp, kMissingTemp, kMissingTemp}},
      {"missing markers", "9999", "999999", "+9999", "+9999", "99999",
       {kMissingSpeed, kMissingSpeed, kMissingTemp, kMissingTemp, kMissingTemp}},
      {"blank fields read as zero", "    ", "      ", "     ", "     ", "10132",
       {0.0f, 0.0f, 32.0f, 32.0f, 10132.0f * 0.1f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Observed got = decode(c.wind, c.vis, c.temp, c.dew, c.slp);
    EXPECT_SAME_FLOAT(c.expected.windSpeedKt, got.windSpeedKt);
    EXPECT_SAME_FLOAT(c.expected.visibilityMi, got.visibilityMi);
    EXPECT_SAME_FLOAT(c.expected.tempF, got.tempF);
    EXPECT_SAME_FLOAT(c.expected.dewPointF, got.dewPointF);
    EXPECT_SAME_FLOAT(c.expected.seaLevelPressureMb, got.seaLevelPressureMb);
  }
}

TEST(MandatorySection, KnownValues) {
  // Each value is the single-precision product (and sum) rounded once per operation:
  // 499 * 0.19425f, 16093 * 0.0006214f, -882 * 0.18f + 32, 0 * 0.18f + 32, 10132 * 0.1f.
  const Observed got = decode("0499", "016093", "-0882", "+0000", "10132");
  EXPECT_SAME_FLOAT(96.930748f, got.windSpeedKt);
  EXPECT_SAME_FLOAT(10.000191f, got.visibilityMi);
  EXPECT_SAME_FLOAT(-126.76001f, got.tempF);  // one step from the float nearest to -126.76
  EXPECT_SAME_FLOAT(32.0f, got.dewPointF);
  EXPECT_SAME_FLOAT(1013.2f, got.seaLevelPressureMb);
}

TEST(MandatorySection, TemperaturesKeepTheOffsetAsRaw) {
  auto day = freshDay();
  Section section(*day);
  section.setField(28, "+9999");
  section.setField(34, "-0100");
  decodeMandatorySection(*day);
  EXPECT_EQ(9999 + kRawTempOffset, day->record.airTempRaw);
  EXPECT_EQ(-100 + kRawTempOffset, day->record.dewPointRaw);
}

}  // namespace
}  // namespace tervale

namespace tervale {
namespace {

// The section read field by field by the general rules: the raw values, or the fault of
// the first field that is malformed.
struct RawFields {
  int32_t wind = 0, visibility = 0, air = 0, dew = 0, pressure = 0;
  std::string fault;  // "columns: what" of the first malformed field; empty when none
  bool operator==(const RawFields&) const = default;
};

RawFields readByRule(const char* text) {
  RawFields raw;
  try {
    readIntegerFieldByRule(text + 0, 3, 61);
    raw.wind = readIntegerFieldByRule(text + 5, 4, 66);
    readIntegerFieldByRule(text + 10, 5, 71);
    raw.visibility = readIntegerFieldByRule(text + 18, 6, 79);
    raw.air = readIntegerFieldByRule(text + 27, 5, 88) + kRawTempOffset;
    raw.dew = readIntegerFieldByRule(text + 33, 5, 94) + kRawTempOffset;
    raw.pressure = readIntegerFieldByRule(text + 39, 5, 100);
  } catch (const RecordFault& fault) {
    raw = {};
    raw.fault = std::to_string(fault.firstColumn) + "-" + std::to_string(fault.lastColumn) + ": " + fault.what;
  }
  return raw;
}

RawFields decodeSection(const char* text) {
  auto day = freshDay();
  day->record.mandatoryText = text;
  RawFields raw;
  try {
    decodeMandatorySection(*day);
    raw = {day->record.windSpeedRaw, day->record.visibilityRaw, day->record.airTempRaw, day->record.dewPointRaw, day->record.seaLevelPressureRaw, ""};
  } catch (const RecordFault& fault) {
    raw.fault = std::to_string(fault.firstColumn) + "-" + std::to_string(fault.lastColumn) + ": " + fault.what;
  }
  return raw;
}

TEST(MandatorySection, EverySectionReadsAsItsFieldsReadOneByOne) {
  // Plain sections, and sections with one to three characters of their fields changed
  // to blanks, signs, digits or stray bytes: the section at once and field by field agree
  // on every value and on the first fault.
  const std::string plain = "2701N00501220001CN0160931N9+01001-00051101321";
  ASSERT_EQ(45u, plain.size());
  const int fieldPositions[] = {0,  1,  2,  5,  6,  7,  8,  10, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23,
                                27, 28, 29, 30, 31, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43};
  const char replacements[] = {' ', '+', '-', '0', '5', '9', 'x', '\0', '/', ':', '\x80'};
  uint32_t state = 2024;
  auto next = [&state](uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text = plain;
    const uint32_t changes = round == 0 ? 0 : 1 + next(3);
    for (uint32_t i = 0; i < changes; ++i) {
      text[static_cast<std::size_t>(fieldPositions[next(std::size(fieldPositions))])] =
          replacements[next(std::size(replacements))];
    }
    SCOPED_TRACE(text);
    ASSERT_EQ(readByRule(text.data()), decodeSection(text.data()));
  }
}

}  // namespace
}  // namespace tervale
