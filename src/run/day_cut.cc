#include "run/day_cut.h"

#include <cstring>

#include "day/record_fault.h"
#include "decode/integer_field.h"
#include "decode/record_layout.h"

namespace tervale {

namespace {

// The head of a line that tells its station-day: its fixed sections.
constexpr std::size_t kHead = kFixedSectionsLength;

}  // namespace

std::optional<RecordDay> recordDay(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() < kHead) return std::nullopt;
  try {
    RecordDay day;
    const char* text = line.data();
    day.station.station = readIntegerField(text, kStationNumber);
    // Only an unnumbered station is told apart by its WBAN number, so only its WBAN
    // number is read: elsewhere a malformed one keeps no cut from beside the line.
    if (day.station.unnumbered()) day.station.wban = readIntegerField(text, kWbanNumber);
    day.date = readIntegerField(text, kObsYear) * 10000 + readIntegerField(text, kObsMonth) * 100 +
               readIntegerField(text, kObsDay);
    return day;
  } catch (const RecordFault&) {
    return std::nullopt;
  }
}

DayCutter::DayCutter(bool skipsSummaryRecords) : skipsSummaryRecords_(skipsSummaryRecords) {
  head_.reserve(kHead + 1);
}

void DayCutter::startAt(long long lineStart) {
  first_ = end_ = lineStart_ = lineStart;
  head_.clear();
  decided_ = false;
  previous_.reset();
}

long long DayCutter::take(const char* bytes, std::size_t size, long long at) {
  // Bytes before the line start asked for are not looked at.
  if (at < end_) {
    const long long skip = end_ - at;
    if (skip >= static_cast<long long>(size)) return kNone;
    bytes += skip;
    size -= static_cast<std::size_t>(skip);
    at = end_;
  }
  std::size_t i = 0;
  while (i < size) {
    const char* lf = static_cast<const char*>(std::memchr(bytes + i, '\n', size - i));
    const std::size_t lineEnd = lf != nullptr ? static_cast<std::size_t>(lf - bytes) : size;
    if (!decided_) {
      const std::size_t want = kHead + 1 - head_.size();  // and a CR after them
      head_.append(bytes + i, std::min(want, lineEnd - i));
      if (head_.size() > kHead || lf != nullptr) {
        // The line's station-day is known: from its fixed sections, or none for a short line.
        decided_ = true;
        std::string_view head = head_;
        if (!head.empty() && head.back() == '\r') head.remove_suffix(1);
        const bool lookedThrough = skipsSummaryRecords_ && isSummaryRecord(head);
        const std::optional<RecordDay> day = lookedThrough ? previous_ : recordDay(head_);
        if (!lookedThrough && previous_ && day && *previous_ != *day) {
          end_ = lineStart_;
          return lineStart_;
        }
        previous_ = day;
      }
    }
    if (lf == nullptr) break;
    i = lineEnd + 1;
    lineStart_ = at + static_cast<long long>(i);
    head_.clear();
    decided_ = false;
  }
  end_ = at + static_cast<long long>(size);
  return kNone;
}

}  // namespace tervale
