#include "decode/hourly_record.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "decode/integer_field.h"
#include "decode/record_layout.h"

namespace tervale {

namespace {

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
                           : "the command line reads such files by default: tervale-daily FILE";
}

// The faults of a line's length: longer than 1024 characters under the strict rules
// (a line cut by the reader keeps more than 1024 characters of its head), or shorter
// than the fixed sections. Kept out of line, as every report below, so that the reading
// of a good record saves and restores no more than it uses.
[[noreturn, gnu::cold, gnu::noinline]] void failLineLength(const DayState& day, std::string_view line) {
  if (line.size() > std::size_t(kMaxLineLength)) {
    failRecord(kMaxLineLength + 1, kMaxLineLength + 1,
               "line longer than " + std::to_string(kMaxLineLength) +
                   " characters (character " +
                   describeCharacter(static_cast<unsigned char>(line[kMaxLineLength])) + "); " +
                   wayOut(day.readingRules));
  }
  // Read as blanks, the missing columns would give 0 degrees, no wind and no station.
  failLine(std::to_string(line.size()) + (line.size() == 1 ? " character" : " characters") +
           ", a record needs at least " + std::to_string(kFixedSectionsLength) + " (the line is cut short)");
}

[[noreturn, gnu::cold, gnu::noinline]] void failCount(const DayState& day) {
  failRecord(kCount.firstColumn, kCount.lastColumn(), "additional-data count " + std::to_string(day.record.variableLength) +
                       " above " + std::to_string(kMaxVariableLength) +
                       " reaches past column 1024; " + wayOut(day.readingRules));
}

// The record's sections as views into the line: control, mandatory and additional data.
void viewSections(DayState& day, std::string_view line) {
  day.record.controlText = line.data() + kControlSection.offset();
  day.record.mandatoryText = line.data() + kMandatorySection.offset();
  day.record.additionalText = line.data() + kFixedSectionsLength;
}

// A count beyond the end of the line reads blanks for the characters it lacks.
[[gnu::noinline]] void padAdditionalText(DayState& day, std::string_view line) {
  copyColumns(line, kFirstAdditionalColumn, day.record.variableLength, day.record.paddedAdditionalText);
  day.record.additionalText = day.record.paddedAdditionalText;
}

// Every check of the line in its order, each fault reported as it is met.
[[gnu::noinline]] void readHourlyRecordByRule(DayState& day, std::string_view line) {
  const bool strict = !day.readingRules.archive;
  if (line.size() < std::size_t(kFixedSectionsLength) || (strict && line.size() > std::size_t(kMaxLineLength))) {
    failLineLength(day, line);
  }
  day.record.variableLength = readIntegerField(line.data(), kCount);
  if (strict && day.record.variableLength > kMaxVariableLength) failCount(day);
  viewSections(day, line);
  const std::size_t count = day.record.variableLength > 0 ? static_cast<std::size_t>(day.record.variableLength) : 0;
  if (kFixedSectionsLength + count > line.size()) padAdditionalText(day, line);
}

}  // namespace

void readHourlyRecord(DayState& day, std::string_view line) {
  // Nearly every line is of a length the rules accept and counts its additional data in
  // four digits that stay within the line: that case is read here with no call, and
  // anything else, fault or not, by the full reading.
  if (line.size() < std::size_t(kFixedSectionsLength)) {
    readHourlyRecordByRule(day, line);
    return;
  }
  static_assert(kCount.offset() == 0 && kCount.width == 4);
  uint32_t four;
  std::memcpy(&four, line.data(), 4);
  const auto count = static_cast<int32_t>(detail::fourDigitsValue(four));
  const std::size_t limit = day.readingRules.archive ? line.size() : std::size_t(kMaxLineLength);
  if (std::endian::native != std::endian::little || line.size() > limit || !detail::allDigits32(four) ||
      (!day.readingRules.archive && count > kMaxVariableLength) ||
      std::size_t(kFixedSectionsLength) + static_cast<std::size_t>(count) > line.size()) {
    readHourlyRecordByRule(day, line);
    return;
  }
  day.record.variableLength = count;
  viewSections(day, line);
}

