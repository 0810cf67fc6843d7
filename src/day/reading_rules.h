// day/reading_rules.h: how the lines of a run are read, chosen once for the run. The
// strict rules are those of the record layout: lines of at most 1024 characters and
// additional-data counts up to 919, groups read from the 68-row table. The archive rules
// read today's archive files: lines of any length, counts up to 9999, every group of
// the record format stepped over, and the daily and monthly summary records those files
// interleave with the hourly ones stepped over too. What each rule means for a line, in
// its columns, is the record reader's (decode/hourly_record.h, decode/record_layout.h).
#pragma once

namespace tervale {

/// Longest additional-data section a record can describe (its count has four digits):
/// the room the day state keeps for a line's additional data.
inline constexpr int kAdditionalTextSize = 10000;

struct ReadingRules {
  bool archive = false;
  bool strictAsked = false;  // chosen with --strict: a refused line names that way out
  // The first record of each file is judged first, so that a file of another kind is
  // named as such (the command line's reading).
  bool judgeFirstRecords = false;

  /// The archive rules step over the summary records of today's files.
  bool skipsSummaryRecords() const { return archive; }
};

}  // namespace tervale
