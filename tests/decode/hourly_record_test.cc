/*
 * Builds fixed-layout hourly lines from a Record, reads them into a day state and checks the
 * control section, the additional-data text and the limits on line length and count.
 * readHourlyRecord has to run first, as decodeControlSection works on the record it leaves in the
 * state. Several tests put more than one record through the same day, because parts that match the
 * previous record are not read again and nothing of a longer predecessor may leak into a shorter
 * one.
 */
#include "decode/hourly_record.h"

#include <string>

#include "day/record_fault.h"
#include "decode/additional_data.h"
#include "decode/record_layout.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::freshDay;
using testing::hourlyLine;
using testing::Record;

// Reads `text` as the one line of an input and decodes its control section.
void readOneLine(DayState& day, const std::string& text) {
  readHourlyRecord(day, text);
  decodeControlSection(day);
}

TEST(ControlSection, ConvertsLatitudeToDegreesAndMinutes) {
  struct Case { int thousandths; int converted; };
  const Case cases[] = {{51467, 5128}, {-33947, -3356}, {500, 30}, {-500, -30},
                        {0, 0},        {89999, 8959},   {99999, kAbsentLatitude}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thousandths);
    auto day = freshDay();
    Record r;
    r.latitudeThousandths = c.thousandths;
    readOneLine(*day, hourlyLine(r));
    EXPECT_EQ(c.converted, day->record.latitude);
  }
}

// From minute 30 the hour goes up by one, and 23:45 becomes hour 24 of the same day, not hour 0 of
// the next. Code that uses obsHour must therefore accept 0 to 24. The minute is stored unrounded.
TEST(ControlSection, RoundsTheHourAtMinuteThirtyAndKeepsTheDate) {
  struct Case { int hour; int minute; int rounded; };
  const Case cases[] = {{10, 29, 10}, {10, 30, 11}, {23, 45, 24}, {0, 0, 0}, {23, 59, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    auto day = freshDay();
    Record r;
    r.hour = c.hour;
    r.minute = c.minute;
    readOneLine(*day, hourlyLine(r));
    EXPECT_EQ(c.rounded, day->record.obsHour);
    EXPECT_EQ(c.minute, day->record.obsMinute);
    EXPECT_EQ(15, day->record.obsDay);
  }
}

// Hour and minute are separate two-character fields, at columns 24-25 and 26-27, and a fault names
// only the one that failed. "+9-5" is valid as 9 and -5, whereas "9+51" faults because the sign
// follows a digit.
TEST(ControlSection, HourAndMinuteReadAsFieldsWhateverTheirCharacters) {
  // Four digits are read at once; anything else goes by the field rules, faults included.
  struct Case { const char* text; int hour; int minute; const char* fault; };
  const Case cases[] = {
      {"0951", 10, 51, ""},  {"2330", 24, 30, ""},  {" 9 5", 9, 5, ""},    {"+9-5", 9, -5, ""},
      {"    ", 0, 0, ""},    {"0x51", 0, 0, "24-25: malformed integer field (character 'x')"},
      {"09:5", 0, 0, "26-27: malformed integer field (character ':')"},
      {"9+51", 0, 0, "24-25: malformed integer field (character '+')"},
  };
  // Alone, and after a record of the same station, date and place, whose unchanged
  // parts are not read again.
  for (const bool afterSamePlace : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (afterSamePlace ? " after the same place" : ""));
      std::string text = hourlyLine(Record{});
      text.replace(23, 4, c.text);  // line columns 24-27
      auto day = freshDay();
      const std::string before = hourlyLine(Record{});
      if (afterSamePlace) readOneLine(*day, before);
      try {
        readOneLine(*day, text);
        // Fails when a case that expects a fault decodes without one; the zeros in those rows are
        // placeholders.
        EXPECT_EQ("", std::string(c.fault));
        EXPECT_EQ(c.hour, day->record.obsHour);
        EXPECT_EQ(c.minute, day->record.obsMinute);
      } catch (const RecordFault& fault) {
        EXPECT_EQ(std::string(c.fault),
                  std::to_string(fault.firstColumn) + "-" + std::to_string(fault.lastColumn) + ": " + fault.what);
      }
    }
  }
}

TEST(ControlSection, DecodesEveryField) {
  auto day = freshDay();
  readOneLine(*day, hourlyLine(Record{}));
  EXPECT_EQ(725300, day->record.stationNumber);
  EXPECT_EQ(94846, day->record.wbanNumber);
  EXPECT_EQ(2014, day->record.obsYear);
  EXPECT_EQ(1, day->record.obsMonth);
  EXPECT_EQ(15, day->record.obsDay);
  EXPECT_EQ(-87900, day->record.longitude);
  EXPECT_EQ(205, day->record.elevation);
  EXPECT_EQ("FM-15", std::string(day->record.reportType, 5));
  EXPECT_EQ("KORD ", std::string(day->record.callLetters, 5));
}

