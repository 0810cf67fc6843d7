// day/record_fault.h: what is wrong with the current record. Stages never print; a
// malformed field or an unreadable line is thrown as a RecordFault, the record loop
// adds the file and line number, and the run ends with a RunFailure (io/run_failure.h)
// whose text is the single line written to standard error.
#pragma once

#include <string>

namespace tervale {

// A field or line of the current record that cannot be read as the layout requires.
// Columns are line columns, counted from 1; both are 0 for a fault of the whole line.
struct RecordFault {
  int firstColumn;
  int lastColumn;
  std::string what;  // what is wrong, e.g. "malformed integer field (character 'x')"
};

/// Throws a RecordFault for a malformed integer field of the current record whose
/// offending character is `character`.
[[noreturn]] void failMalformedField(int firstColumn, int lastColumn, unsigned char character);

/// Throws a RecordFault with the given description.
[[noreturn]] void failRecord(int firstColumn, int lastColumn, std::string what);

/// Throws a RecordFault of the whole line with the given description.
[[noreturn]] void failLine(std::string what);

/// The text of a record fault: file, line number, columns and what is wrong.
std::string describeFault(const std::string& file, long long lineNumber, const RecordFault& fault);

/// How a character is named in a message: 'x' when printable, otherwise "code N".
std::string describeCharacter(unsigned char c);

}  // namespace tervale
