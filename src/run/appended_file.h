// run/appended_file.h: what the command line reads of a daily file it is about to append
// to, when the file has content. From its first and last lines it refuses to mix formats
// (fixed-column lines after CSV rows, or the reverse) before anything is written; with
// the last day of each station the file holds, a run whose first day is not after the
// file's last day of that station can warn that those days may be there already.
// Plain lines after gzip members, or a member after plain lines, are refused by the
// file's first bytes, before it is opened for appending.
//
// The file is read through once, inflated when it is gzip-compressed, which also finds
// a damaged or cut-short member before another is added after it. Memory is bounded:
// at most kRememberedStations stations are remembered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "day/station_identity.h"
#include "output/daily_format.h"

namespace tervale {

/// The day a daily line or row stands for.
struct LineDay {
  int32_t station = 0, wban = 0;
  int32_t year = 0, month = 0, day = 0;
};

/// The last day of each station in a daily file, stations told apart by
/// StationIdentity::sameStation.
class StationLastDays {
 public:
  static constexpr std::size_t kRememberedStations = std::size_t{1} << 17;

  /// Takes `day` as the station's last day so far, the lines being read in file order.
  void take(const LineDay& day);
  /// The last day of `station`, when the file holds one.
  std::optional<LineDay> lastDayOf(const StationIdentity& station) const;

 private:
  std::unordered_map<int64_t, LineDay> days_;
};

struct AppendedFile {
  std::string firstLine;  // without its LF (a CR before it is kept); both empty: no line
  std::string lastLine;
  StationLastDays lastDays;  // of the lines of the format asked for
};

/// Throws RunFailure when the regular file `path` has content that is gzip-compressed
/// and `compressed` is false, or the reverse; nothing when it is missing or empty.
void refuseOtherCompression(const std::string& path, bool compressed);

/// Reads the file `path` through, inflated when it is gzip-compressed: its first and
/// last lines and the last day of each station among its lines of `format`. Throws
/// RunFailure when it cannot be read, its compressed data is damaged, or its lines end
/// in a partial one.
AppendedFile readAppendedFile(const std::string& path, DailyFormat format);

/// Throws RunFailure, naming `path`, unless lines of `format` may go after the lines
/// `file` describes: a file whose first line is this format's header takes them; one
/// whose first line is the other format's header does not; one without a header takes
/// them when its last line is a line of this format.
void refuseOtherFormat(const std::string& path, const AppendedFile& file, DailyFormat format);

/// The day of `line` (without its LF) when it is a daily line of `format`.
std::optional<LineDay> dayOfLine(std::string_view line, DailyFormat format);

}  // namespace tervale
