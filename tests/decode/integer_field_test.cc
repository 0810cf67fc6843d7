/*
 * Checks how fixed-width text fields turn into integers, first with hand-picked examples and then
 * by running readIntegerField against readIntegerFieldByRule on tens of thousands of generated
 * fields. Both take a pointer, a width and the column of the first character, and throw a
 * RecordFault for a malformed field. The last test checks the columns and the character that the
 * fault reports.
 */
#include "decode/integer_field.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "day/record_fault.h"

namespace tervale {
namespace {

// Blanks are skipped wherever they stand, so "1 2 " is 12, and an all-blank field is 0. A sign
// must come before the first digit and needs a digit after it: "+   " and "12-3" both fault. In
// the last row the literal is split so that the 4 is not taken into the octal escape; the width,
// not the null, ends the field.
TEST(IntegerField, ReadsSignDigitsAndBlanksByTheFieldRules) {
  struct Case { const char* text; bool valid; int value; };
  const Case cases[] = {
      {"  42", true, 42},   {"0042", true, 42},  {"    ", true, 0},   {"-012", true, -12},
      {"+ 12", true, 12},   {" - 5", true, -5},  {"1 2 ", true, 12},  {"-999", true, -999},
      {"+   ", false, 0},   {"--12", false, 0},  {"12-3", false, 0},  {"1+  ", false, 0},
      {"12a4", false, 0},   {"12\t4", false, 0}, {"12\0" "4", false, 0},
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

TEST(IntegerField, ReadsEveryWidthOfTheRecord) {
  struct Case { std::string text; bool valid; int value; };
  const Case cases[] = {
      {"5", true, 5},         {" ", true, 0},         {"-", false, 0},        {"+", false, 0},
      {"x", false, 0},        {"12", true, 12},       {"-1", true, -1},       {"+ ", false, 0},
      {"012", true, 12},      {"-0882", true, -882},  {"+41983", true, 41983}, {"99999 ", true, 99999},
      {"-087900", true, -87900}, {"9999999", true, 9999999}, {"-     7", true, -7}, {"+12345-", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int width = static_cast<int>(c.text.size());
    if (c.valid) {
      EXPECT_EQ(c.value, readIntegerField(c.text.data(), width, 10));
    } else {
      EXPECT_THROW(readIntegerField(c.text.data(), width, 10), RecordFault);
    }
  }
}

// The value of a field, or "fault".
std::string reading(int32_t (*read)(const char*, int, int), const std::string& field) {
  try {
    return std::to_string(read(field.data(), static_cast<int>(field.size()), 1));
  } catch (const RecordFault&) {
    return "fault";
  }
}

TEST(IntegerField, AgreesWithTheGeneralReadingOverWidthsOneToSeven) {
  // The digit fast path must give the general reading's value, or fault where it faults,
  // at every width the record uses: every field of one to four characters over blank,
  // both signs, digits and stray bytes; for five to seven characters, every field of
  // digits with one or two of those characters put in, and a fixed pseudo-random sample.
  const std::string alphabet = {' ', '+', '-', '0', '7', '9', 'x', '\0', '/', ':'};
  // '/' and ':' are the ASCII neighbours of '0' and '9', so they catch a digit test that is off by
  // one at either end.
  std::vector<std::string> fields;
  for (std::size_t width = 1; width <= 4; ++width) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < width; ++i) combinations *= alphabet.size();
    for (std::size_t n = 0; n < combinations; ++n) {
      std::string field(width, ' ');
      // Treats n as a number whose digits pick characters, lowest digit first: with ten characters
      // and width 2, n = 23 picks indexes 3 and 2 and gives "0-". Widths 1 to 4 yield 11110
      // fields.
      for (std::size_t i = 0, rest = n; i < width; ++i, rest /= alphabet.size()) {
        field[i] = alphabet[rest % alphabet.size()];
      }
      fields.push_back(field);
    }
  }
  uint32_t random = 12345;
  for (std::size_t width = 5; width <= 7; ++width) {
    const std::string digits = std::string("3141592").substr(0, width);
    for (std::size_t i = 0; i < width; ++i) {
      for (char a : alphabet) {
        std::string one = digits;
        one[i] = a;
        fields.push_back(one);
        for (std::size_t j = i + 1; j < width; ++j) {
          for (char b : alphabet) {
            std::string two = one;
            two[j] = b;
            fields.push_back(two);
          }
        }
      }
    }
    for (int n = 0; n < 5000; ++n) {
      std::string field(width, ' ');
      for (char& c : field) {
        // The seed is fixed and unsigned overflow wraps, so each run tests the same fields. The
        // upper bits are used because the low bits of such a generator repeat after short cycles.
        random = random * 1103515245u + 12345u;
        c = alphabet[(random >> 16) % alphabet.size()];
      }
      fields.push_back(field);
    }
  }
  int checked = 0;
  for (const std::string& field : fields) {
    const std::string expected = reading(readIntegerFieldByRule, field);
    ASSERT_EQ(expected, reading(readIntegerField, field))
        << "field \"" << field << "\" of width " << field.size();
    ++checked;
  }
  // Guards against loops that quietly generate too little: the exhaustive, substituted and random
  // fields come to 11110 + 4780 + 15000 = 30890.
  EXPECT_GT(checked, 25000);
}

// Width 4 from column 88 ends at 91. In the second field no character is foreign, so the fault
// names the sign that has no digit after it.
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
