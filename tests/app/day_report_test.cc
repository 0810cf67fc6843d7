/*
 * Checks what is told about station-days: warnings on their order, the statistics line and the key
 * that identifies a station. The first tests build DayFacts by hand and pass them one by one to
 * dayEnded of DayWarnings or RunStats, then ask for the result with finish or summary, so the
 * order of the calls is the order of the input. The tests on the Warnings fixture write input
 * files, run the real executable and compare its standard error. The last of them compares
 * parallel runs with a serial one, output and exit status included.
 */
#include "app/day_report.h"

#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "support/day_fixture.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

// A station-day as the record loop reports it, at line `line` of "in.txt".
DayFacts day(int32_t station, int32_t wban, int32_t date, long long line, bool written = true) {
  DayFacts facts;
  facts.file = "in.txt";
  facts.line = line;
  facts.station = station;
  facts.wban = wban;
  // The date is one decimal number, year first: 20140105 gives 2014, 1 and 5.
  facts.year = date / 10000;
  facts.month = date / 100 % 100;
  facts.day = date % 100;
  // A fixed 24 records a day makes the expected totals simple multiples.
  facts.records = 24;
  facts.written = written;
  return facts;
}

std::vector<std::string> warningsOf(const std::vector<DayFacts>& days, bool complete = true,
                                    long long summaryRecords = 0) {
  std::vector<std::string> lines;
  // The callback receives a view, so the text is copied into a string that outlives the call. It
  // holds a reference to `lines`, which is therefore declared first.
  DayWarnings warnings([&lines](std::string_view line) { lines.emplace_back(line); });
  for (const DayFacts& facts : days) warnings.dayEnded(facts);
  // finish comes once, after the last day: it adds the count of warnings not shown and the line
  // for a run that wrote nothing.
  warnings.finish(complete, summaryRecords);
  return lines;
}

