// End-to-end: the daily and monthly summary records of today's archive files (report
// type SOD or SOM) are stepped over by the default reading, wherever they stand and for
// every number of jobs and size of chunks, and read as records by the strict reading
// and the parameter file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "support/day_fixture.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;

bool isSummaryLine(const std::string& line) {
  using testing::recordColumns;
  return line.size() >= kReportType.offset() + kReportType.width &&
         (recordColumns(line, kReportType) == kDailySummaryReportType ||
          recordColumns(line, kReportType) == kMonthlySummaryReportType);
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string withoutSummaryLines(const std::string& text) {
  std::string kept;
  for (const std::string& line : splitLines(text)) {
    if (!isSummaryLine(line)) kept += line + "\n";
  }
  return kept;
}

// The PRCP value and letter (columns 123-129) and SNDP (131-135) of the daily line of
// `date` ("2022 01 16") in fixed-column output; empty when there is none.
std::string precipitationAndSnow(const std::string& output, const std::string& date) {
  for (const std::string& line : splitLines(output)) {
    if (line.size() >= 135 && line.compare(14, 10, date) == 0) return line.substr(122, 7) + line.substr(130, 5);
  }
  return "";
}

// The --stats line without its time and throughput.
std::string statsCounts(const std::string& err) {
  const std::size_t end = err.find(" station, ") != std::string::npos ? err.find(" station, ") : err.find(" stations, ");
  return err.substr(0, end);
}

class SummaryRecords : public testing::ScratchRun {};

// A day of station 723086 whose six-hour amounts are 1.5 and 15.2 mm, and the summary
// record of the local day before at 04:59 UTC: a twenty-four-hour amount of 0, which,
// read as the day's own, would override the six-hour amounts.
TEST_F(SummaryRecords, TheDaysOwnSixHourAmountsMakeItsTotal) {
  testing::Record base;
  base.station = 723086;
  base.wban = 93741;
  base.year = 2022;
  base.month = 1;
  base.day = 16;
  base.latitudeThousandths = 37132;
  base.minute = 54;
  std::vector<testing::Record> records;
  for (const int hour : {0, 5, 11, 17, 23}) {
    testing::Record r = base;
    r.hour = hour;
    if (hour == 17) r.additional = "AA106001591";
    if (hour == 23) r.additional = "AA106015291";
    records.push_back(r);
  }
  testing::Record summary = base;
  summary.hour = 4;
  summary.minute = 59;
  summary.reportType = "SOD  ";
  summary.additional = "AA124000095";
  const std::string plain = testing::linesOf(records);
  records.insert(records.begin() + 1, summary);
  write("day.txt", testing::linesOf(records));
  write("plain.txt", plain);
  EXPECT_EQ(run("", "plain.txt").out, run("", "day.txt").out);

  struct Case { const char* what; const char* arguments; const char* parameters; const char* expected; };
  const Case cases[] = {
      {"the day alone", "plain.txt", nullptr, " 16.7 B999.9"},
      {"with the summary record", "day.txt", nullptr, " 16.7 B999.9"},
      {"with it, several jobs", "-j 3 --chunk-size 1 day.txt", nullptr, " 16.7 B999.9"},
      {"the strict reading reads it as a record", "--strict day.txt", nullptr, "  0.0 G999.9"},
      {"and so does the parameter file", nullptr, "day.txt\ndaily.txt\n", "  0.0 G999.9"},
      {"the strict reading of the day alone", "--strict plain.txt", nullptr, " 16.7 B999.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    if (c.parameters != nullptr) {
      writeParameters(c.parameters);
      ASSERT_EQ(0, run().status);
      output = read("daily.txt");
    } else {
      const testing::RunResult result = run("", c.arguments);
      ASSERT_EQ(0, result.status) << result.err;
      EXPECT_EQ("", result.err);
      output = result.out;
    }
    EXPECT_EQ(c.expected, precipitationAndSnow(output, "2022 01 16"));
  }
}

// Stations of two days each, a few of their records a day, with summary records at
// every place they can stand: the first line of the input, between two days of a
// station, between two stations (of the one before and of the next), another station's
// inside a station-day, one dated days back, and runs of them; and a generated input
// with one at every change of date.
std::string stationsWithSummaryRecords() {
  std::vector<std::string> lines;
  auto summaryOf = [](testing::Record r, const char* type) {
    r.hour = 4;
    r.minute = 59;
    r.reportType = type;
    r.airTemp = 500;
    r.additional = "AA124014095AJ100301100000011";
    return testing::hourlyLine(r);
  };
  testing::Record first;
  first.station = 720000;
  first.month = 6;
  first.day = 1;
  lines.push_back(summaryOf(first, "SOM  "));
  for (int s = 0; s < 40; ++s) {
    testing::Record r;
    r.station = 720000 + s;
    r.month = 6;
    testing::Record other = r;
    other.station = 730000 + s;
    if (s > 0) lines.push_back(summaryOf(r, "SOD  "));  // the next station's, before its first record
    for (const int day : {1, 2}) {
      r.day = day;
      if (day == 2) lines.push_back(summaryOf(r, "SOD  "));
      for (const int hour : {0, 6, 12, 18}) {
        r.hour = hour;
        r.airTemp = 100 + 10 * hour + s;
        r.additional = hour == 12 ? "AA106002091" : "";
        lines.push_back(testing::hourlyLine(r));
        if (hour == 6 && s % 3 == 0) lines.push_back(summaryOf(other, "SOD  "));  // inside the day
        if (hour == 12 && s % 5 == 0) {
          for (int n = 0; n < 3; ++n) lines.push_back(summaryOf(r, "SOM  "));
        }
      }
    }
    testing::Record back = r;
    back.day = 1;
    lines.push_back(summaryOf(back, "SOM  "));  // dated a day back, after the station's last record
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // A generated input, with the summary record of each local day before its next date.
  std::vector<std::string> generated = splitLines(generator::generateHourlyInput(400'000));
  for (std::size_t i = 0; i < generated.size(); ++i) {
    if (i > 0 && testing::recordColumns(generated[i], kObsYear, kObsDay) !=
                     testing::recordColumns(generated[i - 1], kObsYear, kObsDay)) {
      std::string summary = generated[i];
      testing::replaceColumns(summary, kObsHour, "0459");
      testing::replaceColumns(summary, kReportType, kDailySummaryReportType);
      text += summary + "\n";
    }
    text += generated[i] + "\n";
  }
  return text;
}

TEST_F(SummaryRecords, AreSteppedOverWhereverTheyStandForEveryJobCountAndChunkSize) {
  const std::string input = stationsWithSummaryRecords();
  const std::vector<std::string> lines = splitLines(input);
  long long summaries = 0;
  for (const std::string& line : lines) summaries += isSummaryLine(line) ? 1 : 0;
  write("sod.txt", input);
  write("plain.txt", withoutSummaryLines(input));
  // Files that begin with summary records: the next station's, a station's going on to
  // its next date, another station's inside a station-day.
  auto startOfLine = [&](std::size_t index) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < index; ++i) at += lines[i].size() + 1;
    return at;
  };
  auto station = [&](std::size_t i) { return testing::recordColumns(lines.at(i), kStationNumber, kWbanNumber); };
  auto date = [&](std::size_t i) { return testing::recordColumns(lines.at(i), kObsYear, kObsDay); };
  auto summaryAt = [&](std::size_t i) { return isSummaryLine(lines.at(i)); };
  auto firstFrom = [&](std::size_t i, auto standsThere) {
    while (!standsThere(i)) ++i;
    return i;
  };
  const std::size_t nextStation = firstFrom(1, [&](std::size_t i) {
    return summaryAt(i) && station(i - 1) != station(i) && !summaryAt(i + 1) && station(i) == station(i + 1);
  });
  const std::size_t nextDate = firstFrom(nextStation + 1, [&](std::size_t i) {
    return summaryAt(i) && !summaryAt(i - 1) && !summaryAt(i + 1) && station(i - 1) == station(i + 1) &&
           date(i - 1) != date(i + 1);
  });
  const std::size_t insideDay = firstFrom(nextDate + 1, [&](std::size_t i) {
    return summaryAt(i) && !summaryAt(i - 1) && !summaryAt(i + 1) && station(i - 1) != station(i) &&
           station(i - 1) == station(i + 1) && date(i - 1) == date(i + 1);
  });
  write("a.txt", input.substr(0, startOfLine(nextStation)));
  write("b.txt", input.substr(startOfLine(nextStation), startOfLine(nextDate) - startOfLine(nextStation)));
  write("c.txt", input.substr(startOfLine(nextDate), startOfLine(insideDay) - startOfLine(nextDate)));
  write("d.txt", input.substr(startOfLine(insideDay)));

  const testing::RunResult without = run("", "--stats plain.txt");
  ASSERT_EQ(0, without.status);
  std::string expectedCounts = statsCounts(without.err);
  const std::string none = " 0 summary records skipped,";
  ASSERT_NE(std::string::npos, expectedCounts.find(none)) << without.err;
  expectedCounts.replace(expectedCounts.find(none), none.size(), " " + std::to_string(summaries) + " summary records skipped,");
  for (const char* arguments : {"sod.txt", "a.txt b.txt c.txt d.txt", "- < sod.txt"}) {
    for (const char* jobs : {"1", "2", "7"}) {
      for (const char* chunk : {"1024", "3000", "65536"}) {
        SCOPED_TRACE(std::string(arguments) + ", jobs " + jobs + ", chunks of " + chunk);
        const testing::RunResult result =
            run("", std::string("--stats -j ") + jobs + " --chunk-size " + chunk + " " + arguments);
        EXPECT_EQ(0, result.status);
        EXPECT_TRUE(without.out == result.out) << without.out.size() << " bytes without them, " << result.out.size();
        // No warning: a summary record neither splits a day nor takes a station back.
        EXPECT_EQ(expectedCounts, statsCounts(result.err)) << result.err;
      }
    }
  }
  // An input of summary records alone writes no day, and says what it held.
  std::string only;
  for (const std::string& line : lines) only += isSummaryLine(line) ? line + "\n" : "";
  write("only.txt", only);
  for (const char* jobs : {"1", "7"}) {
    const testing::RunResult result = run("", std::string("-j ") + jobs + " --chunk-size 1024 only.txt");
    EXPECT_EQ(0, result.status);
    EXPECT_EQ("tervale-daily: warning: no station-day written: the input holds no hourly records, only " +
                  std::to_string(summaries) + " summary records, which are skipped\n",
              result.err);
  }
  // The strict reading reads them, whatever the jobs.
  const testing::RunResult strict = run("", "--strict -q -j 1 sod.txt");
  EXPECT_FALSE(strict.out == without.out);
  EXPECT_EQ(strict.out, run("", "--strict -q -j 7 --chunk-size 1024 sod.txt").out);
}

// The real US airport files: without their summary records the days are those of the
// files with none, and PRCP comes from the days' own hourly groups (checked by hand
// against the six-hour amounts of the day).
TEST_F(SummaryRecords, RealFilesTakePrecipitationFromTheirHourlyGroups) {
  const fs::path real = fs::path(TERVALE_SOURCE_DIR) / ".." / "shared" / "data" / "real";
  if (!fs::exists(real)) GTEST_SKIP() << "no real files beside the repository";
  struct Day { const char* file; const char* date; const char* expected; };
  const Day days[] = {
      // six-hour 1.5 and 15.2 mm (17:54, 23:54); the summary record's 0.0 gave "0.0 G"
      {"723086-93741-2022.txt", "2022 01 16", " 16.7 B999.9"},
      // six-hour 0.3, 0.0, 0.0 mm (05:53, 11:53, 17:53)
      {"724930-23230-2010.txt", "2010 01 17", "  0.3 C999.9"},
      // six-hour 2.8 mm (23:53); the summary record's 0.0 gave "0.0 G"
      {"724930-23230-2010.txt", "2010 01 18", "  2.8 A999.9"},
      // a dry day after the 24.1 mm of the day before; the summary record gave its 14.0
      {"722874-93134-2007.txt", "2007 10 14", "  0.0 G999.9"},
      // no snow depth in the hourly records; the summary record gave 3 cm
      {"725300-94846-2014.txt", "2014 03 11", "  0.0 I999.9"},
  };
  for (const Day& day : days) {
    SCOPED_TRACE(std::string(day.file) + " " + day.date);
    const testing::RunResult result = run("", "'" + (real / day.file).string() + "'");
    ASSERT_EQ(0, result.status) << result.err;
    EXPECT_EQ(day.expected, precipitationAndSnow(result.out, day.date));
  }
  int withSummaries = 0;
  for (const auto& entry : fs::directory_iterator(real)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string kept = withoutSummaryLines(text);
    if (kept.size() == text.size()) continue;
    ++withSummaries;
    write("kept.txt", kept);
    EXPECT_TRUE(run("", "kept.txt").out == run("", "'" + entry.path().string() + "'").out);
  }
  EXPECT_GE(withSummaries, 8);
}

}  // namespace
}  // namespace tervale
