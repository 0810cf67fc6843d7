#include "decode/hourly_record.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "decode/integer_field.h"

namespace tervale {

namespace {

constexpr int kFixedLength = 105;  // count, control and mandatory sections

// Copies line columns [first, first + width) into `out`, blank-padding a short line.
void copyColumns(std::string_view line, int first, int width, char* out) {
  const std::size_t start = static_cast<std::size_t>(first - 1);
  const std::size_t have = line.size() > start ? std::min(line.size() - start, std::size_t(width)) : 0;
  if (have > 0) std::memcpy(out, line.data() + start, have);
  std::memset(out + have, ' ', static_cast<std::size_t>(width) - have);
}

// A latitude field of 99999 marks an absent latitude.
constexpr int32_t kAbsentLatitudeRaw = 99999;

// Latitude in thousandths of a degree to degrees*100 + minutes, truncating toward zero;
// an absent latitude becomes 9999 without conversion.
int32_t convertLatitude(int32_t thousandths) {
  if (thousandths == kAbsentLatitudeRaw) return kAbsentLatitude;
  const int32_t whole = thousandths / 1000;
  const int32_t rest = thousandths - whole * 1000;
  return whole * 100 + (rest * 60) / 1000;
}

}  // namespace

namespace {

// What a refused long line or count says that reads such files.
const char* wayOut(const ReadingRules& rules) {
  return rules.strictAsked ? "tervale-daily reads such files without --strict"
                           : "tervale-daily --archive reads such files";
}

}  // namespace

void readHourlyRecord(DayState& day, std::string_view line) {
  const bool strict = !day.readingRules.archive;
  // A line cut by the reader keeps more than 1024 characters of its head.
  if (strict && line.size() > std::size_t(kMaxLineLength)) {
    failRecord(kMaxLineLength + 1, kMaxLineLength + 1,
               "line longer than " + std::to_string(kMaxLineLength) +
                   " characters (character " +
                   describeCharacter(static_cast<unsigned char>(line[kMaxLineLength])) + "); " +
                   wayOut(day.readingRules));
  }
  if (line.size() < std::size_t(kFixedLength)) {
    // Read as blanks, the missing columns would give 0 degrees, no wind and no station.
    failLine(std::to_string(line.size()) + (line.size() == 1 ? " character" : " characters") +
             ", a record needs at least " + std::to_string(kFixedLength) + " (the line is cut short)");
  }
  day.variableLength = readIntegerField(line.data(), 4, 1);
  if (strict && day.variableLength > kMaxVariableLength) {
    failRecord(1, 4, "additional-data count " + std::to_string(day.variableLength) +
                         " above " + std::to_string(kMaxVariableLength) +
                         " reaches past column 1024; " + wayOut(day.readingRules));
  }
  day.controlText = line.data() + 4;
  day.mandatoryText = line.data() + 60;
  day.additionalText = line.data() + kFixedLength;
  const std::size_t count = day.variableLength > 0 ? static_cast<std::size_t>(day.variableLength) : 0;
  if (kFixedLength + count > line.size()) {
    // A count beyond the end of the line reads blanks for the characters it lacks.
    copyColumns(line, kFixedLength + 1, day.variableLength, day.paddedAdditionalText);
    day.additionalText = day.paddedAdditionalText;
  }
}

namespace {

// Control positions (0-based, end exclusive) of station, WBAN and date, and of position,
// report type and elevation: the parts that stay the same over a station's records.
constexpr std::size_t kStationDateEnd = 19;
constexpr std::size_t kPlaceBegin = 24;
constexpr std::size_t kPlaceEnd = 47;
// Within the place, the report type (positions 37-41) changes from record to record at
// many stations; position and elevation around it are compared on their own.
constexpr std::size_t kReportTypeBegin = 37;
constexpr std::size_t kElevationBegin = 42;

// Compares control positions [begin, end), 8 to 24 of them, eight bytes at a time.
bool sameText(const DayState& day, std::size_t begin, std::size_t end) {
  const char* text = day.controlText;
  const char* last = day.lastDecodedControl;
  uint64_t differ = 0;
  for (std::size_t at = begin; at < end; at += 8) {
    const std::size_t from = at + 8 <= end ? at : end - 8;
    uint64_t a, b;
    std::memcpy(&a, text + from, 8);
    std::memcpy(&b, last + from, 8);
    differ |= a ^ b;
  }
  return differ == 0;
}

// Hour and minute as four digits: the case of nearly every record.
bool readHourAndMinute(const char* text, int32_t& hour, int32_t& minute) {
  uint32_t four;
  std::memcpy(&four, text, 4);
  const uint32_t zeros = 0x30303030u;
  if (std::endian::native != std::endian::little ||
      ((four | (four - zeros) | (four + 0x46464646u)) & 0x80808080u) != 0) {
    return false;
  }
  const uint32_t d = four - zeros;
  hour = static_cast<int32_t>((d & 0xFF) * 10 + (d >> 8 & 0xFF));
  minute = static_cast<int32_t>((d >> 16 & 0xFF) * 10 + (d >> 24));
  return true;
}

void decodeStationAndDate(DayState& day) {
  const char* text = day.controlText;
  // Line column of control position p is p + 4.
  day.stationNumber = readIntegerField(text + 0, 6, 5);
  day.wbanNumber = readIntegerField(text + 6, 5, 11);
  day.obsYear = readIntegerField(text + 11, 4, 16);
  day.obsMonth = readIntegerField(text + 15, 2, 20);
  day.obsDay = readIntegerField(text + 17, 2, 22);
}

void decodePlace(DayState& day) {
  const char* text = day.controlText;
  day.latitudeThousandths = readIntegerField(text + 24, 6, 29);
  day.latitude = convertLatitude(day.latitudeThousandths);
  day.longitude = readIntegerField(text + 30, 7, 35);
  std::memcpy(day.reportType, text + 37, 5);
  day.elevation = readIntegerField(text + 42, 5, 47);
}

}  // namespace

void decodeControlSection(DayState& day) {
  // Where the text of a part equals that of the last record decoded, its fields still
  // hold the values read from it.
  const bool known = day.lastDecodedControlValid != 0;
  if (!known || !sameText(day, 0, kStationDateEnd)) decodeStationAndDate(day);
  const char* text = day.controlText;
  if (!readHourAndMinute(text + 19, day.obsHour, day.obsMinute)) {
    day.obsHour = readIntegerField(text + 19, 2, 24);
    day.obsMinute = readIntegerField(text + 21, 2, 26);
  }
  if (!known || !sameText(day, kPlaceBegin, kReportTypeBegin) ||
      std::memcmp(text + kElevationBegin, day.lastDecodedControl + kElevationBegin, kPlaceEnd - kElevationBegin) != 0) {
    decodePlace(day);
  } else {
    std::memcpy(day.reportType, text + kReportTypeBegin, 5);
  }
  std::memcpy(day.callLetters, text + 47, 5);
  std::memcpy(day.lastDecodedControl, text, 48);  // the parts compared above, kPlaceEnd bytes, in whole words
  day.lastDecodedControlValid = 1;

  if (day.obsMinute >= 30) day.obsHour += 1;
}

}  // namespace tervale