TEST(DayWarnings, DaysThatComeBackAndDatesThatGoBack) {
  const std::string prefix = "tervale-daily: warning: in.txt: line ";
  struct Case { const char* what; std::vector<DayFacts> days; std::vector<std::string> expected; };
  // A station may return after others as long as its date is new and later. A date it already had
  // means the day is summarised twice; an earlier one is a step back, with "after other records"
  // added when another station came between. For 999999 the WBAN number tells stations apart; for
  // 725300 it does not, so 725300-11111 repeats the day of 725300-94846.
  const Case cases[] = {
      {"days in order, stations one after another", {day(725300, 94846, 20140101, 1), day(725300, 94846, 20140102, 25),
       day(10230, 99999, 20140101, 49), day(10230, 99999, 20140102, 73)}, {}},
      {"a station that comes back later in time", {day(725300, 94846, 20140101, 1), day(10230, 99999, 20140101, 25),
       day(725300, 94846, 20140102, 49)}, {}},
      {"a day that comes back after another station's records",
       {day(725300, 94846, 20140101, 1), day(10230, 99999, 20140101, 25), day(725300, 94846, 20140101, 49)},
       {prefix + "49: station 725300-94846 2014-01-01 comes back after other records: its records are not "
                 "together, so the day is summarised twice\n"}},
      {"dates going backwards", {day(725300, 94846, 20140105, 1), day(725300, 94846, 20140103, 25)},
       {prefix + "25: station 725300-94846 goes back from 2014-01-05 to 2014-01-03\n"}},
      {"dates going backwards after another station", {day(725300, 94846, 20140105, 1), day(10230, 99999, 20140101, 25),
       day(725300, 94846, 20140103, 49)},
       {prefix + "49: station 725300-94846 goes back from 2014-01-05 to 2014-01-03 after other records\n"}},
      {"stations 999999 are told apart by their WBAN number", {day(999999, 11111, 20150601, 1),
       day(999999, 22222, 20150601, 25), day(999999, 11111, 20150602, 49)}, {}},
      {"a numbered station's WBAN number is not part of it", {day(725300, 94846, 20140101, 1),
       day(10230, 99999, 20140101, 13), day(725300, 11111, 20140101, 25)},
       {prefix + "25: station 725300-11111 2014-01-01 comes back after other records: its records are not "
                 "together, so the day is summarised twice\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, warningsOf(c.days));
  }
}

TEST(DayWarnings, TenLinesThenACountAndTheRunThatWroteNothing) {
  std::vector<DayFacts> days;
  // Two stations take turns on one date, so each day after a station's first comes back after the
  // other's records. The 28 days give 28 - 2 = 26 warnings: ten are shown and 16 are counted in
  // the eleventh line.
  for (int i = 0; i < 14; ++i) {
    days.push_back(day(725300, 94846, 20140101, 2 * i + 1));
    days.push_back(day(10230, 99999, 20140101, 2 * i + 2));
  }
  const std::vector<std::string> lines = warningsOf(days);
  ASSERT_EQ(11u, lines.size());
  EXPECT_EQ("tervale-daily: warning: 16 more warnings not shown\n", lines.back());

  // When nothing was written the line gives the reason that fits: days were read but none
  // qualified, there were no records, or there were summary records alone. Once a station-day has
  // been read, as in the call with 3 summary records and one day, the summary records are not
  // mentioned.
  EXPECT_EQ(std::vector<std::string>{"tervale-daily: warning: no station-day written: none of the 2 station-days "
                                     "read has four hourly temperatures and a mean within the limits\n"},
            warningsOf({day(1, 2, 20140101, 1, false), day(1, 2, 20140102, 2, false)}));
  EXPECT_EQ(std::vector<std::string>{"tervale-daily: warning: no station-day written: the input holds no records\n"},
            warningsOf({}));
  EXPECT_EQ(std::vector<std::string>{"tervale-daily: warning: no station-day written: the input holds no hourly "
                                     "records, only 3 summary records, which are skipped\n"},
            warningsOf({}, true, 3));
  EXPECT_EQ(std::vector<std::string>{"tervale-daily: warning: no station-day written: none of the 1 station-day "
                                     "read has four hourly temperatures and a mean within the limits\n"},
            warningsOf({day(1, 2, 20140101, 1, false)}, true, 3));
  EXPECT_TRUE(warningsOf({}, false).empty()) << "a failed run says nothing of what it did not write";
}

TEST(RunStats, CountsRecordsDaysAndStations) {
  RunStats stats;
  // Four stations: 725300 counts once despite its two WBAN numbers, 999999 counts twice, and
  // -99999 is a station like the others.
  for (const DayFacts& facts : {day(725300, 94846, 20140101, 1), day(725300, 11111, 20140102, 25, false),
                                day(999999, 11111, 20140101, 49), day(999999, 22222, 20140101, 73),
                                day(725300, 94846, 20140103, 97), day(-99999, 0, 20140101, 121)}) {
    stats.dayEnded(facts);
  }
  EXPECT_EQ(6 * 24, stats.records());
  EXPECT_EQ(5, stats.daysWritten());
  EXPECT_EQ(1, stats.daysNotWritten());
  EXPECT_EQ(4, stats.stations());
  // The rate is in millions of bytes per second: 3000000 / 2.0 s gives 1.5. The part on skipped
  // summary records appears when their number is passed, as in the next call.
  EXPECT_EQ("144 records read, 5 station-days written, 1 not written (fewer than four temperatures or the mean "
            "rejected), 4 stations, 2.00 s, 1.5 MB/s",
            stats.summary(3000000, 2.0));
  EXPECT_EQ("144 records read, 377 summary records skipped, 5 station-days written, 1 not written (fewer than four "
            "temperatures or the mean rejected), 4 stations, 2.00 s, 1.5 MB/s",
            stats.summary(3000000, 2.0, 377));
}

// Under a selection, a day not selected is neither warned of nor counted as written or
// not, but it is remembered: a selected day that comes back after it is warned of.
TEST(DayReport, DaysNotSelectedCountOnlyTheirRecords) {
  // Takes its argument by value, so the caller's facts stay as they were. Both flags are cleared
  // because a day that is not selected is not written either.
  auto unselected = [](DayFacts facts) {
    facts.selected = false;
    facts.written = false;
    return facts;
  };
  const std::vector<DayFacts> days = {day(725300, 94846, 20140101, 1), unselected(day(10230, 99999, 20140101, 25)),
                                      day(725300, 94846, 20140101, 49),
                                      unselected(day(10230, 99999, 20140101, 73))};
  EXPECT_EQ(std::vector<std::string>{"tervale-daily: warning: in.txt: line 49: station 725300-94846 2014-01-01 comes "
                                     "back after other records: its records are not together, so the day is "
                                     "summarised twice\n"},
            warningsOf(days));
  RunStats stats;
  for (const DayFacts& facts : days) stats.dayEnded(facts);
  // Records of days not selected still count, 4 * 24 = 96, while the days and stations below cover
  // the selection alone.
  EXPECT_EQ(4 * 24, stats.records());
  EXPECT_EQ(2, stats.daysWritten());
  EXPECT_EQ(0, stats.daysNotWritten());
  EXPECT_EQ(1, stats.stations());
  // With days read but none selected, the reason given is the selection, not the temperatures.
  EXPECT_EQ(std::vector<std::string>{"tervale-daily: warning: no station-day written: none of the 1 station-day "
                                     "read is among those selected\n"},
            warningsOf({unselected(day(10230, 99999, 20140101, 1))}));
}

TEST(StationKey, EveryFieldValueHasAKeyOfItsOwn) {
  // The lowest station value has key 0, and the highest station with the highest WBAN number stays
  // below kStationKeys.
  EXPECT_EQ(0u, stationKey({-99999, 0}));
  EXPECT_EQ(stationKey({725300, 1}), stationKey({725300, 2}));
  EXPECT_NE(stationKey({999999, 1}), stationKey({999999, 2}));
  EXPECT_LT(stationKey({999999, 99999}), kStationKeys);
  // WBAN numbers can be negative. The key of 999999 with -9999 must still not fall on that of the
  // station number just below.
  EXPECT_NE(stationKey({999998, 0}), stationKey({999999, -9999}));
}

// Through the real executable.
class Warnings : public testing::ScratchRun {};

TEST_F(Warnings, OnStandardErrorUnlessQuietAndNeverFromTheParameterFile) {
  testing::Record a;
  testing::Record b;
  b.station = 10230;
  b.wban = 99999;
  const std::vector<int> hours = {0, 6, 12, 18};
  // A default record is station 725300-94846 on 2014-01-15, as the expected warnings show; the
  // copies move it one day on and one day back.
  testing::Record aNext = a;
  aNext.day = 16;
  testing::Record aBack = a;
  aBack.day = 14;
  write("ordered.txt", testing::stationDayLines(a, hours) + testing::stationDayLines(aNext, hours) +
                           testing::stationDayLines(b, hours));
  write("repeated.txt", testing::stationDayLines(a, {0, 6}) + testing::stationDayLines(b, hours) +
                            testing::stationDayLines(a, {12, 18}));
  write("backwards.txt", testing::stationDayLines(a, hours) + testing::stationDayLines(aBack, hours));
  // The shell's printf below builds the same name, and command substitution keeps a line break
  // inside it. The warning shows the break as a backslash and an n, so it stays one line.
  write("back\nwards.txt", read("backwards.txt"));  // a path that would split the warning line
  struct Case { const char* arguments; std::string err; };
  const Case cases[] = {
      {"ordered.txt", ""},
      {"repeated.txt", "tervale-daily: warning: repeated.txt: line 7: station 725300-94846 2014-01-15 comes back after "
                       "other records: its records are not together, so the day is summarised twice\n"},
      {"backwards.txt", "tervale-daily: warning: backwards.txt: line 5: station 725300-94846 goes back from "
                        "2014-01-15 to 2014-01-14\n"},
      {"--quiet repeated.txt", ""},
      {"-q backwards.txt", ""},
      {"\"$(printf 'back\\nwards.txt')\"", "tervale-daily: warning: back\\nwards.txt: line 5: station 725300-94846 goes "
                                             "back from 2014-01-15 to 2014-01-14\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const testing::RunResult result = run("", c.arguments);
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(c.err, result.err);
  }
  // The same input gave a warning when named on the command line. Named in the parameter file, it
  // must leave both streams empty.
  writeParameters("backwards.txt\ndaily.txt\n");
  const testing::RunResult silent = run();
  EXPECT_EQ(0, silent.status);
  EXPECT_EQ("", silent.err + silent.out);
}

TEST_F(Warnings, ComeBeforeTheErrorLineOfAFailedRun) {
  testing::Record a;
  testing::Record aBack = a;
  aBack.day = 14;
  testing::Record aLater = a;
  aLater.day = 20;
  // A day is told of when it ends: the one being accumulated at the failure is not.
  write("bad.txt", testing::stationDayLines(a, {0, 6}) + testing::stationDayLines(aBack, {0}) +
                       testing::stationDayLines(aLater, {0}) + testing::stationDayLines(a, {0}) + "bad line\n");
  const testing::RunResult result = run("", "bad.txt");
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("tervale-daily: warning: bad.txt: line 3: station 725300-94846 goes back from 2014-01-15 to 2014-01-14\n"
            "tervale-daily: error: bad.txt: line 6: 8 characters, a record needs at least 105 (the line is cut short)\n",
            result.err);
}

TEST_F(Warnings, StatsEndTheRunWithOneLine) {
  testing::Record a;
  testing::Record b = a;
  b.day = 16;
  testing::Record summary = b;  // the daily summary record of the local day before
  summary.hour = 4;
  summary.minute = 59;
  summary.reportType = "SOD  ";
  // Seven lines: four of the first day, the summary record and two of the second day. The default
  // reading counts 6 records and 1 skipped, the strict one counts 7. The second day has too few
  // temperatures in both, so it is the one not written.
  write("obs.txt", testing::stationDayLines(a, {0, 6, 12, 18}) + testing::hourlyLine(summary) + "\n" +
                       testing::stationDayLines(b, {0, 6}));
  struct Case { const char* arguments; std::string expected; };
  const Case cases[] = {
      {"--stats obs.txt", "tervale-daily: 6 records read, 1 summary record skipped, 1 station-days written, 1 not "
                          "written (fewer than four temperatures or the mean rejected), 1 station, "},
      // The strict reading reads the summary record as an hourly one.
      {"--strict --stats obs.txt", "tervale-daily: 7 records read, 1 station-days written, 1 not written (fewer "
                                   "than four temperatures or the mean rejected), 1 station, "},
  };
  for (const Case& c : cases) {
    const testing::RunResult result = run("", c.arguments);
    EXPECT_EQ(0, result.status);
    // The seconds and the rate change from run to run, so the line is compared up to them and then
    // by its six-character ending.
    EXPECT_EQ(c.expected, result.err.substr(0, c.expected.size())) << result.err;
    EXPECT_EQ(" MB/s\n", result.err.substr(result.err.size() - 6)) << result.err;
    // A single line break shows that the statistics are the whole error output, with no warning
    // beside them.
    EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n'));
  }
}

}  // namespace
}  // namespace tervale

namespace tervale {
namespace {

// Warnings, CSV and the refusals of the command line come out the same whatever the
// number of jobs and the size of the chunks the stream is cut into.
TEST_F(Warnings, AreTheSameForEveryJobCountAndChunkSize) {
  const std::string input = generator::generateHourlyInput(120000);
  // One past the first line break after the middle, so the second half begins with a whole line.
  const std::size_t half = input.find('\n', input.size() / 2) + 1;
  write("obs.txt", input);
  // The second half comes first and then again inside the full input, which makes its days return.
  write("again.txt", input.substr(half) + input);  // stations come back, dates go back
  // Holds no hourly record. It gives one case a bad input after a good one, and the --keep-going
  // case a bad input between two others.
  write("README.md", "# Hourly files\n");
  struct Case { const char* arguments; };
  const Case cases[] = {
      {"again.txt"}, {"--format csv again.txt"}, {"--no-header --format csv obs.txt"},
      {"obs.txt README.md"}, {"--format csv /dev/null"},
      {"--keep-going again.txt README.md obs.txt"}, {"--from 2000-01-01 --format csv again.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The run with one job is the reference; four runs are held against it, two job counts with
    // two chunk sizes, so that the cuts fall in different places.
    const testing::RunResult serial = run("", std::string("--jobs 1 ") + c.arguments);
    for (const char* jobs : {"2", "7"}) {
      for (const char* chunk : {"1024", "3000"}) {
        const testing::RunResult parallel =
            run("", std::string("--jobs ") + jobs + " --chunk-size " + chunk + " " + c.arguments);
        EXPECT_EQ(serial.status, parallel.status) << jobs << " jobs, chunks of " << chunk;
        EXPECT_EQ(serial.out, parallel.out) << jobs << " jobs, chunks of " << chunk;
        EXPECT_EQ(serial.err, parallel.err) << jobs << " jobs, chunks of " << chunk;
      }
    }
  }
  // If this input gave no warnings, the comparisons of error text above would match on empty
  // strings and show nothing about warnings.
  EXPECT_NE("", run("", "--jobs 1 again.txt").err) << "the input that comes back is warned of";
}

}  // namespace
}  // namespace tervale
