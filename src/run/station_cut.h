// run/station_cut.h: where a stream of hourly records may be cut into pieces that are
// summarized apart. A cut goes only between two whole lines of different stations, so
// the record loop of the second piece starts at a change of station, where nothing
// carried from day to day survives; a station's days never straddle two pieces. Lines
// the record loop steps over (summary records, under the archive rules) are looked
// through: a cut goes between two records the loop reads, so a piece begins with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tervale {

/// The identity of a station as the day test sees it: its number, and for the stations
/// numbered 999999, which have no number of their own, their WBAN number too.
struct StationIdentity {
  int32_t number = 0;
  int32_t wban = 0;  // 0 unless number is 999999
  bool operator==(const StationIdentity&) const = default;
};

/// The station of a line (without its LF; a CR before the LF may end it). None when the
/// line is shorter than the fixed sections or its station or WBAN field is malformed:
/// such a line is never beside a cut.
std::optional<StationIdentity> lineStation(std::string_view line);

/// Finds cuts in the bytes of a stream as they arrive. The bytes are held by the
/// caller from the start of the current piece on; files may follow one another in them.
/// A cut is the offset of a line L2 such that the line L1 before it ends with an LF in
/// the same file (or ends its file with an LF, L2 beginning the next one), both have a
/// station, the stations differ, and L2 is whole within its file: its LF has come, or
/// more bytes of it than a record line can hold. A line that runs from one file into
/// the next is never L1 or L2. With `skipsSummaryRecords`, summary records are never L2
/// and stand between L1 and L2 as if they were not there (each ended by an LF: a cut
/// comes after them in the same file or at the start of the next).
class StationCutter {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  /// `holdLimit`: the bytes of a line the line reader keeps; `skipsSummaryRecords`: the
  /// record loop steps over summary records (day/reading_rules.h).
  explicit StationCutter(std::size_t holdLimit, bool skipsSummaryRecords = false)
      : holdLimit_(holdLimit), skipsSummaryRecords_(skipsSummaryRecords) {}
  std::size_t holdLimit() const { return holdLimit_; }
  bool skipsSummaryRecords() const { return skipsSummaryRecords_; }

  /// The bytes from `offset` on come from a new file; `beginsLine` tells that the
  /// bytes before ended with an LF (or that there are none).
  void startFile(std::size_t offset, bool beginsLine);

  /// The first cut in `text[0, size)` at or after the line holding `from`, or kNone
  /// when none can be told yet. Lines already looked at are not looked at again.
  std::size_t find(const char* text, std::size_t size, std::size_t from);

  /// How many bytes of the line at `cut` a reader needs to read it exactly as the
  /// stream gives it: through its LF, or past the hold limit.
  std::size_t closingLength(const char* text, std::size_t size, std::size_t cut) const;

  /// The bytes before `cut` are gone; the next piece begins at its offset 0.
  void restartAt(std::size_t cut);

  /// Bytes at the front that no later cut can fall in: they may be handed on at once.
  std::size_t settled() const { return scanning_ ? scan_ : 0; }
  /// The first `n` bytes (at most settled()) are gone; the piece goes on after them.
  void drop(std::size_t n);

 private:
  std::size_t holdLimit_;
  bool skipsSummaryRecords_;
  std::size_t regionStart_ = 0;      // where the current file's bytes begin
  bool regionBeginsLine_ = true;     // the current file's first byte begins a line
  bool scanning_ = false;            // the fields below are set
  std::size_t scan_ = 0;             // bytes before this have been looked at
  bool atLineStart_ = true;          // scan_ begins a line; otherwise it is inside one
  std::optional<StationIdentity> previous_;  // station of the last whole line looked at
  std::optional<StationIdentity> inLine_;    // station of the line scan_ is inside
};

}  // namespace tervale
