// End-to-end tests of the file layer: the real executable, run in a scratch working
// directory that holds Tervale/Param.txt. Every failure must end with status 1, one
// error line naming the file (and for a record its line, columns and character),
// nothing on standard output, and an output file that holds only whole lines: the
// earlier content in append mode, then the days finished before the failure.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/hourly_record.h"
#include "output/daily_line.h"
#include "support/day_fixture.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;
using testing::hourlyLine;
using testing::Record;

// The two extra bytes are the line end. cleanDays cuts at multiples of this size, so it must match
// what the program writes for each day.
constexpr std::size_t kLineBytes = kDailyLineLength + 2;
// Two whole lines of 25 bytes each, 50 in all, closed by CR LF. Tests compare them byte for byte
// to tell an untouched or appended file from an emptied one.
const std::string kEarlier = "earlier content, line 1\r\nearlier content, line 2\r\n";

using testing::linesOf;

// Four records of one station-day at hours 0, 6, 12 and 18: enough for a daily line.
std::vector<Record> dayRecords(int station, int day, int baseTemp) {
  Record r;
  r.station = station;
  r.day = day;
  r.airTemp = baseTemp;
  return testing::stationDayRecords(r, {0, 6, 12, 18}, 3);
}

// Three station-days: A and B of one station on consecutive dates, then C of another
// station. While C is accumulated, A and B are finished.
const std::vector<Record> kDayA = dayRecords(725300, 14, -50);
const std::vector<Record> kDayB = dayRecords(725300, 15, 20);
const std::vector<Record> kDayC = dayRecords(940350, 15, 180);

std::string cleanInput() { return linesOf(kDayA) + linesOf(kDayB) + linesOf(kDayC); }

// The first `days` daily lines the clean input gives, each closed by the same record
// as in the runs under test.
std::string cleanDays(int days) {
  // Worked out once, on the first call. The expected lines come from the in-memory run, so these
  // tests compare the executable's file handling with the same decoding and need no daily values
  // of their own.
  static const std::string all = testing::runInMemory(cleanInput());
  return all.substr(0, kLineBytes * static_cast<std::size_t>(days));
}

// `line` with the characters from line column `first` on replaced by `text`.
std::string withColumns(std::string line, int first, const std::string& text) {
  // Line columns count from 1 and string positions from 0, so column 17 is position 16.
  const std::size_t at = static_cast<std::size_t>(first - 1);
  // A replacement that would run past the end first lengthens the line with blanks; otherwise the
  // length stays as it was, and with it the columns of the other fields.
  if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
  line.replace(at, text.size(), text);
  return line;
}

// `line` padded with `fill` to `length` characters.
std::string paddedTo(std::string line, std::size_t length, char fill = 'Z') {
  // A length below the line's own would cut the line instead, so callers pass at least its current
  // size.
  line.resize(length, fill);
  return line;
}

using FileLayer = testing::ScratchRun;
using testing::RunResult;

// Exit status 1, nothing on standard output, and exactly one error line holding every
// piece of `mentions`.
void expectFailure(const RunResult& result, const std::vector<std::string>& mentions) {
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("", result.out);
  const std::string prefix = "tervale-daily: error: ";
  // Searching backwards from position 0 can match only at the very start, so this holds only when
  // the prefix opens the text.
  EXPECT_EQ(0u, result.err.rfind(prefix, 0)) << result.err;
  // Keeps the size() - 1 below from wrapping around on empty text. The assertion returns from this
  // helper only; the calling test goes on.
  ASSERT_FALSE(result.err.empty());
  // The first LF must also be the last character, which rules out both a second line and a missing
  // line end.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line: " << result.err;
  for (const std::string& piece : mentions) {
    EXPECT_NE(std::string::npos, result.err.find(piece)) << "missing \"" << piece << "\" in " << result.err;
  }
}

void expectSuccess(const RunResult& result) {
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("", result.err);
}

