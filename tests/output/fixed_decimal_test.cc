/*
 * Checks the one-decimal text of floats against the C library. A table pins ties, signed zeros and
 * overflow; two sweeps over the float bit patterns then compare putFixed with snprintf, and
 * printedValue with what strtod reads from the text of formatFixed.
 */
#include "output/fixed_decimal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace tervale {
namespace {

TEST(FixedEdit, RoundsAsPrintfDoesOnTheExactBinaryValue) {
  struct Case { float value; int width; const char* text; };
  // An exact tie goes to the even digit: 1013.25 gives 1013.2, 0.75 gives 0.8. The float 0.05f
  // lies just above 0.05 and gives 0.1. Text wider than its field becomes asterisks, with width
  // counted after rounding: -99.96 turns into the six columns of -100.0.
  const Case cases[] = {
      {1013.25f, 6, "1013.2"}, {0.75f, 5, "  0.8"},   {0.5f, 5, "  0.5"},   {-0.5f, 5, " -0.5"},
      {-0.04f, 5, " -0.0"},    {-0.0f, 5, " -0.0"},   {10.0f, 6, "  10.0"}, {-10.0f, 6, " -10.0"},
      {999.9f, 5, "999.9"},    {9999.9f, 6, "9999.9"}, {1000.0f, 5, "*****"}, {-100.0f, 5, "*****"}, {-99.96f, 6, "-100.0"},
      {-1000.0f, 6, "******"}, {0.254f, 5, "  0.3"},  {0.05f, 5, "  0.1"},  {0.25f, 5, "  0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char out[8] = {};
    putFixed(out, c.width, c.value);
    EXPECT_EQ(std::string(c.text), std::string(out, static_cast<std::size_t>(c.width)));
  }
}

TEST(FixedEdit, AgreesWithPrintfOverASweepOfFloats) {
  // Every float bit pattern in steps, through the five- and six-column edits.
  for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 9973) {
    const uint32_t b = static_cast<uint32_t>(bits);
    float value;
    std::memcpy(&value, &b, sizeof value);
    // The longest text is a sign, 39 digits, the point and one decimal, 42 characters, so nothing
    // is cut.
    char expected[64];
    const int n = std::snprintf(expected, sizeof expected, "%.1f", static_cast<double>(value));
    for (const int width : {5, 6}) {
      const std::string want = n > width ? std::string(static_cast<std::size_t>(width), '*')
                                         : std::string(static_cast<std::size_t>(width - n), ' ') + expected;
      char out[6];
      putFixed(out, width, value);
      ASSERT_EQ(want, std::string(out, static_cast<std::size_t>(width))) << std::hexfloat << value;
    }
  }
}

TEST(PrintedValue, IsWhatACorrectlyRoundingReaderMakesOfTheText) {
  // Every float bit pattern in steps: the double that strtod (correctly rounded) reads
  // from the "%.1f" text, bit for bit, the sign of a zero and NaN included.
  for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 9973) {
    const uint32_t b = static_cast<uint32_t>(bits);
    float value;
    std::memcpy(&value, &b, sizeof value);
    // The extra zero byte ends the string for strtod.
    char text[kFixedTextSize + 1] = {};
    formatFixed(text, value);
    const double read = std::strtod(text, nullptr);
    const double printed = printedValue(value);
    if (std::isnan(read)) {
      ASSERT_TRUE(std::isnan(printed)) << text;
      continue;
    }
    // Bytes are compared because == takes -0.0 and 0.0 as equal.
    ASSERT_EQ(0, std::memcmp(&read, &printed, sizeof read)) << text << " " << std::hexfloat << printed;
  }
}

}  // namespace
}  // namespace tervale
