// End-to-end: --keep-going leaves out each input that fails, whole, as if it had not been
// named: the output, the warnings and the state the next input meets are those of the
// run over the good inputs alone; the run ends with the error line of each input left
// out and exit status 1, the same for every number of jobs.
#include <algorithm>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "io/line_sink.h"
#include "run/job.h"
#include "support/day_fixture.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

class KeepGoing : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    static const std::string input = generator::generateHourlyInput(1'200'000);
    // Cut inside station-days, so that a day runs on from one file into the next, and a
    // file left out between them would break it.
    std::vector<std::size_t> cuts = {0};
    for (const std::size_t quarter : {1u, 2u, 3u}) cuts.push_back(input.find('\n', input.size() * quarter / 4 + 7000) + 1);
    cuts.push_back(input.size());
    for (std::size_t i = 0; i < 4; ++i) {
      parts_.push_back(input.substr(cuts[i], cuts[i + 1] - cuts[i]));
      // A daily summary record after the first line, stepped over and counted by --stats.
      const std::size_t second = parts_.back().find('\n') + 1;
      parts_.back().insert(second, parts_.back().substr(0, second).replace(41, 5, "SOD  "));
      write(std::string(1, static_cast<char>('a' + i)) + ".txt", parts_.back());
    }
    // The bad inputs each begin as a good one would, so that a file left out half read
    // would leave its records in the state.
    std::string malformed = parts_[2];
    malformed[malformed.find('\n', malformed.size() / 2) + 90] = 'x';
    write("malformed.txt", malformed);
    write("foreign.md", "# Station files\n\nThe hourly files of 2014.\n");
    write("xz-file", std::string("\xfd" "7zXZ", 6) + "rest");
  }

  std::vector<std::string> parts_;
};

TEST_F(KeepGoing, AFileThatFailsIsLeftOutWholeForEveryJobCount) {
  // b.gz cut short: its damage shows only after its first records were read.
  const std::string setup = "gzip -c b.txt | head -c 20000 > damaged.gz &&";
  const std::string list = "a.txt damaged.gz b.txt foreign.md missing.txt c.txt malformed.txt xz-file d.txt";
  const testing::RunResult good = run("", "-j 1 a.txt b.txt c.txt d.txt");
  ASSERT_EQ(0, good.status) << good.err;
  const std::size_t lineFeed = parts_[2].find('\n', parts_[2].size() / 2);
  const long long badLine = std::count(parts_[2].begin(), parts_[2].begin() + static_cast<long>(lineFeed), '\n') + 2;
  const std::string leftOut =
      "tervale-daily: error: damaged.gz: compressed data is damaged in member 1 (it is cut short)\n"
      "tervale-daily: error: foreign.md: line 1: not an hourly record file (text \"# Station files\")\n"
      "tervale-daily: error: missing.txt: cannot open input file: No such file or directory\n"
      "tervale-daily: error: malformed.txt: line " + std::to_string(badLine) +
      ", columns 88-92: malformed integer field (character 'x')\n"
      "tervale-daily: error: xz-file: compressed with xz: decompress it first (xz -dc xz-file | tervale-daily -)\n";
  struct Case { const char* what; std::string arguments; };
  const Case cases[] = {
      {"files side by side", list},
      {"one record loop: standard input among them", "a.txt damaged.gz b.txt foreign.md missing.txt - malformed.txt xz-file d.txt < c.txt"},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "2", "7"}) {
      for (const char* chunk : {"1024", "65536"}) {
        SCOPED_TRACE(std::string(c.what) + ", jobs " + jobs + ", chunks of " + chunk);
        const testing::RunResult kept =
            run(setup, std::string("--keep-going -j ") + jobs + " --chunk-size " + chunk + " " + c.arguments);
        EXPECT_EQ(1, kept.status);
        EXPECT_TRUE(good.out == kept.out) << good.out.size() << " bytes of the good files, " << kept.out.size();
        EXPECT_EQ(good.err + leftOut, kept.err);
      }
    }
  }
  // The records, summary records and days of --stats are those of the good files alone.
  const auto counts = [](const std::string& err) { return err.substr(0, err.find(" stations, ")); };
  const std::string goodCounts = counts(run("", "--stats a.txt b.txt c.txt d.txt").err);
  ASSERT_NE(std::string::npos, goodCounts.find(" 4 summary records skipped")) << goodCounts;
  for (const char* jobs : {"1", "7"}) {
    SCOPED_TRACE(std::string("--stats, jobs ") + jobs);
    EXPECT_EQ(goodCounts, counts(run(setup, std::string("--stats --keep-going -j ") + jobs + " " + list).err));
  }
}

