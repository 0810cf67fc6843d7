/*
 * Hands argument lists, without a program name, to parseCommandLine and checks what comes back: a
 * filled CommandLine for lists that are accepted, a UsageError for those that are refused. No
 * process is started and no file is written. Most tests walk a table and label each entry with one
 * of its arguments through SCOPED_TRACE, so a failure names its case. Accepted lists are compared
 * by the fields of the result; refused ones by the exact message where the wording matters,
 * otherwise by the exception type alone.
 */
#include "app/command_line.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tervale {
namespace {

TEST(CommandLine, ParsesOptionsAndInputs) {
  struct Case {
    std::vector<std::string> arguments;
    std::string settings;  // the flags set, in the order of the loop below
    std::string output;
    std::vector<std::string> inputs;
  };
  // Without operands the input is "-", and without -o the output is "-". Short options may share
  // one dash, and -o takes the rest of its argument or the next one: "-qod.txt" and "-qo", "d.txt"
  // both give quiet and d.txt. An unambiguous beginning stands for the long name, so "--no" sets
  // noHeader and "--out" takes o.csv. After "--", "--append" and "-o" are inputs.
  const Case cases[] = {
      {{"obs.txt"}, "", "-", {"obs.txt"}},
      {{"--append", "-o", "daily.txt", "a", "b.gz"}, "append", "daily.txt", {"a", "b.gz"}},
      {{"--archive", "--output=d.txt", "-"}, "", "d.txt", {"-"}},
      {{"-od.txt", "--strict"}, "strict", "d.txt", {"-"}},
      {{"-qo", "d.txt", "x"}, "quiet", "d.txt", {"x"}},
      {{"-qod.txt"}, "quiet", "d.txt", {"-"}},
      {{"--progress", "-o", "-"}, "progress", "-", {"-"}},
      {{"--no-header", "--stats", "--quiet"}, "no-header stats quiet", "-", {"-"}},
      {{"--no", "--stats", "--out", "o.csv"}, "no-header stats", "o.csv", {"-"}},
      {{"--", "--append", "-o"}, "", "-", {"--append", "-o"}},
      {{"a", "--strict", "b"}, "strict", "-", {"a", "b"}},
  };
  for (const Case& c : cases) {
    // front() needs a non-empty list, so a case with no arguments cannot be put in this table.
    SCOPED_TRACE(c.arguments.front());
    const CommandLine line = parseCommandLine(c.arguments);
    std::string settings;
    // The first pair is spelled out because the element type is deduced from it; the bare braces
    // after it convert to that type.
    for (const auto& [flag, name] : {std::pair{line.append, "append"}, {line.strict, "strict"},
                                     {line.progress, "progress"}, {line.noHeader, "no-header"},
                                     {line.stats, "stats"}, {line.quiet, "quiet"}}) {
      // Names are joined in loop order, not argument order, with a space before all but the first.
      if (flag) settings += settings.empty() ? name : std::string(" ") + name;
    }
    EXPECT_EQ(c.settings, settings);
    EXPECT_EQ(c.output, line.output);
    EXPECT_EQ(c.inputs, line.inputs);
  }
}

TEST(CommandLine, TheFormat) {
  EXPECT_EQ(DailyFormat::fixed, parseCommandLine({"x"}).format);
  EXPECT_FALSE(parseCommandLine({"x"}).formatGiven);
  EXPECT_EQ(DailyFormat::csv, parseCommandLine({"--format", "csv"}).format);
  EXPECT_EQ(DailyFormat::csv, parseCommandLine({"--format=csv"}).format);
  // A repeated --format is accepted and the last one wins, whereas a repeated -o is a usage error.
  EXPECT_EQ(DailyFormat::fixed, parseCommandLine({"--format=csv", "--format=fixed"}).format);
  // formatGiven tells an explicit "fixed" from the default, which leaves the same value in format.
  EXPECT_TRUE(parseCommandLine({"--format=fixed"}).formatGiven);
  // Any case.
  EXPECT_EQ(DailyFormat::csv, parseCommandLine({"--format", "CSV"}).format);
  EXPECT_EQ(DailyFormat::fixed, parseCommandLine({"--format=Fixed"}).format);
}

TEST(CommandLine, VersionHasAShortOption) {
  EXPECT_TRUE(parseCommandLine({"-V"}).version);
  EXPECT_TRUE(parseCommandLine({"-qV"}).version);
}

// A mistyped option names the nearest ones; an ambiguous prefix names what it begins.
TEST(CommandLine, UsageErrorsSayWhatWasMeant) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The message quotes the name without its "=value" part. "--colour" and "--x" are near no
  // option, so their messages end without a suggestion.
  const Case cases[] = {
      {{"--fromat", "csv"}, "unknown option '--fromat'; did you mean '--format'?"},
      {{"--fromat=csv"}, "unknown option '--fromat'; did you mean '--format'?"},
      {{"--verison"}, "unknown option '--verison'; did you mean '--version'?"},
      {{"--no-headers"}, "unknown option '--no-headers'; did you mean '--no-header'?"},
      {{"--qiuet"}, "unknown option '--qiuet'; did you mean '--quiet'?"},
      {{"--colour"}, "unknown option '--colour'"},
      {{"--x"}, "unknown option '--x'"},
      {{"--a"}, "option '--a' is ambiguous: --append, --archive"},
      {{"--format=tsv"}, "unknown format 'tsv' (fixed or csv)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    try {
      parseCommandLine(c.arguments);
      // ADD_FAILURE records the accepted case without throwing, so the loop goes on to the next
      // one.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(c.message, error.what());
    }
  }
}