// The count promises 20 characters but the line holds only the 9 of "ADDMW1611", so 11 blanks make
// up the rest. The count itself is kept, which lets later code read variableLength characters
// without checking the line again.
TEST(HourlyRecord, ACountBeyondTheLineStoresBlanks) {
  auto other = freshDay();
  Record r;
  r.additional = "MW1611";
  std::string text = hourlyLine(r);
  text.replace(0, 4, "0020");
  readOneLine(*other, text);
  EXPECT_EQ(20, other->record.variableLength);
  EXPECT_EQ("ADDMW1611" + std::string(11, ' '), std::string(other->record.additionalText, 20));
}

// Both lines go through one day with no reset between them. The second count is 6, which ends
// right after "MW1"; reading past it could pick up "611" and "MW2711" from the first record, so
// both indicators must stay zero.
TEST(HourlyRecord, NothingOfAnEarlierLongerRecordIsReadAgain) {
  auto day = freshDay();
  Record longer;
  longer.additional = "MW1611MW2711";
  Record shorter;
  shorter.additional = "MW1";  // "ADDMW1": the identifier has no body within the count
  const std::string longLine = hourlyLine(longer);
  const std::string shortLine = hourlyLine(shorter);
  readHourlyRecord(*day, longLine);
  readHourlyRecord(*day, shortLine);
  EXPECT_EQ(6, day->record.variableLength);
  scanAdditionalData(*day);
  EXPECT_EQ(0, day->rainIndicator);
  EXPECT_EQ(0, day->snowIndicator);
}

// Outside the archive rules a line may have 1024 characters and a count may be at most 919, which
// is 1024 less the 105 columns up to the end of the mandatory section. The count is checked on its
// own: 920 fails even on a line of 200. Under the archive rules neither limit applies.
TEST(HourlyRecord, LineAndCountLimits) {
  struct Case { const char* what; std::size_t length; int count; bool archive; bool valid; };
  const Case cases[] = {
      {"1024 characters are read", 1024, 0, false, true},
      {"1025 characters end the run", 1025, 0, false, false},
      {"count 919 is read", 1024, 919, false, true},
      {"count 920 ends the run on a short line", 200, 920, false, false},
      {"a long line is read by the archive rules", 5000, 0, true, true},
      {"count 9999 is read by the archive rules", 200, 9999, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = hourlyLine(Record{});
    // Cuts or pads the line to the exact length under test. The 'x' padding does no harm, since
    // only readHourlyRecord runs here and no field is decoded.
    text.resize(c.length, 'x');
    char count[5];
    std::snprintf(count, sizeof count, "%04d", c.count);
    text.replace(0, 4, count);
    auto day = freshDay();
    day->readingRules.archive = c.archive;
    // Added after the length was set, so the 1024 case also shows that the line ending does not
    // count towards the limit.
    text += "\r\n";
    MemorySource source(text, "input");
    // The reader's limit is derived from the rules, so they must be set before it is built.
    LineReader reader(source, holdLimit(day->readingRules));
    std::string_view line;
    bool cut = false;
    ASSERT_TRUE(reader.next(line, cut));
    if (c.valid) {
      EXPECT_NO_THROW(readHourlyRecord(*day, line));
      EXPECT_EQ(c.count, day->record.variableLength);
    } else {
      EXPECT_THROW(readHourlyRecord(*day, line), RecordFault);
    }
  }
}

}  // namespace
}  // namespace tervale

namespace tervale {
namespace {

// Each record copies the one before and changes one part: the day, then latitude and elevation,
// then the station. A decoder that skips unchanged parts must notice each change alone and still
// supply the values it did not read again.
TEST(ControlSection, EachRecordGetsItsOwnValuesWhateverTheRecordBefore) {
  testing::Record a;
  testing::Record samePlaceOtherDay = a;
  samePlaceOtherDay.day = 16;
  testing::Record otherPlace = samePlaceOtherDay;
  otherPlace.latitudeThousandths = -33947;
  otherPlace.elevation = -12;
  testing::Record otherStation = otherPlace;
  otherStation.station = 24130;
  const std::string text = testing::joinLines({testing::hourlyLine(a), testing::hourlyLine(samePlaceOtherDay),
                                               testing::hourlyLine(otherPlace), testing::hourlyLine(otherStation)});
  MemorySource source(text, "input");
  LineReader reader(source, holdLimit(ReadingRules{}));
  // One day for all four records, without a reset; a fresh one per record would hide a value
  // wrongly carried over.
  auto day = testing::freshDay();
  std::string_view line;
  bool cut = false;
  struct Expected { int station; int dayOfMonth; int latitude; int elevation; };
  const Expected expected[] = {{725300, 15, 4158, 205}, {725300, 16, 4158, 205},
                               {725300, 16, -3356, -12}, {24130, 16, -3356, -12}};
  for (const Expected& e : expected) {
    ASSERT_TRUE(reader.next(line, cut));
    readHourlyRecord(*day, line);
    decodeControlSection(*day);
    EXPECT_EQ(e.station, day->record.stationNumber);
    EXPECT_EQ(e.dayOfMonth, day->record.obsDay);
    EXPECT_EQ(e.latitude, day->record.latitude);
    EXPECT_EQ(e.elevation, day->record.elevation);
  }
}

}  // namespace
}  // namespace tervale
