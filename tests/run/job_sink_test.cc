// A job whose daily lines go to a sink of its caller: no file is opened, and in the
// record format the sink receives the bytes of one DailyRecord per written day, in
// stream order, with no header, the same days and values as the CSV rows of the same
// job, whatever the number of threads and however the inputs are read (one stream, a
// file cut in place, files side by side).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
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

Outcome runInto(const std::vector<std::string>& inputs, DailyFormat format, int jobs) {
  Job job;
  job.inputs = inputs;
  job.commandLineInputs = true;
  job.readingRules.archive = true;
  job.readingRules.judgeFirstRecords = true;
  job.format = format;
  job.header = HeaderRule::whenStartingEmpty;
  job.jobs = jobs;
  job.chunkSize = 64 * 1024;  // many chunks even for a small file
  StringSink sink;
  job.sink = &sink;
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
