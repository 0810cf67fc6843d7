// decode/file_kind.h: tells an hourly record file from the files most often given in
// its place. A file's first record is judged before it is read as a record, so that a
// CSV table, a README or a text with a byte-order mark is named as what it is instead
// of failing on a malformed integer field.
#pragma once

#include <string>
#include <string_view>

namespace tervale {

/// Empty when `line` can be the first record of an hourly record file: its count,
/// station, WBAN, date and time columns (1-27) hold only digits, blanks and signs.
/// Otherwise what was found instead, for a message: "a UTF-8 byte-order mark",
/// "comma-separated text "STATION,DATE,..."", "binary data", "text "# Station..."
/// (at most 40 bytes of the line, as they are: the error line escapes them).
std::string notAnHourlyRecord(std::string_view line);

}  // namespace tervale
