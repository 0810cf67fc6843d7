#include "decode/file_kind.h"

#include <algorithm>

#include "decode/record_layout.h"

namespace tervale {

namespace {

// Columns of the count, station, WBAN, date and time: the integer fields every record
// begins with.
constexpr std::size_t kLeadingFields = static_cast<std::size_t>(kObsMinute.lastColumn());
// How much of the line a message quotes.
constexpr std::size_t kQuoted = 40;

bool integerFieldCharacter(char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-'; }

bool binary(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

// The head of `line` in double quotes; the error line escapes what is not printable.
std::string quoted(std::string_view line) {
  std::string text = "\"";
  text.append(line.substr(0, kQuoted));
  if (line.size() > kQuoted) text += "...";
  return text + "\"";
}

}  // namespace

std::string notAnHourlyRecord(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) return "a UTF-8 byte-order mark";
  const std::string_view head = line.substr(0, kLeadingFields);
  if (std::all_of(head.begin(), head.end(), integerFieldCharacter)) return "";
  const std::string_view start = line.substr(0, 256);
  if (std::any_of(start.begin(), start.end(), [](char c) { return binary(static_cast<unsigned char>(c)); })) {
    return "binary data";
  }
  if (start.find(',') != std::string_view::npos || start.find(';') != std::string_view::npos ||
      start.find('\t') != std::string_view::npos) {
    return "comma-separated text " + quoted(line);
  }
  return "text " + quoted(line);
}

}  // namespace tervale