TEST_F(FileLayer, BadRecordKeepsEarlierContentAndFinishedDaysOnly) {
  // The parameter file reads by the strict rules; the command line reads such lines.
  const char* kWayOut = "the command line reads such files by default: tervale-daily FILE";
  const std::string c0 = hourlyLine(kDayC[0]);
  const std::string c2 = hourlyLine(kDayC[2]);
  struct Case {
    const char* what;
    bool opensDayC;       // the bad record takes the place of C's first record, else its third
    std::string badLine;
    int daysKept;         // finished days in the output
    std::vector<std::string> mentions;
  };
  // The days kept show how far the bad record got. A fault in the year, or a line that is too long
  // or too short, stops it before it can close B, so only A is written. A bad air temperature is
  // met after station and date have been read, so B is already closed and two days stay. Inside
  // day C, B was closed by C's first record, so two days stay whatever the fault.
  const Case cases[] = {
      {"letter in the year, a control field: the day it would close is not written", true,
       withColumns(c0, 17, "x"), 1, {"line 9,", "columns 16-19", "'x'"}},
      {"letter in the air temperature: the day closed by the record is written", true,
       withColumns(c0, 90, "y"), 2, {"line 9,", "columns 88-92", "'y'"}},
      {"letter in the air temperature inside the day", false,
       withColumns(c2, 90, "y"), 2, {"line 11,", "columns 88-92", "'y'"}},
      {"tab in the sea-level pressure", false,
       withColumns(c2, 101, "\t"), 2, {"line 11,", "columns 100-104", "code 9"}},
      {"lone sign in the latitude", false,
       withColumns(c2, 29, "-     "), 2, {"line 11,", "columns 29-34", "'-'"}},
      {"second sign in the elevation", false,
       withColumns(c2, 47, "+-205"), 2, {"line 11,", "columns 47-51", "'-'"}},
      {"line of 1025 characters", false,
       paddedTo(c2, 1025, 'Q'), 2, {"line 11,", "column 1025", "'Q'", kWayOut}},
      {"line of 1025 characters opening a day: the day is not written", true,
       paddedTo(c0, 1025, 'Q'), 1, {"line 9,", "column 1025", "'Q'"}},
      {"additional-data count of 920", false,
       withColumns(c2, 1, "0920"), 2, {"line 11,", "columns 1-4", "920", kWayOut}},
      {"letter in the count", false,
       withColumns(c2, 1, "00x3"), 2, {"line 11,", "columns 1-4", "'x'"}},
      {"line cut short", false,
       c2.substr(0, 47), 2, {"line 11: 47 characters, a record needs at least 105 (the line is cut short)"}},
      {"line of blanks only opening a day", true,
       "   ", 1, {"line 9: 3 characters, a record needs at least 105 (the line is cut short)"}},
  };
  for (const Case& c : cases) {
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (append ? ", append mode" : ", new-file mode"));
      std::string input = linesOf(kDayA) + linesOf(kDayB);
      if (c.opensDayC) {
        // Good records follow the bad one, so a run that skipped the fault and went on would show
        // up in the status and possibly in an extra daily line.
        input += c.badLine + "\n" + linesOf({kDayC[1], kDayC[2], kDayC[3]});
      } else {
        input += linesOf({kDayC[0], kDayC[1]}) + c.badLine + "\n" + linesOf({kDayC[3]});
      }
      write("obs.txt", input);
      // Put back before each run, because the run before has emptied or extended it.
      write("daily.txt", kEarlier);
      writeParameters(std::string("obs.txt\ndaily.txt\n") + (append ? "APPEND\n" : ""));
      std::vector<std::string> mentions = c.mentions;
      mentions.insert(mentions.begin(), "obs.txt: ");
      expectFailure(run(), mentions);
      // The header belongs to new-file mode only and stands in the file even though the run fails
      // later.
      const std::string before = append ? kEarlier : std::string(headerLine());
      EXPECT_EQ(before + cleanDays(c.daysKept), read("daily.txt"));
    }
  }
}

// Inside a decoded group: MA1's station pressure holds a letter.
TEST_F(FileLayer, BadFieldInsideADecodedGroupEndsTheRun) {
  Record bad = kDayC[2];
  // The record's fixed part ends at column 105, followed by ADD in 106-108 and MA1 in 109-111. The
  // body therefore starts at 112, and its columns 7-11 are 118-122.
  bad.additional = "MA1101391" "10x96" "1";  // body columns 7-11 stand in line columns 118-122
  write("obs.txt", linesOf(kDayA) + linesOf(kDayB) + linesOf({kDayC[0], kDayC[1], bad, kDayC[3]}));
  write("daily.txt", kEarlier);
  writeParameters("obs.txt\ndaily.txt\nAPPEND\n");
  expectFailure(run(), {"obs.txt: ", "line 11,", "columns 118-122", "'x'"});
  EXPECT_EQ(kEarlier + cleanDays(2), read("daily.txt"));
}

