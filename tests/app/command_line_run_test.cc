// End-to-end tests of the command-line form: the real executable with arguments, in a
// scratch working directory. The parameter-file run of the same input is the reference.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "generator/hourly_generator.h"
#include "output/daily_line.h"
#include "support/day_fixture.h"
#include "support/real_files.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;

class CommandLineRun : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    static const std::string input = generator::generateHourlyInput(400000);
    input_ = input;
    write("obs.txt", input_);
    writeParameters("obs.txt\nreference.txt\n");
    const testing::RunResult reference = run();
    ASSERT_EQ(0, reference.status) << reference.err;
    reference_ = read("reference.txt");
    ASSERT_GT(reference_.size(), 40u * 145u);
  }

  // Runs with `arguments` and expects success with nothing on standard error.
  std::string runOk(const std::string& arguments, const std::string& setup = "") {
    const testing::RunResult result = run(setup, arguments);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("", result.err);
    return result.out;
  }

  std::string input_;
  std::string reference_;
};

TEST_F(CommandLineRun, EveryFormOfTheInputGivesTheParameterFileBytes) {
  const std::size_t half = input_.find('\n', input_.size() / 2) + 1;
  write("first.txt", input_.substr(0, half));
  write("second.txt", input_.substr(half));
  struct Case { const char* what; const char* arguments; const char* setup; };
  const Case cases[] = {
      {"a path, to standard output", "--strict obs.txt", ""},
      {"-o a file", "--strict -o daily.txt obs.txt && cat daily.txt", ""},
      {"standard input", "--strict - < obs.txt", ""},
      {"options without an input read standard input", "--strict -o - < obs.txt", ""},
      {"two inputs are their concatenation", "--strict first.txt second.txt", ""},
      {"gzip", "--strict obs.gz", "gzip -c obs.txt > obs.gz &&"},
      {"gzip of several members", "--strict parts.gz", "(gzip -c first.txt; gzip -c second.txt) > parts.gz &&"},
      {"gzip through standard input", "--strict - < obs.gz", "gzip -c obs.txt > obs.gz &&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reference_, runOk(c.arguments, c.setup));
  }
}

TEST_F(CommandLineRun, ArchiveModeChangesNothingWhereNoGroupIsUnknownAndNoLineLong) {
  // The bundled example has no line over 1024 characters, and its only group missing
  // from the table stands last in its section.
  std::ifstream in(std::string(TERVALE_SOURCE_DIR) + "/examples/hourly-sample.txt", std::ios::binary);
  write("sample.txt", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  writeParameters("sample.txt\nsample-daily.txt\n");
  ASSERT_EQ(0, run().status);
  EXPECT_EQ(read("sample-daily.txt"), runOk("--archive sample.txt"));
}

TEST_F(CommandLineRun, AppendKeepsTheContentAndWritesNoHeader) {
  write("daily.txt", testing::earlierDailyFile());
  EXPECT_EQ("", runOk("--strict --append -o daily.txt obs.txt"));
  EXPECT_EQ(testing::earlierDailyFile() + reference_.substr(headerLine().size()), read("daily.txt"));
}

TEST_F(CommandLineRun, EachFilesLastLineEndsAtTheEndOfItsFile) {
  // Two files split inside the line that begins at `middle`; the second one begins with
  // the line after it. They read as the one file that puts a LF between them. Before, the
  // first file's last line ran on into the second file's first line.
  const std::size_t middle = input_.find('\n', input_.size() / 2) + 1;
  const std::size_t lf = input_.find('\n', middle);
  ASSERT_GT(lf - middle, 150u);
  struct Case { const char* what; std::size_t cut; };
  const Case cases[] = {
      {"a whole record without its LF", lf},
      {"a record cut inside its additional data", middle + 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("first.txt", input_.substr(0, c.cut));
    write("second.txt", input_.substr(lf + 1));
    write("joined.txt", input_.substr(0, c.cut) + "\n" + input_.substr(lf + 1));
    const std::string joined = runOk("--strict joined.txt");
    EXPECT_EQ(joined, runOk("--strict first.txt second.txt"));
    if (c.cut == lf) {
      EXPECT_EQ(reference_, joined);  // the whole record: the input itself
    }
  }

  // Cut inside the fixed sections, the last line is a record cut short, in its own file.
  write("first.txt", input_.substr(0, middle + 40));
  const testing::RunResult result = run("", "first.txt second.txt");
  EXPECT_EQ(1, result.status);
  const long long lines = std::count(input_.begin(), input_.begin() + static_cast<long>(middle), '\n') + 1;
  EXPECT_EQ("tervale-daily: error: first.txt: line " + std::to_string(lines) +
                ": 40 characters, a record needs at least 105 (the line is cut short)\n",
            result.err);
}

TEST_F(CommandLineRun, ErrorsNameTheFileAndItsOwnLine) {
  write("first.txt", input_.substr(0, input_.find('\n') + 1));
  std::string bad = input_.substr(0, input_.find('\n') + 1);
  bad[90] = 'x';  // column 91, the air temperature
  write("bad.txt", "\n" + bad);
  const testing::RunResult result = run("", "first.txt bad.txt");
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("tervale-daily: error: bad.txt: line 2, columns 88-92: malformed integer field (character 'x')\n",
            result.err);
}

TEST_F(CommandLineRun, UsageErrorsExitWithTwoAndOneLine) {
  for (const char* arguments : {"--bogus obs.txt", "-o", "-o a -o b obs.txt"}) {
    SCOPED_TRACE(arguments);
    const testing::RunResult result = run("", arguments);
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(0u, result.err.rfind("tervale-daily: usage error: ", 0)) << result.err;
    EXPECT_EQ(result.err.size() - 1, result.err.find('\n'));
  }
  const testing::RunResult help = run("", "--help");
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("Tervale/Param.txt"));
  EXPECT_EQ(0, run("", "--version").status);
}

TEST_F(CommandLineRun, ProgressIsSilentWhenStandardErrorIsNoTerminal) {
  EXPECT_EQ(reference_, runOk("--strict --progress obs.txt"));
}

TEST_F(CommandLineRun, ProgressOnATerminalIsOneLineRedrawnThenTheSummary) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script command";
  // script gives the program a terminal and keeps what it wrote there.
  const std::string command = "cd '" + dir_.string() + "' && script -qec \"'" TERVALE_BINARY
                              "' --strict --progress -o daily.txt obs.txt\" terminal.txt </dev/null >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  const std::string screen = read("terminal.txt");
  const std::size_t first = screen.find("\r\033[K");
  const std::size_t last = screen.rfind("\r\033[K");
  ASSERT_NE(std::string::npos, first) << screen;
  const std::string status = screen.substr(first, last - first);
  EXPECT_NE(std::string::npos, status.find("records/s")) << screen;
  EXPECT_NE(std::string::npos, status.find("station-days written")) << screen;
  EXPECT_EQ(std::string::npos, status.find('\n')) << "the status line never moves down: " << screen;
  // It ends with the summary line of --stats, which stays.
  const std::string summary = screen.substr(last + 4);
  EXPECT_EQ(0u, summary.rfind("tervale-daily: ", 0)) << screen;
  EXPECT_NE(std::string::npos, summary.find(" records read, ")) << screen;
  EXPECT_NE(std::string::npos, summary.find(" MB/s\r\n")) << screen;
  EXPECT_EQ(reference_, read("daily.txt"));
}

// With several jobs the status line tells the records and days of the chunks written so
// far; it showed 0 records/s and 0 station-days throughout.
TEST_F(CommandLineRun, ProgressWithSeveralJobsShowsTheCountsSoFar) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script command";
  const std::size_t half = input_.find('\n', input_.size() / 2) + 1;
  write("first.txt", input_.substr(0, half));
  write("second.txt", input_.substr(half));
  const std::string command = "cd '" + dir_.string() + "' && gzip first.txt second.txt && script -qec \"'" TERVALE_BINARY
                              "' --strict --progress -j 3 --chunk-size 8192 -o daily.txt first.txt.gz second.txt.gz\" "
                              "terminal.txt </dev/null >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  const std::string screen = read("terminal.txt");
  const std::string redraw = "\r\033[K";
  std::size_t at = screen.find(redraw);
  ASSERT_NE(std::string::npos, at) << screen;
  int shown = 0;
  for (std::size_t next = screen.find(redraw, at + 1); next != std::string::npos; next = screen.find(redraw, at + 1)) {
    const std::string status = screen.substr(at + redraw.size(), next - at - redraw.size());
    at = next;
    if (status.empty()) continue;
    ++shown;
    EXPECT_EQ(std::string::npos, status.find(" 0 records/s")) << status;
    EXPECT_EQ(std::string::npos, status.find(" 0 station-days written")) << status;
  }
  EXPECT_GE(shown, 1) << screen;
  EXPECT_EQ(reference_, read("daily.txt"));
}

