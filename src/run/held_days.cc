#include "run/held_days.h"

#include <algorithm>
#include <cstring>

namespace tervale {

void HeldDays::write(std::string_view lines) {
  lines_.append(lines);
  ++lineCount_;
}

void HeldDays::dayEnded(const DayFacts& facts) {
  Packed packed;
  packed.line = facts.line;
  packed.records = facts.records;
  packed.station = facts.station;
  packed.wban = facts.wban;
  packed.year = facts.year;
  packed.month = facts.month;
  packed.day = facts.day;
  packed.tempCount = facts.tempCount;
  packed.refusedMeanTemp = facts.refusedMeanTemp;
  packed.brokenLimit = facts.brokenLimit;
  packed.written = facts.written;
  packed.selected = facts.selected;
  // A day begins in the file being read or, carried over, in one before it: a few names.
  if (files_.empty() || files_.back() != facts.file) files_.emplace_back(facts.file);
  packed.file = static_cast<uint32_t>(files_.size() - 1);
  days_.append(std::string_view(reinterpret_cast<const char*>(&packed), sizeof packed));
}

namespace {

// Hands the whole lines at the start of `lines` to `output` a few KiB at a time, as the
// record loop hands them over day by day, so that the output flushes and looks for
// signals as often; returns what is left, a line without its end.
std::string_view writeWholeLines(LineSink& output, std::string_view lines) {
  constexpr std::size_t kSlice = std::size_t{1} << 14;
  for (;;) {
    const std::size_t from = std::min(kSlice, lines.size());
    std::size_t end = lines.find('\n', from == 0 ? 0 : from - 1);
    if (end == std::string_view::npos) end = lines.rfind('\n');
    if (end == std::string_view::npos) return lines;
    output.write(lines.substr(0, end + 1));
    lines.remove_prefix(end + 1);
  }
}

}  // namespace

long long HeldDays::release(LineSink& output, DayListener* listener) {
  // The pieces given back are cut anywhere: a line or a day cut at the end of one is
  // finished by the next.
  std::string rest;
  lines_.release([&](std::string_view piece) {
    if (rest.empty()) {
      rest.assign(writeWholeLines(output, piece));
    } else {
      rest.append(piece);
      std::string left(writeWholeLines(output, rest));
      rest = std::move(left);
    }
  });
  if (!rest.empty()) output.write(rest);  // every line held ends in LF: nothing is left here
  rest.clear();
  days_.release([&](std::string_view piece) {
    rest.append(piece);
    std::size_t at = 0;
    for (; at + sizeof(Packed) <= rest.size(); at += sizeof(Packed)) {
      Packed packed;
      std::memcpy(&packed, rest.data() + at, sizeof packed);
      if (listener == nullptr) continue;
      DayFacts facts;
      facts.file = files_[packed.file];
      facts.line = packed.line;
      facts.records = packed.records;
      facts.station = packed.station;
      facts.wban = packed.wban;
      facts.year = packed.year;
      facts.month = packed.month;
      facts.day = packed.day;
      facts.tempCount = packed.tempCount;
      facts.refusedMeanTemp = packed.refusedMeanTemp;
      facts.brokenLimit = packed.brokenLimit;
      facts.written = packed.written;
      facts.selected = packed.selected;
      listener->dayEnded(facts);
    }
    rest.erase(0, at);
  });
  const long long written = lineCount_;
  clear();
  return written;
}

void HeldDays::clear() {
  lines_.clear();
  days_.clear();
  lineCount_ = 0;
  files_.clear();
}

}  // namespace tervale
