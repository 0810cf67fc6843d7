// End-to-end: what the output's name says. Without --format, *.csv and *.csv.gz are
// CSV; *.gz is written gzip-compressed, and appended to as a further member; --format
// fixed against a CSV name warns. An appending run refuses a file of the other format
// or compression before anything is written, and warns when its first day is not after
// the file's last day of that station.
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "output/csv_row.h"
#include "support/day_fixture.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

class OutputName : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    static const std::string input = generator::generateHourlyInput(300000);
    write("obs.txt", input);
    fixed_ = run("", "obs.txt").out;
    csv_ = run("", "--format csv obs.txt").out;
    ASSERT_GT(fixed_.size(), 10 * headerLine().size());
  }

  // The text of `name`, inflated when it is gzip data; `compressed` says whether it was.
  std::string content(const std::string& name, bool& compressed, int& members) {
    const std::string bytes = read(name);
    compressed = bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
    members = 0;
    if (!compressed) return bytes;
    std::string text;
    EXPECT_TRUE(testing::inflateMembers(bytes, text, members)) << name;
    return text;
  }

  void shell(const std::string& command) const {
    ASSERT_EQ(0, std::system(("cd '" + dir_.string() + "' && " + command).c_str())) << command;
  }

  std::string fixed_;
  std::string csv_;
};

TEST_F(OutputName, TheNameChoosesTheFormatAndTheCompression) {
  struct Name {
    const char* name;
    bool csv;   // the name says CSV
    bool gzip;  // the name says gzip
  };
  const Name names[] = {
      {"daily.txt", false, false},   {"daily", false, false},       {"daily.csv", true, false},
      {"DAILY.CSV", true, false},    {"daily.csv.gz", true, true},  {"daily.gz", false, true},
      {"daily.txt.gz", false, true}, {"daily.csv.txt", false, false}, {"daily.GZ", false, true},
  };
  for (const Name& n : names) {
    for (const char* format : {"", "fixed", "csv", "CSV"}) {
      SCOPED_TRACE(std::string(n.name) + " --format " + format);
      const std::string option = *format ? std::string("--format ") + format + " " : "";
      const testing::RunResult result = run("rm -f " + std::string(n.name) + " &&", option + "-o " + n.name + " obs.txt");
      ASSERT_EQ(0, result.status) << result.err;
      EXPECT_EQ("", result.out);
      const bool csv = std::string(format) == "" ? n.csv : std::string(format) != "fixed";
      const bool warned = n.csv && std::string(format) == "fixed";
      EXPECT_EQ(warned ? "tervale-daily: warning: " + std::string(n.name) +
                             ": --format fixed writes fixed-column lines into a file named as CSV\n"
                       : "",
                result.err);
      bool compressed = false;
      int members = 0;
      EXPECT_TRUE(content(n.name, compressed, members) == (csv ? csv_ : fixed_));
      EXPECT_EQ(n.gzip, compressed);
      EXPECT_EQ(n.gzip ? 1 : 0, members);
    }
  }
  // The same with --keep-going, past an input that fails.
  const testing::RunResult kept = run("", "-q --keep-going -o kept.csv.gz obs.txt missing.txt");
  EXPECT_EQ(1, kept.status);
  bool compressed = false;
  int members = 0;
  EXPECT_TRUE(content("kept.csv.gz", compressed, members) == csv_);
  EXPECT_TRUE(compressed);
  // Standard output is never compressed nor chosen by a name; -q silences the warning.
  EXPECT_TRUE(run("", "-o - obs.txt").out == fixed_);
  EXPECT_EQ("", run("", "-q --format fixed -o d.csv obs.txt").err);
}

