#include "decode/integer_field.h"

#include <string>

#include <gtest/gtest.h>

#include "day/record_fault.h"

namespace tervale {
namespace {

TEST(IntegerField, ReadsSignDigitsAndBlanksByTheFieldRules) {
  struct Case { const char* text; bool valid; int value; };
  const Case cases[] = {
      {"  42", true, 42},   {"0042", true, 42},  {"    ", true, 0},   {"-012", true, -12},
      {"+ 12", true, 12},   {" - 5", true, -5},  {"1 2 ", true, 12},  {"-999", true, -999},
      {"+   ", false, 0},   {"--12", false, 0},  {"12-3", false, 0},  {"1+  ", false, 0},
      {"12a4", false, 0},   {"12\t4", false, 0}, {std::string("12\0" "4", 4).c_str(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.valid) {
      EXPECT_EQ(c.value, readIntegerField(c.text, 4, 10));
    } else {
      EXPECT_THROW(readIntegerField(c.text, 4, 10), RecordFault);
    }
  }
}

TEST(IntegerField, AgreesWithTheGeneralReadingOverEveryFourCharacterField) {
  // Every field of four characters over blank, both signs, digits and stray bytes: the
  // digit fast path must give the general reading's value, or fault where it faults.
  const char alphabet[] = {' ', '+', '-', '0', '7', '9', 'x', '\0', '/', ':'};
  char field[4];
  for (char a : alphabet)
    for (char b : alphabet)
      for (char c : alphabet)
        for (char d : alphabet) {
          field[0] = a, field[1] = b, field[2] = c, field[3] = d;
          SCOPED_TRACE(std::string(field, 4));
          bool ruleFaults = false;
          int32_t byRule = 0;
          try {
            byRule = readIntegerFieldByRule(field, 4, 1);
          } catch (const RecordFault&) {
            ruleFaults = true;
          }
          if (ruleFaults) {
            ASSERT_THROW(readIntegerField(field, 4, 1), RecordFault);
          } else {
            ASSERT_EQ(byRule, readIntegerField(field, 4, 1));
          }
        }
}

TEST(IntegerField, FaultNamesTheColumnsAndTheCharacter) {
  try {
    readIntegerField(" 1x3", 4, 88);
    FAIL() << "no fault";
  } catch (const RecordFault& fault) {
    EXPECT_EQ(88, fault.firstColumn);
    EXPECT_EQ(91, fault.lastColumn);
    EXPECT_EQ("malformed integer field (character 'x')", fault.what);
  }
  try {
    readIntegerField("  - ", 4, 5);
    FAIL() << "no fault";
  } catch (const RecordFault& fault) {
    EXPECT_EQ("malformed integer field (character '-')", fault.what);
  }
}

}  // namespace
}  // namespace tervale
