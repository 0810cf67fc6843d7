#include "run/held_days.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tervale {

static_assert(std::is_trivially_copyable_v<DayFacts>, "the facts of a day are held as their bytes");

void HeldDays::dayEnded(const DayFacts& facts) {
  // A day begins in the file being read or, carried over, in one before it: a few names.
  if (files_.empty() || files_.back() != facts.file) files_.emplace_back(facts.file);
  Held held{facts, static_cast<uint32_t>(files_.size() - 1)};
  held.facts.file = {};
  days_.append(std::string_view(reinterpret_cast<const char*>(&held), sizeof held));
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

void HeldDays::release(LineSink& output, DayListener* listener) {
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
    for (; at + sizeof(Held) <= rest.size(); at += sizeof(Held)) {
      if (listener == nullptr) continue;
      Held held;
      std::memcpy(&held, rest.data() + at, sizeof held);
      held.facts.file = files_[held.file];
      listener->dayEnded(held.facts);
    }
    rest.erase(0, at);
  });
  clear();
}

void HeldDays::clear() {
  lines_.clear();
  days_.clear();
  files_.clear();
}

}  // namespace tervale