// The stop record in a compressed file ends the stream, and the file stands once the
// member the stop record stands in checks out: damage in a later member, which one job
// never reads, leaves it in; damage after the stop record in its own member leaves it
// out, and the stream goes on with the next file. Files large enough to be read as
// several chunks, with several jobs, as with one.
TEST_F(KeepGoing, AStopRecordsFileStandsOnceItsOwnMemberChecksOut) {
  testing::Record stop;
  stop.station = 999999;
  stop.wban = 99999;
  const std::string& b = parts_[1];
  const std::size_t third = b.find('\n', b.size() / 3) + 1;
  const std::size_t twoThirds = b.find('\n', b.size() * 2 / 3) + 1;
  const std::string first = testing::gzipMember(b.substr(0, third));
  const std::string withStop =
      testing::gzipMember(b.substr(third, twoThirds - third) + testing::hourlyLine(stop) + "\n");
  const std::string last = testing::gzipMember(b.substr(twoThirds));
  const auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string file;
    const char* leftOut;  // the error line of the file left out, if it is
  };
  const Case cases[] = {
      {"damage in a later member", first + withStop + flipped(last, last.size() / 2), nullptr},
      {"a later member cut short", first + withStop + last.substr(0, last.size() / 2), nullptr},
      {"damage after the stop record in its member", first + flipped(withStop, withStop.size() - 12) + last,
       "stop.gz: compressed data is damaged in member 2"},
  };
  for (const Case& c : cases) {
    write("stop.gz", c.file);
    const std::string list = "a.txt stop.gz c.txt d.txt";
    const testing::RunResult single = run("", "--keep-going -j 1 " + list);
    SCOPED_TRACE(std::string(c.what) + ": " + single.err);
    if (c.leftOut == nullptr) {
      // The stream ends at the stop record: the good files before it and its days.
      EXPECT_EQ(0, single.status);
      EXPECT_EQ("", single.err);
      EXPECT_GT(single.out.size(), run("", "a.txt").out.size());
    } else {
      // Left out: the run over the other files.
      EXPECT_EQ(1, single.status);
      EXPECT_EQ(0u, single.err.find(std::string("tervale-daily: error: ") + c.leftOut)) << single.err;
      EXPECT_TRUE(run("", "a.txt c.txt d.txt").out == single.out);
    }
    for (const char* jobs : {"-j 2 --chunk-size 65536", "-j 7 --chunk-size 3000", "-j 7"}) {
      SCOPED_TRACE(jobs);
      const testing::RunResult several = run("", std::string("--keep-going ") + jobs + " " + list);
      EXPECT_EQ(single.status, several.status);
      EXPECT_EQ(single.err, several.err);
      EXPECT_TRUE(single.out == several.out) << single.out.size() << " bytes with one job, " << several.out.size();
    }
  }
}

// Past what memory holds, the days of an input go to a temporary file in the output's
// folder where the output is a file, else in $TMPDIR; where no such file can be made
// they stay in memory. Either way every job count writes what a run over the good
// files writes.
TEST_F(KeepGoing, WithoutATemporaryFolderEveryJobCountWritesTheSame) {
  // More daily lines than are held in memory.
  static const std::string large = generator::generateHourlyInput(12'000'000, 7);
  write("large.txt", large);
  const std::string good = run("", "-j 1 --unwritten good.csv large.txt d.txt").out;
  ASSERT_GT(good.size(), std::size_t{300} << 10);
  for (const char* jobs : {"1", "2"}) {
    for (const char* output : {"", "-o daily.txt"}) {
      SCOPED_TRACE(std::string("jobs ") + jobs + ", output " + (*output ? output : "standard output"));
      std::filesystem::remove(path("daily.txt"));
      const testing::RunResult kept = run("TMPDIR=/nonexistent", std::string("--keep-going -j ") + jobs + " " + output +
                                                                     " --unwritten unwritten.csv large.txt foreign.md d.txt");
      EXPECT_EQ(1, kept.status);
      EXPECT_EQ("tervale-daily: error: foreign.md: line 1: not an hourly record file (text \"# Station files\")\n", kept.err);
      EXPECT_TRUE(good == (*output ? read("daily.txt") : kept.out)) << good.size() << " bytes of the good files";
      EXPECT_TRUE(read("good.csv") == read("unwritten.csv"));
      EXPECT_TRUE(hiddenFiles().empty());
    }
  }
}

// The station-days written that a job counts (the progress line's) are its daily lines,
// also when an input's lines were held and handed on many at a time.
TEST_F(KeepGoing, EveryJobCountCountsTheDaysItWrites) {
  for (const bool keepGoing : {false, true}) {
    for (const int jobs : {1, 2, 7}) {
      SCOPED_TRACE(std::string(keepGoing ? "keeping going" : "not keeping going") + ", jobs " + std::to_string(jobs));
      Job job;
      for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) job.inputs.push_back(path(name).string());
      if (keepGoing) job.inputs.insert(job.inputs.begin() + 2, path("malformed.txt").string());
      job.commandLineInputs = true;
      job.readingRules.archive = true;
      job.header = HeaderRule::none;
      job.keepGoing = keepGoing;
      job.jobs = jobs;
      job.chunkSize = 4096;
      StringSink sink;
      job.sink = &sink;
      const JobProgress::Counts counts = runJob(*testing::freshDay(), job);
      const long long lines = std::count(sink.text.begin(), sink.text.end(), '\n');
      ASSERT_GT(lines, 100);
      EXPECT_EQ(lines, counts.daysWritten);
      EXPECT_EQ(keepGoing ? 1u : 0u, counts.inputsLeftOut.size());
    }
  }
}

}  // namespace
}  // namespace tervale
