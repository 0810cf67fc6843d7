// fuzz/day_identity.h: whether a CSV row and a fixed daily line name the same
// station-day, compared by value. The two formats write the identity differently: the
// fixed line puts each number in its columns with leading zeros and fills them with
// asterisks when it does not fit (a negative WBAN such as -4846, a station above
// 999999), the CSV row writes the number itself. Used by the record fuzzer and by the
// test that replays its findings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tervale::fuzzing {

// A fixed-line field of `width` columns, or a CSV number: its value, or none for
// asterisks (a number that did not fit).
struct FieldValue {
  bool stars = false;
  int64_t value = 0;
};

// The columns `at`..`at + width` of a fixed line: digits, or asterisks throughout.
inline std::optional<FieldValue> fixedField(std::string_view line, std::size_t at, std::size_t width) {
  if (line.size() < at + width) return std::nullopt;
  const std::string_view field = line.substr(at, width);
  if (field.find_first_not_of('*') == std::string_view::npos) return FieldValue{true, 0};
  FieldValue parsed;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    parsed.value = parsed.value * 10 + (c - '0');
  }
  return parsed;
}

// A whole number at the front of `text` (an optional minus sign, then digits), taken off.
inline std::optional<int64_t> takeNumber(std::string_view& text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++at;
  const std::size_t first = at;
  int64_t value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 12) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  if (at == first) return std::nullopt;
  text.remove_prefix(at);
  return negative ? -value : value;
}

inline bool takeSeparator(std::string_view& text, char separator) {
  if (text.empty() || text[0] != separator) return false;
  text.remove_prefix(1);
  return true;
}

// The fixed field shows `value`: its digits, or asterisks when the value does not fit
// in `width` digits.
inline bool shows(const FieldValue& field, int64_t value, std::size_t width) {
  int64_t limit = 1;
  for (std::size_t i = 0; i < width; ++i) limit *= 10;
  const bool fits = value >= 0 && value < limit;
  return fits ? !field.stars && field.value == value : field.stars;
}

/// True when `row` (a CSV row: station,wban,yyyy-mm-dd,...) and `line` (a fixed daily
/// line: station in columns 1-6, WBAN 8-12, year 15-18, month 20-21, day 23-24) name
/// the same station, WBAN and date.
inline bool sameStationDay(std::string_view line, std::string_view row) {
  struct Column {
    std::size_t at, width;
    char after;  // what follows the number in the CSV row
  };
  static constexpr Column kColumns[] = {{0, 6, ','}, {7, 5, ','}, {14, 4, '-'}, {19, 2, '-'}, {22, 2, ','}};
  for (const Column& column : kColumns) {
    const std::optional<FieldValue> fixed = fixedField(line, column.at, column.width);
    const std::optional<int64_t> csv = takeNumber(row);
    if (!fixed || !csv || !takeSeparator(row, column.after)) return false;
    if (!shows(*fixed, *csv, column.width)) return false;
  }
  return true;
}

}  // namespace tervale::fuzzing