TEST_F(FileLayer, LimitsOfTheLineAndTheCountAreRead) {
  struct Case { const char* what; std::string line; };
  const std::string c2 = hourlyLine(kDayC[2]);
  // The largest count, 919, is the longest line of 1024 less the 105 fixed characters. It is read
  // on a short line too, so the count need not match the characters present. A CR before the LF is
  // not counted in the 1024.
  const Case cases[] = {
      {"line of 1024 characters", paddedTo(c2, 1024)},
      {"line of 1024 characters before CR LF", paddedTo(c2, 1024) + "\r"},
      {"count of 919 on a short line", withColumns(c2, 1, "0919")},
      {"count of 919 on a line of 1024 characters", withColumns(paddedTo(c2, 1024), 1, "0919")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("obs.txt", linesOf(kDayA) + linesOf(kDayB) + linesOf({kDayC[0], kDayC[1]}) + c.line + "\n" +
                         linesOf({kDayC[3]}));
    writeParameters("obs.txt\ndaily.txt\n");
    expectSuccess(run());
    EXPECT_EQ(std::string(headerLine()) + cleanDays(3), read("daily.txt"));
  }
}

TEST_F(FileLayer, UnusableParameterFileOpensNothing) {
  const std::string longPath(256, 'p');
  struct Case {
    const char* what;
    const char* parameters;  // nullptr: no parameter file
    std::vector<std::string> mentions;
  };
  // The cases keep bare pointers into this string and the next one, so both must outlive the
  // table; a temporary's c_str() would dangle.
  const std::string longInput = longPath + "\ndaily.txt\n";
  const std::string longOutput = "obs.txt\n" + longPath + "   \n";
  // Paths may hold up to 255 characters, so 256 is the first length refused. "./obs.txt" is
  // spelled differently from "obs.txt" and must still be recognised as the same file, so comparing
  // the two path texts would not be enough.
  const Case cases[] = {
      {"missing parameter file", nullptr,
       {"tervale-daily: error: Tervale/Param.txt: cannot open parameter file: No such file or directory (with no "
        "argument the program reads this file; give - to read standard input, --help for the command line)\n"}},
      {"empty parameter file", "", {"Tervale/Param.txt"}},
      {"parameter file with one line", "obs.txt\n", {"Tervale/Param.txt"}},
      {"parameter file with one line and no LF", "obs.txt", {"Tervale/Param.txt"}},
      {"input path of 256 characters", longInput.c_str(), {"Tervale/Param.txt", "line 1", "255"}},
      {"output path of 256 characters before blanks", longOutput.c_str(),
       {"Tervale/Param.txt", "line 2", "255"}},
      {"blank input path", "   \ndaily.txt\n", {"Tervale/Param.txt", "line 1", "no path"}},
      {"output path that is the input path", "obs.txt\n./obs.txt\n", {"./obs.txt: output file is the input"}},
      {"appending to the input", "obs.txt\nobs.txt\nAPPEND\n", {"obs.txt: output file is the input"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("obs.txt", cleanInput());
    write("daily.txt", kEarlier);
    // Without this the case with no parameter file would depend on its place in the table, as it
    // would find the one left by an earlier case. Removing a file that is not there is no error.
    fs::remove(path("Tervale/Param.txt"));
    if (c.parameters != nullptr) writeParameters(c.parameters);
    expectFailure(run(), c.mentions);
    EXPECT_EQ(kEarlier, read("daily.txt"));
    EXPECT_EQ(cleanInput(), read("obs.txt"));
    EXPECT_FALSE(exists(longPath.substr(0, 255)));  // a path cut short is never opened
  }
}

TEST_F(FileLayer, UnreadableInputLeavesTheOutputAlone) {
  fs::create_directory(path("a-directory"));
  struct Case { const char* what; const char* input; };
  // On Linux a directory can be opened for reading and only the read fails, so a successful open
  // does not yet show that the input is usable.
  const Case cases[] = {
      {"missing input", "missing.txt"},
      {"input is a directory", "a-directory"},
  };
  for (const Case& c : cases) {
    for (const bool append : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (append ? ", append mode" : ", new-file mode"));
      const std::string tail = append ? "APPEND\n" : "";
      write("daily.txt", kEarlier);
      writeParameters(std::string(c.input) + "\ndaily.txt\n" + tail);
      expectFailure(run(), {std::string(c.input) + ": "});
      EXPECT_EQ(kEarlier, read("daily.txt"));
      // The second run names an output that does not exist, to show that a failed input does not
      // create one either.
      writeParameters(std::string(c.input) + "\nnew-daily.txt\n" + tail);
      expectFailure(run(), {std::string(c.input) + ": "});
      EXPECT_FALSE(exists("new-daily.txt"));
    }
  }
}

TEST_F(FileLayer, EndlessInputWithoutLineEndsFailsAtItsFirstLine) {
  // The device gives NUL bytes without end and no LF, so the program has to stop at the line
  // limit, at character 1025, instead of collecting the line.
  writeParameters("/dev/zero\ndaily.txt\n");
  // Should the program read on, timeout ends it with status 124, and the check for status 1 fails
  // instead of the test hanging.
  expectFailure(run("timeout 20"), {"/dev/zero: line 1, column 1025", "code 0"});
  // Unlike an input that cannot be read, this one delivers bytes, so the output has been opened
  // and its header written before the fault.
  EXPECT_EQ(std::string(headerLine()), read("daily.txt"));
}

TEST_F(FileLayer, UnwritableOutputFails) {
  fs::create_directory(path("a-directory"));
  struct Case { const char* what; const char* output; const char* mode; };
  // /dev/full opens normally and refuses the bytes written to it, so those two cases fail on
  // writing, while a missing directory or a directory as output fails on opening.
  const Case cases[] = {
      {"output in a missing directory", "no-such-directory/daily.txt", ""},
      {"output in a missing directory, append mode", "no-such-directory/daily.txt", "APPEND\n"},
      {"output is a directory", "a-directory", ""},
      {"output is a directory, append mode", "a-directory", "APPEND\n"},
      {"output to a full device", "/dev/full", ""},
      {"output to a full device, append mode", "/dev/full", "APPEND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("obs.txt", cleanInput());
    writeParameters(std::string("obs.txt\n") + c.output + "\n" + c.mode);
    expectFailure(run(), {std::string(c.output) + ": "});
  }
  EXPECT_FALSE(exists("no-such-directory"));
}

TEST_F(FileLayer, WriteCutShortLeavesNoPartialLine) {
  std::string input;
  // Twelve daily lines of 145 bytes make 1740 bytes, well past the size limit set below. The
  // temperature differs from day to day.
  for (int day = 1; day <= 12; ++day) input += linesOf(dayRecords(725300, day, 10 * day));
  write("obs.txt", input);
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "append mode" : "new-file mode");
    write("daily.txt", kEarlier);
    writeParameters(std::string("obs.txt\ndaily.txt\n") + (append ? "APPEND\n" : ""));
    // Files may grow to 512 bytes: the write stops part way through a line, as on a
    // full disk. The whole lines written before it stay.
    expectFailure(run("ulimit -f 1;"), {"daily.txt: cannot write output file: File too large"});
    // "File too large" is the error a write returns at the limit only if SIGXFSZ does not take its
    // default action, which would kill the process before it could report.
    const std::string whole = (append ? kEarlier : std::string(headerLine())) + testing::runInMemory(input);
    // Positions 0 to 511 are the bytes that fit, and the file must end after the last LF among
    // them. In append mode 50 earlier bytes and three lines of 145 make 485; a fourth line would
    // reach 630 and is left out whole.
    EXPECT_EQ(whole.substr(0, whole.rfind('\n', 511) + 1), read("daily.txt"));
  }
}

TEST_F(FileLayer, WriteModeAndLineEndsOfTheParameterFile) {
  struct Case {
    const char* what;
    std::string parameters;
    bool outputExists;
    std::string before;  // expected in front of the daily lines
  };
  const std::string header(headerLine());
  // Append mode needs the third line to begin with the capitals APPEND in its first column. What
  // follows them does not matter, so APPENDING appends, while APPEN, lower case or a leading blank
  // give a new file. Blanks and a CR at the end of the paths are dropped.
  const Case cases[] = {
      {"two lines: new file with header", "obs.txt\ndaily.txt\n", true, header},
      {"two lines without LF at the end", "obs.txt\ndaily.txt", true, header},
      {"APPEND keeps earlier content", "obs.txt\ndaily.txt\nAPPEND\n", true, kEarlier},
      {"APPEND without LF at the end", "obs.txt\ndaily.txt\nAPPEND", true, kEarlier},
      {"characters after APPEND still append", "obs.txt\ndaily.txt\nAPPENDING\n", true, kEarlier},
      {"append mode creates a missing file without header", "obs.txt\ndaily.txt\nAPPEND\n", false, ""},
      {"new-file mode creates a missing file with header", "obs.txt\ndaily.txt\n", false, header},
      {"lower case append empties the file", "obs.txt\ndaily.txt\nappend\n", true, header},
      {"leading blank before APPEND empties the file", "obs.txt\ndaily.txt\n APPEND\n", true, header},
      {"APPEN empties the file", "obs.txt\ndaily.txt\nAPPEN\n", true, header},
      {"blank third line empties the file", "obs.txt\ndaily.txt\n\n", true, header},
      {"CR LF line ends", "obs.txt\r\ndaily.txt\r\nAPPEND\r\n", true, kEarlier},
      {"trailing blanks of the paths", "obs.txt   \r\ndaily.txt \r\nAPPEND\r\n", true, kEarlier},
      {"lines after the third are ignored", "obs.txt\ndaily.txt\nAPPEND\nmore\nlines\n", true, kEarlier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("obs.txt", cleanInput());
    // Removed first so that the cases without an earlier output really start without the file, and
    // are not given the one left by the case before.
    fs::remove(path("daily.txt"));
    if (c.outputExists) write("daily.txt", kEarlier);
    writeParameters(c.parameters);
    expectSuccess(run());
    EXPECT_EQ(c.before + cleanDays(3), read("daily.txt"));
  }
}

TEST_F(FileLayer, PathOf255CharactersIsUsedWhole) {
  // 255 is both the longest path the parameter file may give and the usual limit for one file name
  // on Linux, so the whole length can be tried with a single name in the scratch directory.
  const std::string name(255, 'n');
  write(name, cleanInput());
  writeParameters(name + "\ndaily.txt\n");
  expectSuccess(run());
  EXPECT_EQ(std::string(headerLine()) + cleanDays(3), read("daily.txt"));
}

// Input that is valid although odd gives the daily lines of the clean input.
TEST_F(FileLayer, OddButValidInputGivesTheCleanLines) {
  std::string high;
  // The counter is an int because a char cannot reach 256 and the loop would not end.
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  const std::string clean = cleanInput();
  // Rewrites every line of the clean input with `change`.
  const auto eachLine = [&clean](auto change) {
    std::string text;
    std::size_t start = 0;
    // The change receives each line without its LF, which is put back afterwards. Text after the
    // last LF would be dropped, but the clean input ends with one.
    for (std::size_t lf; (lf = clean.find('\n', start)) != std::string::npos; start = lf + 1) {
      text += change(clean.substr(start, lf - start)) + "\n";
    }
    return text;
  };
  struct Case { const char* what; std::string input; int days; };
  // A line that holds only a CR counts as empty, which the case of empty lines uses between the
  // records. Strings with NUL inside are built with an explicit length, as they would otherwise
  // end at the first NUL.
  const Case cases[] = {
      {"empty file", "", 0},
      {"CR LF line ends", eachLine([](std::string l) { return l + "\r"; }), 3},
      {"no LF at the end", clean.substr(0, clean.size() - 1), 3},
      {"lone CR ends the last line, without LF", clean.substr(0, clean.size() - 1) + "\r", 3},
      {"empty lines before the first record, between records and at the end",
       "\n\r\n" + eachLine([](std::string l) { return l + "\n\r"; }) + "\n", 3},
      {"NUL and CR in the text columns of the control section",
       eachLine([](std::string l) { return withColumns(withColumns(l, 28, std::string(1, '\0')), 52, std::string("\r\0\r\0\r", 5)); }),
       3},
      {"bytes 128-255 in the text columns of the mandatory section",
       eachLine([&high](std::string l) {
         // Bytes 128 to 133 go into columns 64-65, 76-78 and 105. The fields around them keep
         // their columns, so a changed daily line would mean that these bytes had been
         // interpreted.
         return withColumns(withColumns(withColumns(l, 64, high.substr(0, 2)), 76, high.substr(2, 3)),
                            105, high.substr(5, 1));
       }),
       3},
      {"bytes 0 and 128-255 after the record's count",
       eachLine([&high](std::string l) { return l + std::string(1, '\0') + high + "\r\r"; }), 3},
      {"a line of exactly 1024 characters before its CR LF",
       eachLine([](std::string l) { return paddedTo(l, 1024, '\xff') + "\r"; }), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("obs.txt", c.input);
    writeParameters("obs.txt\ndaily.txt\n");
    expectSuccess(run());
    // An empty input is a success with the header alone, as cleanDays(0) is empty.
    EXPECT_EQ(std::string(headerLine()) + cleanDays(c.days), read("daily.txt"));
  }
}

}  // namespace
}  // namespace tervale
