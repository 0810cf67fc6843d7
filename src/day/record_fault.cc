/*
 * Throws the faults of a record and words them for the user; a whole-line fault carries zero
 * columns, which describeFault takes as the sign to leave the columns out.
 */
#include "day/record_fault.h"

#include <utility>

namespace tervale {

void failMalformedField(int firstColumn, int lastColumn, unsigned char character) {
  throw RecordFault{firstColumn, lastColumn,
                    "malformed integer field (character " + describeCharacter(character) + ")"};
}

void failRecord(int firstColumn, int lastColumn, std::string what) {
  throw RecordFault{firstColumn, lastColumn, std::move(what)};
}

void failLine(std::string what) { throw RecordFault{0, 0, std::move(what)}; }

std::string describeCharacter(unsigned char c) {
  // Blank (0x20) lies just below this range and is named in words; a tab gives "code 9", byte 0xE9
  // "code 233".
  if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  if (c == ' ') return "blank";
  return "code " + std::to_string(static_cast<unsigned>(c));
}

std::string describeFault(const std::string& file, long long lineNumber, const RecordFault& fault) {
  std::string text = file + ": line " + std::to_string(lineNumber);
  if (fault.firstColumn == 0) return text + ": " + fault.what;
  text += ", ";
  // Columns 16 to 16 read "column 16", 16 to 19 "columns 16-19".
  if (fault.firstColumn == fault.lastColumn) {
    text += "column " + std::to_string(fault.firstColumn);
  } else {
    text += "columns " + std::to_string(fault.firstColumn) + "-" + std::to_string(fault.lastColumn);
  }
  return text + ": " + fault.what;
}

}  // namespace tervale
