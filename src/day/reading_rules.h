// day/reading_rules.h: how the lines of a run are read, chosen once for the run. The
// strict rules are those of the record layout: lines of at most 1024 characters and
// additional-data counts up to 919, groups read from the 68-row table. The archive rules
// read today's archive files: lines of any length, counts up to 9999, every group of
// the record format stepped over, and the daily and monthly summary records those files
// interleave with the hourly ones stepped over too.
#pragma once

#include <cstddef>
#include <string_view>

namespace tervale {

/// Longest line of the record layout, and the largest additional-data count it allows.
inline constexpr int kMaxLineLength = 1024;
inline constexpr int kMaxVariableLength = kMaxLineLength - 105;

/// Longest additional-data section a record can describe (its count has four digits).
inline constexpr int kAdditionalTextSize = 10000;

/// Bytes of a line that a reader must hold under the archive rules: enough for the
/// longest record (105 + 9999), and one more to see that a line is longer.
inline constexpr int kArchiveHoldLimit = 105 + kAdditionalTextSize + 1;

/// A daily or monthly summary record of today's archive files: a line that holds the
/// fixed sections and whose report type (line columns 42-46) is exactly "SOD  " or
/// "SOM  ". It carries the totals of a local day or month, not an hourly observation.
inline bool isSummaryRecord(std::string_view line) {
  if (line.size() < 105) return false;
  const char* type = line.data() + 41;
  return type[0] == 'S' && type[1] == 'O' && (type[2] == 'D' || type[2] == 'M') && type[3] == ' ' &&
         type[4] == ' ';
}

struct ReadingRules {
  bool archive = false;
  bool strictAsked = false;  // chosen with --strict: a refused line names that way out
  // The first record of each file is judged first, so that a file of another kind is
  // named as such (the command line's reading).
  bool judgeFirstRecords = false;

  /// The archive rules step over the summary records of today's files.
  bool skipsSummaryRecords() const { return archive; }
  /// True for a line the record loop steps over as it steps over an empty line: a
  /// summary record, when the rules skip them. It opens and ends no day, takes no part
  /// in the warnings, and counts only in line numbers.
  bool skipsRecord(std::string_view line) const { return skipsSummaryRecords() && isSummaryRecord(line); }

  /// Bytes of each line the line reader must keep: with the strict rules two more than
  /// the longest line, so that a longer line shows.
  std::size_t holdLimit() const {
    return archive ? static_cast<std::size_t>(kArchiveHoldLimit)
                   : static_cast<std::size_t>(kMaxLineLength + 2);
  }
};

}  // namespace tervale
