// A job whose daily lines go to a sink of its caller: no file is opened, and in the
// record format the sink receives the bytes of one DailyRecord per written day, in
// stream order, with no header, the same days and values as the CSV rows of the same
// job, whatever the number of threads and however the inputs are read (one stream, a
// file cut in place, files side by side).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "generator/hourly_generator.h"
#include "io/line_sink.h"
#include "io/run_failure.h"
#include "output/csv_row.h"
#include "output/daily_record.h"
#include "run/job.h"
#include "support/day_fixture.h"
#include "support/scratch_run.h"

namespace tervale::testing {
namespace {

class JobSink : public ScratchRun {
 protected:
  // Station-days of generated records, `days` of them, in a file of the scratch folder.
  std::string generated(const std::string& name, int days, std::uint64_t seed) const {
    generator::HourlyInputGenerator generate(seed);
    std::string text;
    for (int i = 0; i < days; ++i) generate.appendStationDay(text);
    write(name, text);
    return path(name).string();
  }
};

struct Outcome {
  std::string bytes;
  std::string failure;
};

// A sink that is shown each chunk's lines before they are written: it keeps them as
// shown, and checks every prepared write against them at its offset.
class PreparingSink final : public LineSink {
 public:
  struct Shown final : PreparedLines {
    std::string lines;
  };
  std::shared_ptr<const PreparedLines> prepare(std::string_view lines) override {
    auto shown = std::make_shared<Shown>();
    shown->lines = lines;
    std::lock_guard<std::mutex> lock(mutex_);
    ++chunksShown;
    if (std::this_thread::get_id() == writer) ++shownOnTheWriter;
    return shown;
  }
  void write(std::string_view lines) override { text.append(lines); }
  void writePrepared(std::string_view lines, const std::shared_ptr<const PreparedLines>& prepared,
                     std::size_t offset) override {
    const auto* shown = dynamic_cast<const Shown*>(prepared.get());
    if (shown == nullptr || offset > shown->lines.size() || shown->lines.compare(offset, lines.size(), lines) != 0) {
      ++preparedWritesAmiss;
    }
    ++preparedWrites;
    text.append(lines);
  }
  void flush() override {}

  std::thread::id writer = std::this_thread::get_id();
  std::string text;
  int chunksShown = 0, shownOnTheWriter = 0, preparedWrites = 0, preparedWritesAmiss = 0;

