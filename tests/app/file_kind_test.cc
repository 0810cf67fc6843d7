// End-to-end: the wrong kind of file. The command line names a compressor it does not
// read, or a first record that is no hourly record, in one line with exit status 1 and
// nothing on standard output; the parameter file reads gzip like the command line and
// is otherwise unchanged.
#include <string>

#include "generator/hourly_generator.h"
#include "output/daily_line.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

// Every test starts with its own obs.txt of generated hourly records: the good input that the
// compressed copies are made from and that stands before a wrong file where one follows it.
class FileKind : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    write("obs.txt", generator::generateHourlyInput(20000));
  }
  bool have(const char* tool) const {
    // The shell's own "command -v" gives status 0 only when the name resolves, and its output is
    // discarded. The name goes in unquoted, so it must be a plain word.
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
  }
};

TEST_F(FileKind, EachWrongKindIsOneLineAndNothingOnStandardOutput) {
  write("table.csv", "STATION,DATE,SOURCE,LATITUDE\n\"72530094846\",\"2014-01-01T00:51:00\",\"7\",\"41.995\"\n");
  write("README.md", "# Hourly files\n\nOne record per line.\n");
  write("tab.tsv", "station\tdate\n725300\t2014-01-01\n");
  const char binary[] = "\x00\x01\x02 not text at all, 30 characters or more";
  // The length is given because the first byte is NUL: built from the pointer alone, the string
  // would be empty and the file would count as an empty stream. The minus 1 leaves out the
  // literal's closing NUL.
  write("binary.dat", std::string(binary, sizeof binary - 1));
  // Good records follow the three bytes, so nothing but the mark can be the cause of the error.
  write("bom.txt", "\xEF\xBB\xBF" + read("obs.txt"));
  write("blank-then-csv.txt", "\n\nA,B,C\n");
  // The setup is a shell prefix ending in "&&", so the program runs only if its input could be
  // made. The arguments also pass through the shell, which is why they may hold quotes or a
  // redirection. The error leaves out the program's prefix and the newline, which the comparison
  // adds.
  struct Case { const char* tool; const char* setup; const char* arguments; std::string error; };
  // The suggested command must be fit to paste: a name with a blank is quoted there but not at the
  // start of the message, and standard input gets no name at all. With "obs.txt obs.xz" the good
  // file comes first and standard output must still be empty, so compression has to be noticed
  // before the first file's days are written.
  const Case cases[] = {
      {"xz", "xz -c obs.txt > obs.xz &&", "obs.xz", "obs.xz: compressed with xz: decompress it first (xz -dc obs.xz | tervale-daily -)"},
      {"bzip2", "bzip2 -c obs.txt > obs.bz2 &&", "obs.bz2", "obs.bz2: compressed with bzip2: decompress it first (bzip2 -dc obs.bz2 | tervale-daily -)"},
      {"zstd", "zstd -qc obs.txt > obs.zst &&", "obs.zst", "obs.zst: compressed with zstd: decompress it first (zstd -dc obs.zst | tervale-daily -)"},
      {"xz", "xz -c obs.txt > 'my obs.xz' &&", "'my obs.xz'", "my obs.xz: compressed with xz: decompress it first (xz -dc 'my obs.xz' | tervale-daily -)"},
      {"xz", "xz -c obs.txt > obs.xz &&", "- < obs.xz", "standard input: compressed with xz: decompress it first (xz -dc | tervale-daily -)"},
      {"xz", "xz -c obs.txt > obs.xz &&", "obs.txt obs.xz", "obs.xz: compressed with xz: decompress it first (xz -dc obs.xz | tervale-daily -)"},
      {"", "", "table.csv", "table.csv: line 1: not an hourly record file (comma-separated text \"STATION,DATE,SOURCE,LATITUDE\")"},
      {"", "", "tab.tsv", "tab.tsv: line 1: not an hourly record file (comma-separated text \"station\\tdate\")"},
      {"", "", "README.md", "README.md: line 1: not an hourly record file (text \"# Hourly files\")"},
      {"", "", "binary.dat", "binary.dat: line 1: not an hourly record file (binary data)"},
      {"", "", "bom.txt", "bom.txt: line 1: not an hourly record file (a UTF-8 byte-order mark)"},
      {"", "", "blank-then-csv.txt", "blank-then-csv.txt: line 3: not an hourly record file (comma-separated text \"A,B,C\")"},
      {"gzip", "gzip -c table.csv > table.gz &&", "table.gz", "table.gz: line 1: not an hourly record file (comma-separated text \"STATION,DATE,SOURCE,LATITUDE\")"},
      {"", "", "- < README.md", "standard input: line 1: not an hourly record file (text \"# Hourly files\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // An empty tool name marks a case that needs no outside program; a missing tool drops its own
    // case and the loop goes on.
    if (*c.tool != 0 && !have(c.tool)) {
      std::printf("%s not installed: its case is skipped\n", c.tool);
      continue;
    }
    // The empty string runs the default format. Both formats begin with a header, and neither
    // header may be out before the error.
    for (const char* format : {"", "--format csv "}) {
      const testing::RunResult result = run(c.setup, format + std::string(c.arguments));
      EXPECT_EQ(1, result.status);
      EXPECT_EQ("tervale-daily: error: " + c.error + "\n", result.err);
      EXPECT_EQ("", result.out);
    }
  }
}

TEST_F(FileKind, ALaterFileOfAnotherKindStopsTheStreamThere) {
  // The days of the first file are written before the second is reached; the second's
  // first record is judged however many empty lines stand before it.
  write("README.md", "# Hourly files\n");
  write("notes.md", std::string(1000, '\n') + "# Hourly files\n");
  for (const char* later : {"README.md", "notes.md"}) {
    // Neither the error nor the output before it may depend on the number of jobs.
    for (const char* jobs : {"-j 1", "-j 2", "-j 3"}) {
      SCOPED_TRACE(std::string(later) + " " + jobs);
      const testing::RunResult result = run("", std::string(jobs) + " obs.txt " + later);
      EXPECT_EQ(1, result.status);
      const std::string line = std::string(later) == "README.md" ? "1" : "1001";
      EXPECT_EQ("tervale-daily: error: " + std::string(later) + ": line " + line +
                    ": not an hourly record file (text \"# Hourly files\")\n",
                result.err);
      // A reverse search from position 0 can match only at the very start, so this asks that the
      // output begins with the header and leaves the days after it unchecked.
      EXPECT_EQ(0u, result.out.rfind(std::string(headerLine()), 0));
    }
  }
}

// With no bytes there is no first record to judge, so the run succeeds and writes the header
// alone.
TEST_F(FileKind, AnEmptyFileIsAnEmptyStream) {
  write("empty.txt", "");
  const testing::RunResult result = run("", "--quiet empty.txt");
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ(std::string(headerLine()), result.out);
}

TEST_F(FileKind, TheParameterFileReadsGzipAndJudgesNothingElse) {
  writeParameters("obs.txt\nplain.txt\n");
  // Run without arguments, the program takes the input path and the output path from the two lines
  // of the parameter file. The plain result is the reference for the comparisons below, hence the
  // assertion.
  ASSERT_EQ(0, run().status);
  writeParameters("obs.gz\ngzip.txt\n");
  const testing::RunResult gzip = run("gzip -c obs.txt > obs.gz &&");
  EXPECT_EQ(0, gzip.status) << gzip.err;
  EXPECT_EQ(read("plain.txt"), read("gzip.txt"));
  // A path "-" is a file of that name, not standard input.
  writeParameters("-\ndash.txt\n");
  // Standard input is empty here, so a run that took "-" for it would find no records and dash.txt
  // would differ from plain.txt.
  EXPECT_EQ(0, run("cp obs.txt ./- &&", "< /dev/null").status);
  EXPECT_EQ(read("plain.txt"), read("dash.txt"));
  // Any other kind is read as records, as before: the header is out, then the error.
  write("table.csv", "STATION,DATE\n");
  // The first line has 12 characters, the count in the error below; the command line would have
  // named comma-separated text instead.
  writeParameters("table.csv\ncsv.txt\n");
  const testing::RunResult csv = run();
  EXPECT_EQ(1, csv.status);
  EXPECT_EQ("tervale-daily: error: table.csv: line 1: 12 characters, a record needs at least 105 (the line is cut short)\n",
            csv.err);
  EXPECT_EQ(std::string(headerLine()), read("csv.txt"));
}

}  // namespace
}  // namespace tervale