namespace {

// The parts of the control section read as integers: station, WBAN and date, hour and
// minute, position (latitude and longitude) and elevation. Station, date, position and
// elevation stay the same over a station's records, so they are read again only where
// their text differs from that of the record decoded last; the report type between
// position and elevation changes from record to record at many stations and is not
// compared. Offsets are within the control section.
constexpr std::size_t inControl(const RecordField& field) { return field.offsetIn(kControlSection); }
constexpr std::size_t endInControl(const RecordField& field) { return field.endIn(kControlSection); }

constexpr std::size_t kStationAndDateBegin = inControl(kStationNumber);
constexpr std::size_t kStationAndDateEnd = endInControl(kObsDay);
constexpr std::size_t kHourBegin = inControl(kObsHour);
constexpr std::size_t kPositionBegin = inControl(kLatitude);
constexpr std::size_t kPositionEnd = endInControl(kLongitude);
constexpr std::size_t kElevationBegin = inControl(kElevation);
constexpr std::size_t kElevationEnd = endInControl(kElevation);
constexpr std::size_t kComparedEnd = 48;  // six words of the control text are kept

// Hour and minute are read as four characters at once; the parts are compared as the
// words below.
static_assert(kObsHour.width == 2 && kObsMinute.width == 2 && kObsMinute.firstColumn == kObsHour.lastColumn() + 1);
static_assert(kStationAndDateBegin == 0 && kStationAndDateEnd <= 24);
static_assert(kPositionBegin >= 24 && kPositionEnd <= 40 && kElevationBegin >= 40 && kElevationEnd <= kComparedEnd);
static_assert(kComparedEnd % 8 == 0 && kComparedEnd <= sizeof(CurrentRecord::lastDecodedControl));

// The bytes of the word at control position `at` that lie in [begin, end), as a mask
// with position `at` in the lowest byte.
constexpr uint64_t bytesOfWord(std::size_t at, std::size_t begin, std::size_t end) {
  uint64_t mask = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (at + i >= begin && at + i < end) mask |= uint64_t{0xFF} << (8 * i);
  }
  return mask;
}

// The eight bytes at `at` of both texts, exclusive-or'ed, position `at` in the lowest
// byte: zero bytes where they agree.
uint64_t differ(const char* text, const char* last, std::size_t at) {
  uint64_t a, b;
  std::memcpy(&a, text + at, 8);
  std::memcpy(&b, last + at, 8);
  if constexpr (std::endian::native != std::endian::little) return __builtin_bswap64(a ^ b);
  return a ^ b;
}

// Hour and minute as four digits: the case of nearly every record.
bool readHourAndMinute(const char* text, int32_t& hour, int32_t& minute) {
  uint32_t four;
  std::memcpy(&four, text, 4);
  if (std::endian::native != std::endian::little || !detail::allDigits32(four)) return false;
  // Tens and units of both: each pair of digit bytes to its value, in the low bytes of
  // the two halves.
  const uint32_t d = four & 0x0F0F0F0Fu;
  const uint32_t pairs = ((d * 10u) + (d >> 8)) & 0x00FF00FFu;
  hour = static_cast<int32_t>(pairs & 0xFF);
  minute = static_cast<int32_t>(pairs >> 16);
  return true;
}

bool differsInStationOrDate(const char* text, const char* last) {
  constexpr std::size_t b = kStationAndDateBegin, e = kStationAndDateEnd;
  return ((differ(text, last, 0) & bytesOfWord(0, b, e)) | (differ(text, last, 8) & bytesOfWord(8, b, e)) |
          (differ(text, last, 16) & bytesOfWord(16, b, e))) != 0;
}

