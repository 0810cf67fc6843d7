#include "run/station_cut.h"

#include <cstring>

#include "day/reading_rules.h"
#include "day/record_fault.h"
#include "decode/integer_field.h"

namespace tervale {

namespace {

constexpr std::size_t kFixedLength = 105;  // count, control and mandatory sections
constexpr int32_t kNumberlessStation = 999999;

const char* findLineFeed(const char* text, std::size_t begin, std::size_t end) {
  return static_cast<const char*>(std::memchr(text + begin, '\n', end - begin));
}

// A line as the line reader hands it on: a CR before its LF is not part of it.
std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<StationIdentity> lineStation(std::string_view line) {
  line = withoutCarriageReturn(line);
  if (line.size() < kFixedLength) return std::nullopt;
  try {
    StationIdentity identity;
    identity.number = readIntegerField(line.data() + 4, 6, 5);
    if (identity.number == kNumberlessStation) identity.wban = readIntegerField(line.data() + 10, 5, 11);
    return identity;
  } catch (const RecordFault&) {
    return std::nullopt;
  }
}

void StationCutter::startFile(std::size_t offset, bool beginsLine) {
  regionStart_ = offset;
  regionBeginsLine_ = beginsLine;
  if (!scanning_ || beginsLine) return;  // after an LF the station of the last line stands
  // The previous file's last line runs into this file: neither it nor the line it
  // runs on into is beside a cut.
  scan_ = offset;
  atLineStart_ = false;
  inLine_.reset();
}

void StationCutter::restartAt(std::size_t cut) {
  regionStart_ = regionStart_ > cut ? regionStart_ - cut : 0;
  if (regionStart_ == 0) regionBeginsLine_ = true;
  scanning_ = false;
  previous_.reset();
  inLine_.reset();
}

void StationCutter::drop(std::size_t n) {
  regionStart_ = regionStart_ > n ? regionStart_ - n : 0;
  scan_ -= n;
}

std::size_t StationCutter::closingLength(const char* text, std::size_t size, std::size_t cut) const {
  const std::size_t most = holdLimit_ + 2 < size - cut ? holdLimit_ + 2 : size - cut;
  const char* lf = findLineFeed(text, cut, cut + most);
  return lf != nullptr ? static_cast<std::size_t>(lf - text) + 1 - cut : most;
}

std::size_t StationCutter::find(const char* text, std::size_t size, std::size_t from) {
  if (!scanning_) {
    // Begin at the start of the line that holds `from`, inside the current file.
    const std::size_t at = from > regionStart_ ? (from < size ? from : size) : regionStart_;
    scan_ = regionStart_;
    atLineStart_ = regionBeginsLine_;
    for (std::size_t i = at; i > regionStart_; --i) {
      if (text[i - 1] == '\n') {
        scan_ = i;
        atLineStart_ = true;
        break;
      }
    }
    previous_.reset();
    inLine_.reset();
    scanning_ = true;
  }
  while (scan_ < size) {
    const char* lf = findLineFeed(text, scan_, size);
    if (!atLineStart_) {
      // The rest of a line already looked at, or of one that began in another file.
      if (lf == nullptr) {
        scan_ = size;
        return kNone;
      }
      previous_ = inLine_;
      scan_ = static_cast<std::size_t>(lf - text) + 1;
      atLineStart_ = true;
      continue;
    }
    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - text) : size;
    const std::size_t whole = holdLimit_ + 2;  // more than a reader keeps of a line
    if (lf == nullptr && end - scan_ < whole) return kNone;  // its end is still to come
    const std::size_t length = end - scan_ < whole ? end - scan_ : whole;
    if (skipsSummaryRecords_ && isSummaryRecord(withoutCarriageReturn(std::string_view(text + scan_, length)))) {
      // Looked through: the station of the record before stands.
      if (lf == nullptr) {
        inLine_ = previous_;
        atLineStart_ = false;
        scan_ += length;
      } else {
        scan_ = end + 1;
      }
      continue;
    }
    const std::optional<StationIdentity> station = lineStation(std::string_view(text + scan_, length));
    if (previous_ && station && *previous_ != *station) return scan_;
    if (lf == nullptr) {
      // A line longer than any record, whose LF is still to come: step over its head.
      inLine_ = station;
      atLineStart_ = false;
      scan_ += length;
      continue;
    }
    previous_ = station;
    scan_ = end + 1;
  }
  return kNone;
}

}  // namespace tervale
