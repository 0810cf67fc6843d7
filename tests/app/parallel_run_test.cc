// End-to-end: the executable gives the same standard output, standard error, exit
// status and output file for every number of jobs and every chunk size, on good
// inputs and on inputs that fail part way, one file or several, plain or compressed.
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "support/day_fixture.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

class ParallelRun : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    static const std::string input = generator::generateHourlyInput(1'500'000);
    const std::size_t third = input.find('\n', input.size() / 3) + 1;
    const std::size_t half = input.find('\n', input.size() / 2) + 1;
    write("obs.txt", input);
    write("earlier.txt", testing::earlierDailyFile());
    write("a.txt", input.substr(0, third));
    write("b.txt", input.substr(third, half - third - 30));  // ends inside a line
    write("c.txt", input.substr(half - 30));
    std::string bad = input;
    bad[input.find('\n', input.size() * 3 / 4) + 90] = 'x';
    write("bad.txt", bad);
    testing::Record stop;
    stop.station = 999999;
    stop.wban = 99999;
    write("stop.txt", input.substr(0, third) + testing::hourlyLine(stop) + "\n" + bad.substr(third));
  }
};

// Where two runs' bytes part: "at byte N of M and K", or "" when they are the same.
std::string whereTheyPart(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return "at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size());
}

// The shell words of a run that writes `file`, then show on standard output the file's
// bytes followed by the run's standard error and exit status.
std::string thenShow(const std::string& run, const std::string& file) {
  return run + " 2>run.err; echo \"exit $?\" >>run.err; cat " + file + " run.err";
}

TEST_F(ParallelRun, EveryJobCountAndChunkSizeGivesTheSameRun) {
  struct Case { const char* what; std::string arguments; const char* setup; };
  const Case cases[] = {
      {"one file", "obs.txt", ""},
      {"three files, one ending inside a line", "a.txt b.txt c.txt", ""},
      {"a bad record late in the file", "bad.txt", ""},
      {"a bad record in the second file", "a.txt bad.txt", ""},
      {"the stop record before a bad record", "stop.txt", ""},
      {"an output file left by a failure", thenShow("-o daily.txt obs.txt bad.txt", "daily.txt"), ""},
      {"an output file appended to", thenShow("--append -o daily.txt obs.txt", "daily.txt"),
       "cp earlier.txt daily.txt &&"},
      {"a gzip output", thenShow("-o daily.gz obs.txt", "daily.gz"), ""},
      {"a gzip output appended to", thenShow("--append -o daily.gz obs.txt", "daily.gz"),
       "gzip -c earlier.txt > daily.gz &&"},
      {"compressed files", "a.gz b.txt c.gz", "gzip -c a.txt > a.gz && gzip -c c.txt > c.gz &&"},
      {"standard input", "- < bad.txt", ""},
      {"a selection of dates", "--from 2000-01-01 --to 2009-12-31 a.txt b.txt c.txt", ""},
      {"the days not written, on standard output", "-o daily.txt --unwritten - a.txt b.txt c.txt", ""},
      {"keeping going past bad files", "--keep-going a.txt bad.txt b.txt gone.txt c.txt", ""},
      {"keeping going, standard input among the files", "--keep-going a.txt bad.txt - c.txt < b.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::RunResult single = run(c.setup, std::string("--jobs 1 ") + c.arguments);
    for (const char* jobs : {"1", "2", "7"}) {
      for (const char* chunk : {"1024", "3000", "65536"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs + ", chunks of " + chunk);
        const testing::RunResult chunked =
            run(c.setup, std::string("-j ") + jobs + " --chunk-size " + chunk + " " + c.arguments);
        EXPECT_EQ(single.status, chunked.status);
        EXPECT_EQ(single.err, chunked.err);
        EXPECT_EQ("", whereTheyPart(single.out, chunked.out)) << "standard output with one job and with " << jobs;
      }
    }
  }
}

// The parameter file's run uses every core; what it leaves is what one job writes to
// standard output with the same reading rules: the header and the days finished.
TEST_F(ParallelRun, ParameterFileRunUsesEveryCoreAndGivesTheSameFile) {
  for (const char* input : {"obs.txt", "bad.txt", "stop.txt"}) {
    SCOPED_TRACE(input);
    const testing::RunResult single = run("", std::string("--strict --jobs 1 ") + input);
    writeParameters(std::string(input) + "\ndaily.txt\n");
    const testing::RunResult parameters = run();
    EXPECT_EQ(single.status, parameters.status);
    EXPECT_EQ(single.err, parameters.err);
    EXPECT_TRUE(single.out == read("daily.txt"));
  }
}

TEST_F(ParallelRun, JobsAndChunkSizeTakePositiveNumbers) {
  for (const char* arguments : {"-j 0 obs.txt", "--jobs x obs.txt", "--chunk-size 0 obs.txt", "--chunk-size", "-j"}) {
    SCOPED_TRACE(arguments);
    const testing::RunResult result = run("", arguments);
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.out);
  }
  EXPECT_EQ(run("", "--jobs 1 obs.txt").out, run("", "-j3 --jobs=4 --chunk-size=5000 obs.txt").out);
}

}  // namespace
}  // namespace tervale