// Keeping going, the days of an input are held until it has been read to its end: the
// status line counts them as held meanwhile, for every job count (it showed 0
// station-days until the input ended). Standard input stops half way for a while, so
// that the line is drawn again with the days of the first half held.
TEST_F(CommandLineRun, ProgressKeepingGoingCountsTheDaysHeld) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script command";
  const std::size_t half = input_.find('\n', input_.size() / 2) + 1;
  write("first.txt", input_.substr(0, half));
  write("second.txt", input_.substr(half));
  for (const char* jobs : {"-j 1", "-j 3 --chunk-size 8192"}) {
    SCOPED_TRACE(jobs);
    const std::string command = "cd '" + dir_.string() + "' && script -qec \"{ cat first.txt; sleep 0.4; cat second.txt; } | '" +
                                TERVALE_BINARY "' --strict --keep-going --progress " + jobs +
                                " -o daily.txt -\" terminal.txt </dev/null >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    const std::string screen = read("terminal.txt");
    const std::string held = " held until their input ends";
    long long mostHeld = 0;
    for (std::size_t at = screen.find(held); at != std::string::npos; at = screen.find(held, at + 1)) {
      const std::size_t number = screen.rfind(", ", at) + 2;
      const std::string status = screen.substr(screen.rfind("\r\033[K", at), at + held.size());
      EXPECT_NE(std::string::npos, status.find(" 0 station-days written,")) << "nothing stands before the end: " << status;
      mostHeld = std::max(mostHeld, std::stoll(screen.substr(number, at - number)));
    }
    EXPECT_GT(mostHeld, 15) << screen;  // of the 51 days, half of them in the first half
    EXPECT_EQ(reference_, read("daily.txt"));
  }
}