TEST_F(OutputName, AppendingToAGzipFileAddsAMember) {
  // Onto a file of no member yet, one of a run with a header, and one left by gzip.
  ASSERT_EQ(0, run("", "--no-header --format csv -o a.csv.gz obs.txt").status);
  write("header.csv", std::string(csvHeader()));
  struct Case {
    const char* what;
    const char* setup;
    std::string before;  // the lines the file held
  };
  const std::string rows = csv_.substr(csvHeader().size());
  const Case cases[] = {
      {"missing", "rm -f d.csv.gz &&", ""},
      {"rows of an earlier run", "cp a.csv.gz d.csv.gz &&", rows},
      {"a header made by gzip", "gzip -c header.csv > d.csv.gz &&", std::string(csvHeader())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing::RunResult result = run(c.setup, "-q --append -o d.csv.gz obs.txt");
    ASSERT_EQ(0, result.status) << result.err;
    bool compressed = false;
    int members = 0;
    const std::string text = content("d.csv.gz", compressed, members);
    EXPECT_TRUE(text == (c.before.empty() ? csv_ : c.before + rows));
    EXPECT_EQ(c.before.empty() ? 1 : 2, members);
  }
  // A run that adds no day adds no member; one that fails leaves the file as it was, and
  // a new file is not made.
  const std::string before = read("d.csv.gz");
  ASSERT_EQ(0, run("", "-q --append -o d.csv.gz /dev/null").status);
  EXPECT_EQ(before, read("d.csv.gz"));
  std::string bad = read("obs.txt");
  bad[bad.find('\n', bad.size() / 2) + 90] = 'x';
  write("bad.txt", bad);
  EXPECT_EQ(1, run("", "-q --append -o d.csv.gz bad.txt").status);
  EXPECT_EQ(before, read("d.csv.gz"));
  EXPECT_EQ(1, run("", "-q -o new.csv.gz bad.txt").status);
  EXPECT_FALSE(exists("new.csv.gz"));
  EXPECT_TRUE(hiddenFiles().empty());
}

// The null device takes every write whole: runs into it end as runs into a file do,
// with one job or several, also when a bad record ends them.
TEST_F(OutputName, TheNullDeviceTakesTheRunLikeAFile) {
  std::string bad = read("obs.txt");
  bad[bad.find('\n', bad.size() / 2) + 90] = 'x';
  write("bad.txt", bad);
  for (const char* jobs : {"1", "4"}) {
    const testing::RunResult good = run("", std::string("-j ") + jobs + " -o /dev/null obs.txt");
    EXPECT_EQ(0, good.status) << jobs;
    EXPECT_EQ("", good.out + good.err) << jobs;
    const testing::RunResult failed = run("", std::string("-j ") + jobs + " -o /dev/null bad.txt");
    EXPECT_EQ(1, failed.status) << jobs;
    EXPECT_EQ(run("", std::string("-j ") + jobs + " -o out.txt bad.txt").err, failed.err) << jobs;
  }
}

TEST_F(OutputName, AppendingRefusesAnotherFormatBeforeWritingAnything) {
  const std::string fixedDays = fixed_.substr(headerLine().size());
  const std::string csvRows = csv_.substr(csvHeader().size());
  write("fixed.txt", fixed_);
  write("csv.txt", csv_);
  write("fixed-days.txt", fixedDays);
  write("csv-rows.txt", csvRows);
  write("notes.txt", "notes on the stations\n");
  struct Case {
    const char* what;
    const char* setup;    // makes the output from the files above
    const char* options;  // before the input
    const char* refusal;  // what the error line says; nullptr: appended
  };
  const Case cases[] = {
      {"fixed onto fixed", "cp fixed.txt d.txt &&", "-o d.txt", nullptr},
      {"csv onto csv", "cp csv.txt d.csv &&", "-o d.csv", nullptr},
      {"fixed onto fixed lines without a header", "cp fixed-days.txt d.txt &&", "-o d.txt", nullptr},
      {"csv onto rows without a header", "cp csv-rows.txt d.txt &&", "--format csv -o d.txt", nullptr},
      {"csv onto a fixed file", "cp fixed.txt d.txt &&", "--format csv -o d.txt",
       "d.txt: the file holds fixed-column lines (its first line is their header): CSV rows are not appended to "
       "it; give --format fixed to append to it"},
      {"fixed onto a CSV file", "cp csv.txt d.csv &&", "--format fixed -o d.csv",
       "d.csv: the file holds CSV rows (its first line is their header): fixed-column lines are not appended to "
       "it; give --format csv to append to it"},
      {"fixed onto a CSV file named otherwise", "cp csv.txt d.txt &&", "-o d.txt", "(its first line is their header)"},
      {"csv onto fixed lines without a header", "cp fixed-days.txt d.csv &&", "-o d.csv",
       "d.csv: the file holds fixed-column lines (its last line is one)"},
      {"fixed onto rows without a header", "cp csv-rows.txt d.txt &&", "-o d.txt",
       "d.txt: the file holds CSV rows (its last line is one)"},
      {"onto notes", "cp notes.txt d.txt &&", "-o d.txt",
       "d.txt: the file's last line is not one of the fixed-column lines of a daily file: fixed-column lines are "
       "not appended to it"},
      {"plain lines onto gzip data", "gzip -c fixed.txt > d.txt &&", "-o d.txt",
       "d.txt: the file is gzip-compressed: plain lines are not appended to it"},
      {"a member onto plain lines", "cp fixed.txt d.gz &&", "-o d.gz",
       "d.gz: the file is not gzip-compressed: a gzip member is not appended to it"},
      {"a member onto damaged gzip data", "gzip -c fixed.txt | head -c 600 > d.gz &&", "-o d.gz",
       "; nothing was appended to it"},
      {"a member onto gzip data of the other format", "gzip -c csv.txt > d.gz &&", "-o d.gz",
       "d.gz: the file holds CSV rows"},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "4", "1 --keep-going"}) {
      SCOPED_TRACE(std::string(c.what) + ", jobs " + jobs);
      const std::string name = std::string(c.options).substr(std::string(c.options).rfind(' ') + 1);
      shell(c.setup + std::string(" true"));
      const std::string before = read(name);
      const testing::RunResult result = run("", std::string("-q -j ") + jobs + " --append " + c.options + " obs.txt");
      if (c.refusal == nullptr) {
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_GT(read(name).size(), before.size());
        continue;
      }
      EXPECT_EQ(1, result.status);
      EXPECT_EQ("", result.out);
      EXPECT_EQ(0u, result.err.rfind("tervale-daily: error: ", 0)) << result.err;
      EXPECT_EQ(result.err.size() - 1, result.err.find('\n')) << result.err;
      EXPECT_NE(std::string::npos, result.err.find(c.refusal)) << result.err;
      EXPECT_EQ(before, read(name));
      EXPECT_TRUE(hiddenFiles().empty());
    }
  }
}

