// Every kept fuzzer finding and every fuzz seed, run through the record loop in memory
// under both reading rules with the fuzzer's own checks, so that the sanitizer build of
// the test suite replays them on every run: whole daily lines, one-line failures, the
// same result in small reads, and CSV rows that are the fixed lines' station-days.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/record_layout.h"
#include "fuzz/day_identity.h"
#include "io/run_failure.h"
#include "output/daily_line.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;

// The CSV rows of `input` under the strict rules, with the failure caught.
testing::RunOutcome csvRows(const std::string& input) {
  auto day = testing::freshDay();
  MemorySource source(input, "input", input.size() + 1);
  LineReader reader(source, holdLimit(day->readingRules), input.size() + 1);
  StringSink sink;
  testing::RunOutcome outcome;
  LoopOutput how;
  how.format = DailyFormat::csv;
  try {
    runRecordLoop(*day, reader, sink, how);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.lines = std::move(sink.text);
  return outcome;
}

std::vector<fs::path> kept() {
  std::vector<fs::path> files;
  for (const char* dir : {"/tests/data/fuzz-regressions", "/fuzz/corpus"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(TERVALE_SOURCE_DIR + std::string(dir)))) {
      if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
    }
  }
  return files;
}

TEST(FuzzFindings, ReplayWithWholeLinesAndOneLineFailures) {
  const std::vector<fs::path> files = kept();
  ASSERT_FALSE(files.empty());
  constexpr std::size_t kLineBytes = kDailyLineLength + 2;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const bool archive : {false, true}) {
      SCOPED_TRACE(file.filename().string() + (archive ? ", archive rules" : ", strict rules"));
      const auto replay = [&](std::size_t readSize) {
        auto day = testing::freshDay();
        day->readingRules.archive = archive;
        return testing::runCatching(input, readSize, day.get());
      };
      const testing::RunOutcome whole = replay(input.size() + 1);
      ASSERT_EQ(0u, whole.lines.size() % kLineBytes);
      for (std::size_t at = 0; at < whole.lines.size(); at += kLineBytes) {
        EXPECT_EQ("\r\n", whole.lines.substr(at + kDailyLineLength, 2));
      }
      if (!whole.failure.empty()) {
        EXPECT_EQ(0u, whole.failure.rfind("input: ", 0)) << whole.failure;
        EXPECT_EQ(std::string::npos, whole.failure.find('\n')) << whole.failure;
      }
      const testing::RunOutcome blocks = replay(7);
      EXPECT_EQ(whole.lines, blocks.lines);
      EXPECT_EQ(whole.failure, blocks.failure);
      if (archive) continue;
      const testing::RunOutcome csv = csvRows(input);
      EXPECT_EQ(whole.failure, csv.failure);
      std::size_t lineAt = 0;
      for (std::size_t at = 0; at < csv.lines.size(); lineAt += kLineBytes) {
        const std::size_t end = csv.lines.find('\n', at);
        ASSERT_NE(std::string::npos, end);
        ASSERT_LE(lineAt + kLineBytes, whole.lines.size()) << "more CSV rows than fixed lines";
        const std::string_view row(csv.lines.data() + at, end - at);
        EXPECT_TRUE(fuzzing::sameStationDay(std::string_view(whole.lines).substr(lineAt, kLineBytes), row)) << row;
        at = end + 1;
      }
      EXPECT_EQ(whole.lines.size(), lineAt) << "fewer CSV rows than fixed lines";
    }
  }
}

}  // namespace
}  // namespace tervale
