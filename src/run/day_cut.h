// run/day_cut.h: where the threaded run cuts a file into chunks. Any line start of a
// file is a place where a chunk may end, for the writer joins the chunks exactly
// whatever they cut (run/ordered_writer.h); but where the next line starts another
// station-day, the next chunk begins as a day begins, and its own summary is taken after
// a day or two of summarizing it again (none at all where the station changes). So the
// cutter looks, from where a chunk has grown big enough, for two lines of different
// station-days.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "day/station_identity.h"

namespace tervale {

/// The station-day of a line as the day test sees it: the station (sameStation) and the
/// date.
struct RecordDay {
  StationIdentity station;  // its WBAN number 0 unless the station is unnumbered
  int32_t date = 0;  // the date fields as read, year * 10000 + month * 100 + day
  bool operator==(const RecordDay& other) const { return station.sameStation(other.station) && date == other.date; }
};

/// The station-day of a line (without its LF); none when the line is shorter than the
/// fixed sections or a field of its station or date is malformed: no cut is made beside
/// such a line.
std::optional<RecordDay> recordDay(std::string_view line);

/// Reads the bytes of a file as they come, from a line start on, and tells the first
/// line start whose line begins another station-day than the line before it. With
/// `skipsSummaryRecords` (the record loop steps over them, day/reading_rules.h), summary
/// records are looked through: never cut at, and never the line before a cut.
class DayCutter {
 public:
  static constexpr long long kNone = -1;

  // The room for a line's head is had at once: taking bytes never needs memory, so a
  // cut can be looked for again once memory has come back.
  explicit DayCutter(bool skipsSummaryRecords = false);

  /// Looks for a cut among the lines from `lineStart` (an offset where a line begins).
  void startAt(long long lineStart);

  /// Takes the bytes at offsets [at, at + size), which follow those taken before; the
  /// offset of the first cut found, or kNone. The bytes after a cut are not looked at.
  long long take(const char* bytes, std::size_t size, long long at);

  /// Offset of the first line start taken (startAt's), and bytes taken since it.
  long long firstLineStart() const { return first_; }
  long long taken() const { return end_ - first_; }

 private:
  bool skipsSummaryRecords_;
  long long first_ = 0;
  long long end_ = 0;        // offset after the last byte taken
  long long lineStart_ = 0;  // where the line being read begins
  std::string head_;         // its first bytes, up to the fixed sections
  bool decided_ = false;     // its station-day has been told
  std::optional<RecordDay> previous_;  // the station-day of the line before
};

}  // namespace tervale