TEST(CommandLine, UsageErrors) {
  // "--stat" is refused because both --stats and --station begin with it. A second output is
  // refused even when the first was "-", and a flag such as --append takes no value.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},        {"-x"},          {"-o"},           {"-o", "a", "-o", "b", "in"},
      {"--output=a", "-o", "b"}, {"-o", "-", "-o", "b"}, {"--format=tsv"}, {"--format"},
      {"--st"},           {"--append=yes"}, {"-o", ""},      {"-qx"},
      {"--stat"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front());
    EXPECT_THROW(parseCommandLine(arguments), UsageError);
  }
}

TEST(CommandLine, StationsDatesAndTheTableOfDaysNotWritten) {
  // Both --station options add to one selection. Leading zeros do not count, so "04846" matches
  // 4846, and both end dates belong to the range: February 28 and March 1 are in, February 27 and
  // March 2 are out.
  const CommandLine line = parseCommandLine({"--station", "725300-94846,999999-04846", "--station=@more.txt",
                                             "--from", "2014-02-28", "--to=2014-03-01", "--unwritten", "u.csv",
                                             "--keep-going", "x"});
  EXPECT_TRUE(line.selection.holds({725300, 94846}, 2014, 2, 28));
  EXPECT_TRUE(line.selection.holds({999999, 4846}, 2014, 3, 1));
  EXPECT_FALSE(line.selection.holds({725300, 94847}, 2014, 3, 1)) << "the WBAN number is part of the station";
  EXPECT_FALSE(line.selection.holds({725300, 94846}, 2014, 2, 27));
  EXPECT_FALSE(line.selection.holds({725300, 94846}, 2014, 3, 2));
  EXPECT_EQ(std::vector<std::string>{"more.txt"}, line.stationLists);
  EXPECT_EQ("u.csv", line.unwritten);
  EXPECT_TRUE(line.keepGoing);
  EXPECT_TRUE(parseCommandLine({"x"}).selection.all());
  // The test creates no empty.txt: naming a list is enough to stop the selection from holding
  // every station.
  EXPECT_FALSE(parseCommandLine({"--station=@empty.txt"}).selection.holds({725300, 94846}, 2014, 1, 1))
      << "a list names the only stations written, none when it is empty";

  // Dates must exist in the calendar and be written in full, so 2013-02-29 fails where 2016-02-29
  // passes below. The table of days not written may not share its destination with the output: "-"
  // clashes with the default output.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--station", "725300"}, {"--station", "72530-94846"}, {"--station", "725300-94846,"},
           {"--station", "@"}, {"--station", "725300_94846"}, {"--from", "2014-02-30"},
           {"--from", "2013-02-29"}, {"--to", "2014-1-1"}, {"--to", "20140101"},
           {"--from", "2014-03-01", "--to", "2014-02-28"}, {"--unwritten", "-"},
           {"-o", "d.txt", "--unwritten", "d.txt"}, {"--unwritten="}}) {
    SCOPED_TRACE(arguments.back());
    EXPECT_THROW(parseCommandLine(arguments), UsageError);
  }
  // The same "-" is accepted here because -o has moved the daily output to d.txt.
  EXPECT_NO_THROW(parseCommandLine({"--from", "2016-02-29", "-o", "d.txt", "--unwritten", "-"}));
}

}  // namespace
}  // namespace tervale