 private:
  std::mutex mutex_;
};

Outcome runInto(const std::vector<std::string>& inputs, DailyFormat format, int jobs, LineSink* given = nullptr,
                bool keepGoing = false) {
  Job job;
  job.inputs = inputs;
  job.commandLineInputs = true;
  job.readingRules.archive = true;
  job.readingRules.judgeFirstRecords = true;
  job.format = format;
  job.header = HeaderRule::whenStartingEmpty;
  job.jobs = jobs;
  job.chunkSize = 64 * 1024;  // many chunks even for a small file
  job.keepGoing = keepGoing;
  StringSink sink;
  job.sink = given != nullptr ? given : &sink;
  Outcome outcome;
  try {
    runJob(*freshDay(), job);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.bytes = sink.text;
  return outcome;
}

// The CSV rows the records of `bytes` make, after the header row.
std::string rowsOfRecords(const std::string& bytes) {
  EXPECT_EQ(0u, bytes.size() % sizeof(DailyRecord));
  std::string rows(csvHeader());
  for (std::size_t at = 0; at + sizeof(DailyRecord) <= bytes.size(); at += sizeof(DailyRecord)) {
    DailyRecord record;
    std::memcpy(&record, bytes.data() + at, sizeof record);
    char row[kCsvRowCapacity];
    rows.append(row, composeCsvRow(record, row));
  }
  return rows;
}

TEST_F(JobSink, RecordsAreTheCsvRowsForEveryWayOfReading) {
  const std::string large = generated("large.txt", 400, 1);
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(generated("f" + std::to_string(i) + ".txt", 30, static_cast<std::uint64_t>(10 + i)));
  for (const std::vector<std::string>& inputs : {std::vector<std::string>{large}, files}) {
    const Outcome csv = runInto(inputs, DailyFormat::csv, 1);
    ASSERT_EQ("", csv.failure);
    ASSERT_GT(csv.bytes.size(), 50 * csvHeader().size());
    for (const int jobs : {1, 3}) {
      SCOPED_TRACE(std::to_string(inputs.size()) + " inputs, jobs " + std::to_string(jobs));
      const Outcome records = runInto(inputs, DailyFormat::record, jobs);
      EXPECT_EQ("", records.failure);
      EXPECT_EQ(csv.bytes, rowsOfRecords(records.bytes));
    }
  }
}

TEST_F(JobSink, AFailureLeavesTheRecordsBeforeItAndTheProgramsMessage) {
  std::string text;
  generator::HourlyInputGenerator generate(3);
  for (int i = 0; i < 40; ++i) generate.appendStationDay(text);
  const std::size_t lineEnd = text.find('\n', text.size() / 2);
  text[lineEnd + 1 + 30] = 'x';  // in the latitude field of the next record
  write("bad.txt", text);
  const std::string bad = path("bad.txt").string();
  const Outcome csv = runInto({bad}, DailyFormat::csv, 1);
  ASSERT_NE("", csv.failure);
  for (const int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    const Outcome records = runInto({bad}, DailyFormat::record, jobs);
    EXPECT_EQ(csv.failure, records.failure);
    EXPECT_EQ(csv.bytes, rowsOfRecords(records.bytes));
  }
}

TEST_F(JobSink, APreparingSinkIsShownEachChunkOnItsWorkerAndGetsTheSameBytes) {
  std::string text;
  generator::HourlyInputGenerator generate(5);
  for (int i = 0; i < 300; ++i) generate.appendStationDay(text);
  write("large.txt", text);
  text[text.find('\n', text.size() * 2 / 3) + 1 + 30] = 'x';  // a bad record two thirds in
  write("bad.txt", text);
  for (const char* name : {"large.txt", "bad.txt"}) {
    const std::vector<std::string> inputs{path(name).string()};
    for (const DailyFormat format : {DailyFormat::csv, DailyFormat::record}) {
      for (const bool keepGoing : {false, true}) {
        SCOPED_TRACE(std::string(name) + (format == DailyFormat::csv ? ", csv" : ", records") +
                     (keepGoing ? ", keeping going" : ""));
        const Outcome plain = runInto(inputs, format, 1, nullptr, keepGoing);
        PreparingSink sink;
        const Outcome prepared = runInto(inputs, format, 3, &sink, keepGoing);
        EXPECT_EQ(plain.failure, prepared.failure);
        EXPECT_EQ(plain.bytes, sink.text);
        EXPECT_EQ(0, sink.preparedWritesAmiss);
        EXPECT_EQ(0, sink.shownOnTheWriter);
        if (keepGoing) {
          // The writer holds a file's lines before they reach the output: none is prepared.
          EXPECT_EQ(0, sink.chunksShown);
          EXPECT_EQ(0, sink.preparedWrites);
        } else {
          EXPECT_GT(sink.chunksShown, 10);
          EXPECT_GT(sink.preparedWrites, 10);
        }
      }
    }
  }
}

TEST_F(JobSink, NoFileIsOpenedNorHeaderWritten) {
  write("empty.txt", "");
  const std::string empty = path("empty.txt").string();
  const Outcome records = runInto({empty}, DailyFormat::record, 1);
  EXPECT_EQ("", records.failure);
  EXPECT_EQ("", records.bytes);
  EXPECT_EQ(csvHeader(), runInto({empty}, DailyFormat::csv, 1).bytes);
  EXPECT_EQ(std::vector<std::string>{}, hiddenFiles());  // no temporary output either
}

}  // namespace
}  // namespace tervale::testing