TEST_F(OutputName, AppendingDaysThatMayBeThereWarns) {
  const std::string warning = "may already be there\n";
  struct Case {
    const char* what;
    std::string before;  // the file appended to
    bool warned;
  };
  // The generated input holds many stations: appended again, its first station's days
  // are in the file, though not at its end.
  const std::string lastLine = fixed_.substr(fixed_.rfind("\r\n", fixed_.size() - 3) + 2);
  ASSERT_NE(fixed_.substr(headerLine().size(), 12), lastLine.substr(0, 12));
  const Case cases[] = {
      {"the same input again", fixed_, true},
      {"after an earlier day of the first station", testing::earlierDailyFile(), false},
      {"after days of other stations alone", std::string(headerLine()) + lastLine, false},
  };
  for (const Case& c : cases) {
    for (const char* name : {"d.txt", "d.gz"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      write("before.txt", c.before);
      const std::string setup =
          std::string(name) == "d.gz" ? "gzip -c before.txt > d.gz &&" : "cp before.txt d.txt &&";
      const testing::RunResult result = run(setup, std::string("--append -o ") + name + " obs.txt");
      EXPECT_EQ(0, result.status) << result.err;
      const std::size_t at = result.err.find(warning);
      EXPECT_EQ(c.warned, at != std::string::npos) << result.err;
      if (c.warned) {
        EXPECT_EQ(result.err.size() - 1, result.err.find('\n')) << "one warning: " << result.err;
        EXPECT_NE(std::string::npos, result.err.find(std::string(", the first day appended to ") + name +
                                                     ", is not after the file's last day of the station, "))
            << result.err;
      }
      EXPECT_EQ("", run(setup, std::string("-q --append -o ") + name + " obs.txt").err);
    }
  }
}

}  // namespace
}  // namespace tervale
