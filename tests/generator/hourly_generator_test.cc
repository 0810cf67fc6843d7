// The generated input is what the benchmarks and the block-boundary test take for
// realistic records: every line must fit the record layout and the stations must cover
// every reporting-practice range.
#include "generator/hourly_generator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "decode/additional_data.h"

namespace tervale::testing {
namespace {

const std::string& generatedInput() {
  static const std::string input = generator::generateHourlyInput(4'000'000);
  return input;
}

// The layout the reader accepts holds for every generated line, and each group chain
// walks through the table to its end or to material the table does not hold; so a
// wrong body length in the generator cannot go unnoticed as a chain cut short.
TEST(GeneratedInput, EveryLineFitsTheRecordLayout) {
  const std::string& input = generatedInput();
  const std::set<std::string_view> trailingStarts = {"REM", "EQD", "AU1", "GE1", "AT1", "KA3", "AW2"};
  std::set<std::string> decoded;  // group identifiers, and AA periods as "AA1 period"
  bool traceSeen = false;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t end = input.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the input ends with a line end";
    const std::string_view line(input.data() + start, end - start);
    SCOPED_TRACE(std::string(line));
    ASSERT_LE(line.size(), 1024u);
    ASSERT_GE(line.size(), 105u);
    ASSERT_EQ(std::stoi(std::string(line.substr(0, 4))), static_cast<int>(line.size()) - 105);
    const std::string_view section = line.substr(105);
    if (section.substr(0, 3) == "ADD") {
      std::size_t position = 3;
      while (position < section.size()) {
        const GroupRow* row = findGroup(std::string(section.substr(position, 3)).c_str());
        if (row == nullptr) {
          EXPECT_TRUE(trailingStarts.count(section.substr(position, 3)) == 1);
          break;
        }
        decoded.insert(row->identifier);
        if (std::string_view(row->identifier).substr(0, 2) == "AA") {
          decoded.insert("AA1 " + std::string(section.substr(position + 3, 2)));
          traceSeen = traceSeen || section[position + 9] == '2';
        }
        position += 3 + static_cast<std::size_t>(row->bodyLength);
        ASSERT_LE(position, section.size()) << "a group runs past the section";
      }
    } else {
      EXPECT_TRUE(section.empty() || section.substr(0, 3) == "REM");
    }
    start = end + 1;
  }
  for (const char* expected : {"AA1", "AA2", "AA3", "AJ1", "MW1", "AW1", "KA1", "KA2", "MA1", "OC1", "OA1",
                               "OA3", "GA1", "GD1", "GF1", "MD1", "SA1", "AY1", "AZ1", "UA1", "AA1 01",
                               "AA1 03", "AA1 06", "AA1 12", "AA1 24", "AA1 99"}) {
    EXPECT_EQ(decoded.count(expected), 1u) << expected;
  }
  EXPECT_TRUE(traceSeen);
}

TEST(GeneratedInput, HoldsEveryStationRange) {
  struct Range {
    int first, last;
  };
  const Range ranges[] = {{690000, 789999}, {10000, 179999}, {200000, 389999}, {470000, 479999},
                          {890000, 899999}, {994000, 994999}};
  const std::string& input = generatedInput();
  for (const Range& range : ranges) {
    SCOPED_TRACE(std::to_string(range.first) + "-" + std::to_string(range.last));
    bool found = false;
    for (std::size_t start = 0; start < input.size() && !found; start = input.find('\n', start) + 1) {
      const int station = std::stoi(input.substr(start + 4, 6));
      found = station >= range.first && station <= range.last;
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace tervale::testing
