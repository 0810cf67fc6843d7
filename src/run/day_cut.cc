#include "run/day_cut.h"

#include <cstring>

#include "day/reading_rules.h"
#include "day/record_fault.h"
#include "decode/integer_field.h"

namespace tervale {

namespace {

constexpr std::size_t kFixedLength = 105;  // count, control and mandatory sections
constexpr int32_t kNumberlessStation = 999999;

}  // namespace

std::optional<RecordDay> recordDay(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() < kFixedLength) return std::nullopt;
  try {
    RecordDay day;
    day.station = readIntegerField(line.data() + 4, 6, 5);
    if (day.station == kNumberlessStation) day.wban = readIntegerField(line.data() + 10, 5, 11);
    day.date = readIntegerField(line.data() + 15, 4, 16) * 10000 + readIntegerField(line.data() + 19, 2, 20) * 100 +
               readIntegerField(line.data() + 21, 2, 22);
    return day;
  } catch (const RecordFault&) {
    return std::nullopt;
  }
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
      const std::size_t want = kFixedLength + 1 - head_.size();  // and a CR after them
      head_.append(bytes + i, std::min(want, lineEnd - i));
      if (head_.size() > kFixedLength || lf != nullptr) {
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