TEST_F(CommandLineRun, MissingInputFailsBeforeTheOutputIsTouched) {
  write("daily.txt", "keep\r\n");
  const testing::RunResult result = run("", "-o daily.txt obs.txt missing.txt");
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.err.find("missing.txt: cannot open input file")) << result.err;
  EXPECT_EQ("keep\r\n", read("daily.txt"));
  const testing::RunResult over = run("", "-o obs.txt daily.txt obs.txt");
  EXPECT_EQ(1, over.status);
  EXPECT_NE(std::string::npos, over.err.find("obs.txt: output file is the input file")) << over.err;
  EXPECT_EQ(input_, read("obs.txt"));
}

TEST_F(CommandLineRun, DamagedCompressedInputFails) {
  const testing::RunResult cut = run("gzip -c obs.txt | head -c 3000 > cut.gz &&", "cut.gz");
  EXPECT_EQ(1, cut.status);
  EXPECT_NE(std::string::npos, cut.err.find("cut.gz: compressed data is damaged in member 1 (it is cut short)")) << cut.err;
  const testing::RunResult trailing = run("(gzip -c obs.txt; echo junk) > trailing.gz &&", "trailing.gz");
  EXPECT_EQ(1, trailing.status);
  EXPECT_NE(std::string::npos, trailing.err.find("trailing.gz: data after the end")) << trailing.err;
}

// The real archive files: the default reading takes each to its end; --strict stops on
// the ones with summary records longer than 1024 characters, naming the way out.
TEST(RealFiles, EveryFileIsReadToItsEndUnlessStrict) {
  int longLineFiles = 0;
  const std::vector<fs::path> files = testing::realFiles();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string quoted = "'" + file.string() + "'";
    for (const char* reading : {"", "--archive "}) {
      const std::string command = "'" TERVALE_BINARY "' " + std::string(reading) + quoted + " > /dev/null 2>&1";
      EXPECT_EQ(0, std::system(command.c_str())) << reading;
    }
    // Sorted by station, date and time: no warning, except that no day is written from
    // the offshore file (no air temperature) and the 1928 one (three records a day).
    const std::string warnings = "test -z \"$('" TERVALE_BINARY "' " + quoted + " 2>&1 >/dev/null)\"";
    const std::string stem = testing::stemOf(file);
    EXPECT_EQ(stem != "994035-99999-2013" && stem != "104270-99999-1928", std::system(warnings.c_str()) == 0);
    const std::string strictRun = "'" TERVALE_BINARY "' --strict " + quoted +
                                  " 2>&1 >/dev/null | grep -q 'longer than 1024 characters.*without --strict'";
    if (std::system(strictRun.c_str()) == 0) ++longLineFiles;
  }
  // The whole collection, or the three bundled copies, one of them an airport file.
  EXPECT_GT(files.size(), testing::haveRealFileCollection() ? 10u : 2u);
  EXPECT_GE(longLineFiles, testing::haveRealFileCollection() ? 7 : 1);
}

}  // namespace
}  // namespace tervale

namespace tervale {
namespace {

// The bundled example through the parameter file, against the daily file kept beside
// the tests: any change to a rule shows here as a changed line.
using ScratchRunOfExample = testing::ScratchRun;

TEST_F(ScratchRunOfExample, BundledExampleGivesTheKeptDailyFile) {
  const std::string source = TERVALE_SOURCE_DIR;
  writeParameters(source + "/examples/hourly-sample.txt\ndaily.txt\n");
  const testing::RunResult result = run();
  ASSERT_EQ(0, result.status) << result.err;
  std::ifstream kept(source + "/tests/data/daily-sample.expected", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), read("daily.txt"));
}

}  // namespace
}  // namespace tervale
