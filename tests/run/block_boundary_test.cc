// Block boundaries never change a result: the realistic benchmark input, run with the
// usual large reads, gives the same daily lines, the same failure message and the same
// lines written before a failure as when it arrives a few bytes per read, and as when
// it is read ahead on a thread of its own into blocks of any size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "generator/hourly_generator.h"
#include "io/run_failure.h"
#include "support/day_fixture.h"

namespace tervale::testing {
namespace {

constexpr std::size_t kInputBytes = 4'000'000;  // about 30 stations, 650 station-days
constexpr std::size_t kLargeRead = std::size_t{1} << 20;
// Reads that split lines, line ends and CR LF pairs at every kind of place: single
// bytes, odd sizes, the fixed sections' length and the longest line around its end.
constexpr std::size_t kSmallReads[] = {1, 2, 7, 105, 1023, 1024, 1025, 1026, 4093, 65537};
// Read ahead: the bytes a read of the source gives, and the blocks they are gathered in,
// from blocks shorter than a line to the usual ones.
struct AheadSizes {
  std::size_t read;
  std::size_t block;
};
constexpr AheadSizes kAheadSizes[] = {{7, 105},      {1, 1023},      {1026, 1025},
                                      {65537, 4093}, {4093, 65537}, {kLargeRead, ReadAhead::kDefaultBlockSize}};

const std::string& benchmarkInput() {
  static const std::string input = generator::generateHourlyInput(kInputBytes);
  return input;
}

std::size_t countLines(std::string_view text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1u : 0u;
  return lines;
}

// Start of the line with 0-based index `index`.
std::size_t lineStart(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return start;
}

TEST(BlockBoundary, SmallReadsGiveTheSameDailyLines) {
  const std::string& lf = benchmarkInput();
  std::string crlf;
  crlf.reserve(lf.size() + lf.size() / 200);
  for (const char c : lf) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  const std::string reference = runInMemory(lf, kLargeRead);
  ASSERT_GT(countLines(reference), 600u) << "nearly every generated station-day is written";

  struct Case {
    const char* name;
    std::string_view input;
  };
  const Case cases[] = {
      {"LF line ends", lf},
      {"CR LF line ends", crlf},
      {"last line without line end", std::string_view(lf).substr(0, lf.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(runInMemory(c.input, kLargeRead) == reference);
    for (const std::size_t readSize : kSmallReads) {
      SCOPED_TRACE("read size " + std::to_string(readSize));
      EXPECT_TRUE(runInMemory(c.input, readSize) == reference);
    }
    for (const AheadSizes sizes : kAheadSizes) {
      SCOPED_TRACE("read ahead, read size " + std::to_string(sizes.read) + ", block " + std::to_string(sizes.block));
      const RunOutcome ahead = runCatchingReadAhead(c.input, sizes.read, sizes.block);
      EXPECT_EQ("", ahead.failure);
      EXPECT_TRUE(ahead.lines == reference);
    }
  }
}

TEST(BlockBoundary, SmallReadsGiveTheSameFailureAndLinesBeforeIt) {
  const std::string& clean = benchmarkInput();
  const std::string cleanOutput = runInMemory(clean, kLargeRead);
  const std::size_t badLine = countLines(clean) - 40;  // 0-based, near the end
  const std::size_t at = lineStart(clean, badLine);
  const std::size_t length = clean.find('\n', at) - at;

  struct Case {
    const char* name;
    std::string input;
    const char* what;  // part of the message after the line number
  };
  Case cases[] = {
      {"letter in the air temperature", clean, "columns 88-92: malformed integer field (character 'x')"},
      {"line longer than 1024 characters", clean, "column 1025"},
      {"additional-data count above 919", clean, "columns 1-4"},
  };
  cases[0].input[at + 89] = 'x';
  cases[1].input.insert(at + length, 1025 - length, 'Z');
  cases[2].input.replace(at, 4, "0920");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::RunOutcome reference = runCatching(c.input, kLargeRead);
    const std::string where = "input: line " + std::to_string(badLine + 1) + ", ";
    EXPECT_NE(reference.failure.find(where + c.what), std::string::npos) << reference.failure;
    EXPECT_FALSE(reference.lines.empty());
    EXPECT_TRUE(cleanOutput.starts_with(reference.lines)) << "only days finished before the bad line";
    for (const std::size_t readSize : kSmallReads) {
      SCOPED_TRACE("read size " + std::to_string(readSize));
      const testing::RunOutcome small = runCatching(c.input, readSize);
      EXPECT_EQ(small.failure, reference.failure);
      EXPECT_TRUE(small.lines == reference.lines);
    }
    for (const AheadSizes sizes : kAheadSizes) {
      SCOPED_TRACE("read ahead, read size " + std::to_string(sizes.read) + ", block " + std::to_string(sizes.block));
      const testing::RunOutcome ahead = runCatchingReadAhead(c.input, sizes.read, sizes.block);
      EXPECT_EQ(ahead.failure, reference.failure);
      EXPECT_TRUE(ahead.lines == reference.lines);
    }
  }
}

}  // namespace
}  // namespace tervale::testing
