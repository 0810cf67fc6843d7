// decode/record_layout.h: where each field of an hourly record stands in its line. A
// line is a four-digit count, the 56-character control section and the 45-character
// mandatory section (105 characters in all), then the additional data that the count
// measures. Each field is one row of (name, first column, width), the name that of the
// day state field it is read into; every offset a reader uses is derived from these
// rows, so that the decoders, the day cutter, the judging of a file's first line and the
// tests read the same columns. Also the longest line of the strict reading and the
// report types of the summary records that the archive reading steps over.
#pragma once

#include <cstddef>
#include <string_view>

#include "day/reading_rules.h"

namespace tervale {

/// A field of the fixed sections, or a section itself: the line column of its first
/// character (from 1) and its width.
struct RecordField {
  std::string_view name;
  int firstColumn;
  int width;

  constexpr int lastColumn() const { return firstColumn + width - 1; }
  /// Offset of its first character from the start of the line.
  constexpr std::size_t offset() const { return static_cast<std::size_t>(firstColumn - 1); }
  /// Offset of its first character from the start of `section`, which holds it.
  constexpr std::size_t offsetIn(const RecordField& section) const {
    return static_cast<std::size_t>(firstColumn - section.firstColumn);
  }
  /// Offset from the start of `section` of the character after it.
  constexpr std::size_t endIn(const RecordField& section) const {
    return offsetIn(section) + static_cast<std::size_t>(width);
  }
};

// The parts of a line.
inline constexpr RecordField kCount{"variableLength", 1, 4};
inline constexpr RecordField kControlSection{"controlText", 5, 56};
inline constexpr RecordField kMandatorySection{"mandatoryText", 61, 45};

/// The count, control and mandatory sections: the shortest line that is a record.
inline constexpr int kFixedSectionsLength = kMandatorySection.lastColumn();
/// Line column of the first character of the additional data (its element 1).
inline constexpr int kFirstAdditionalColumn = kFixedSectionsLength + 1;

// The control section. Column 28 holds one character that no stage reads.
inline constexpr RecordField kStationNumber{"stationNumber", 5, 6};
inline constexpr RecordField kWbanNumber{"wbanNumber", 11, 5};
inline constexpr RecordField kObsYear{"obsYear", 16, 4};
inline constexpr RecordField kObsMonth{"obsMonth", 20, 2};
inline constexpr RecordField kObsDay{"obsDay", 22, 2};
inline constexpr RecordField kObsHour{"obsHour", 24, 2};
inline constexpr RecordField kObsMinute{"obsMinute", 26, 2};
inline constexpr RecordField kLatitude{"latitude", 29, 6};  // thousandths of a degree
inline constexpr RecordField kLongitude{"longitude", 35, 7};
inline constexpr RecordField kReportType{"reportType", 42, 5};
inline constexpr RecordField kElevation{"elevation", 47, 5};
inline constexpr RecordField kCallLetters{"callLetters", 52, 5};
inline constexpr RecordField kQcProcess{"qcProcess", 57, 4};

// The mandatory section. The columns between the fields hold quality codes and kinds
// that no stage reads.
inline constexpr RecordField kWindDirection{"windDirRaw", 61, 3};
inline constexpr RecordField kWindSpeed{"windSpeedRaw", 66, 4};
inline constexpr RecordField kCeiling{"ceilingRaw", 71, 5};
inline constexpr RecordField kVisibility{"visibilityRaw", 79, 6};
inline constexpr RecordField kAirTemp{"airTempRaw", 88, 5};  // a sign, then four digits
inline constexpr RecordField kDewPoint{"dewPointRaw", 94, 5};  // a sign, then four digits
inline constexpr RecordField kSeaLevelPressure{"seaLevelPressureRaw", 100, 5};

/// The fields of each section in column order.
inline constexpr RecordField kControlFields[] = {kStationNumber, kWbanNumber, kObsYear,    kObsMonth,
                                                 kObsDay,        kObsHour,    kObsMinute,  kLatitude,
                                                 kLongitude,     kReportType, kElevation,  kCallLetters,
                                                 kQcProcess};
inline constexpr RecordField kMandatoryFields[] = {kWindDirection, kWindSpeed, kCeiling,         kVisibility,
                                                   kAirTemp,       kDewPoint,  kSeaLevelPressure};

namespace detail {

// The sections follow one another from column 1, and each section's fields stand
// within it, in column order, none overlapping the next.
template <std::size_t N>
constexpr bool inOrderWithin(const RecordField& section, const RecordField (&fields)[N]) {
  int next = section.firstColumn;
  for (const RecordField& field : fields) {
    if (field.width < 1 || field.firstColumn < next) return false;
    next = field.lastColumn() + 1;
  }
  return next <= section.lastColumn() + 1;
}

}  // namespace detail

static_assert(kCount.firstColumn == 1 && kControlSection.firstColumn == kCount.lastColumn() + 1 &&
              kMandatorySection.firstColumn == kControlSection.lastColumn() + 1);
static_assert(detail::inOrderWithin(kControlSection, kControlFields) &&
              detail::inOrderWithin(kMandatorySection, kMandatoryFields));
// The additional data of a record fits the room the day state keeps for it: the count
// has four digits.
static_assert(kCount.width == 4 && kAdditionalTextSize == 10000);

/// Longest line of the record layout, and the largest additional-data count it allows:
/// the strict reading refuses anything longer.
inline constexpr int kMaxLineLength = 1024;
inline constexpr int kMaxVariableLength = kMaxLineLength - kFixedSectionsLength;

/// Bytes of a line that a reader must hold under the archive rules: enough for the
/// longest record (105 + 9999), and one more to see that a line is longer.
inline constexpr int kArchiveHoldLimit = kFixedSectionsLength + kAdditionalTextSize + 1;

/// The report types of the daily and monthly summary records of today's archive files:
/// they carry the totals of a local day or month, not an hourly observation.
inline constexpr std::string_view kDailySummaryReportType = "SOD  ";
inline constexpr std::string_view kMonthlySummaryReportType = "SOM  ";

/// True for the report type of five characters at `type` when it is one of the two. They
/// differ in their third character alone, so that the test is one character at a time,
/// and nearly every hourly record is told apart by its first.
constexpr bool isSummaryReportType(const char* type) {
  constexpr std::string_view d = kDailySummaryReportType, m = kMonthlySummaryReportType;
  static_assert(d.size() == kReportType.width && m.size() == d.size() && d.substr(0, 2) == m.substr(0, 2) &&
                d[2] != m[2] && d.substr(3) == m.substr(3));
  return type[0] == d[0] && type[1] == d[1] && (type[2] == d[2] || type[2] == m[2]) && type[3] == d[3] &&
         type[4] == d[4];
}

/// True for a summary record: a line that holds the fixed sections and whose report type
/// is exactly one of the two above.
inline bool isSummaryRecord(std::string_view line) {
  if (line.size() < static_cast<std::size_t>(kFixedSectionsLength)) return false;
  return isSummaryReportType(line.data() + kReportType.offset());
}

/// True for a line the record loop steps over under `rules` as it steps over an empty
/// line: a summary record, when the rules skip them. It opens and ends no day, takes no
/// part in the warnings, and counts only in line numbers.
inline bool skipsRecord(const ReadingRules& rules, std::string_view line) {
  return rules.skipsSummaryRecords() && isSummaryRecord(line);
}

/// Bytes of each line the line reader must keep under `rules`: with the strict rules two
/// more than the longest line, so that a longer line shows.
constexpr std::size_t holdLimit(const ReadingRules& rules) {
  return rules.archive ? static_cast<std::size_t>(kArchiveHoldLimit) : static_cast<std::size_t>(kMaxLineLength + 2);
}

}  // namespace tervale