bool differsInPlace(const char* text, const char* last) {
  constexpr std::size_t b = kPositionBegin, e = kPositionEnd;
  return ((differ(text, last, 24) & bytesOfWord(24, b, e)) | (differ(text, last, 32) & bytesOfWord(32, b, e)) |
          (differ(text, last, 40) & bytesOfWord(40, kElevationBegin, kElevationEnd))) != 0;
}

// The text fields of the control section that the record keeps as they stand.
void copyReportType(DayState& day, const char* text) {
  static_assert(sizeof day.record.reportType == kReportType.width);
  std::memcpy(day.record.reportType, text + inControl(kReportType), sizeof day.record.reportType);
}

void copyCallLetters(DayState& day, const char* text) {
  static_assert(sizeof day.record.callLetters == kCallLetters.width);
  std::memcpy(day.record.callLetters, text + inControl(kCallLetters), sizeof day.record.callLetters);
}

[[gnu::noinline]] void decodeStationAndDate(DayState& day) {
  const char* text = day.record.controlText;
  day.record.stationNumber = readIntegerField(text, kControlSection, kStationNumber);
  day.record.wbanNumber = readIntegerField(text, kControlSection, kWbanNumber);
  day.record.obsYear = readIntegerField(text, kControlSection, kObsYear);
  day.record.obsMonth = readIntegerField(text, kControlSection, kObsMonth);
  day.record.obsDay = readIntegerField(text, kControlSection, kObsDay);
}

[[gnu::noinline]] void decodePlace(DayState& day) {
  const char* text = day.record.controlText;
  day.record.latitudeThousandths = readIntegerField(text, kControlSection, kLatitude);
  day.record.latitude = convertLatitude(day.record.latitudeThousandths);
  day.record.longitude = readIntegerField(text, kControlSection, kLongitude);
  copyReportType(day, text);
  day.record.elevation = readIntegerField(text, kControlSection, kElevation);
}

[[gnu::noinline]] void readHourAndMinuteByRule(DayState& day) {
  const char* text = day.record.controlText;
  day.record.obsHour = readIntegerField(text, kControlSection, kObsHour);
  day.record.obsMinute = readIntegerField(text, kControlSection, kObsMinute);
}

// The control section read with every part whose text changed, in the order of its
// fields, so that the first malformed field is the one reported.
[[gnu::noinline]] void decodeControlSectionByParts(DayState& day) {
  const char* text = day.record.controlText;
  const char* last = day.record.lastDecodedControl;
  const bool known = day.record.lastDecodedControlValid;
  if (!known || differsInStationOrDate(text, last)) decodeStationAndDate(day);
  if (!readHourAndMinute(text + kHourBegin, day.record.obsHour, day.record.obsMinute)) readHourAndMinuteByRule(day);
  if (!known || differsInPlace(text, last)) {
    decodePlace(day);
  } else {
    copyReportType(day, text);
  }
  copyCallLetters(day, text);
  std::memcpy(day.record.lastDecodedControl, text, kComparedEnd);
  day.record.lastDecodedControlValid = true;

  day.record.obsHour += day.record.obsMinute >= 30 ? 1 : 0;
}

}  // namespace

void decodeControlSection(DayState& day) {
  // Where the text of a part equals that of the last record decoded, its fields still
  // hold the values read from it. The case of nearly every record, the same station,
  // date and place at another time of four digits, is read here with no call.
  const char* text = day.record.controlText;
  const char* last = day.record.lastDecodedControl;
  int32_t hour = 0;
  int32_t minute = 0;
  if (!day.record.lastDecodedControlValid || differsInStationOrDate(text, last) || differsInPlace(text, last) ||
      !readHourAndMinute(text + kHourBegin, hour, minute)) {
    decodeControlSectionByParts(day);
    return;
  }
  day.record.obsHour = hour + (minute >= 30 ? 1 : 0);
  day.record.obsMinute = minute;
  copyReportType(day, text);
  copyCallLetters(day, text);
}

}  // namespace tervale
