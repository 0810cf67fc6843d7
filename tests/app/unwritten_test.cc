// End-to-end: --unwritten writes a row for every station-day summarised and not written,
// with its reason; together with the daily lines the rows account for every station-day
// of the input, in stream order. A table named *.gz is gzip-compressed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/day_fixture.h"
#include "support/gzip_member.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

using Unwritten = testing::ScratchRun;

TEST_F(Unwritten, EachReasonWithItsValues) {
  testing::Record r;
  r.latitudeThousandths = 65000;  // 65N: in January the mean may be at most 70 F (21.1 C)
  std::string input = testing::stationDayLines(r, {0, 6, 12});  // three temperatures
  r.day = 16;
  r.airTemp = 300;
  input += testing::stationDayLines(r, {0, 6, 12, 18});  // a mean of 30.0 C
  r.day = 17;
  r.airTemp = 100;
  input += testing::stationDayLines(r, {0, 6, 12, 18, 19});  // written
  write("obs.txt", input);
  for (const char* jobs : {"1", "2"}) {
    // A table named *.gz is gzip-compressed, as the daily file is.
    for (const std::string name : {"days.csv", "days.csv.gz"}) {
      SCOPED_TRACE(name + ", jobs " + jobs);
      const testing::RunResult result = run("", std::string("-j ") + jobs + " --unwritten " + name + " obs.txt");
      EXPECT_EQ(0, result.status);
      EXPECT_EQ(2u, linesOf(result.out).size()) << "the header and the day written";
      std::string table = read(name);
      if (name.ends_with(".gz")) {
        int members = 0;
        EXPECT_TRUE(testing::inflateMembers(read(name), table, members));
        EXPECT_EQ(1, members);
      }
      EXPECT_EQ("station,wban,date,records,temp_count,reason,mean,limit\n"
                "725300,94846,2014-01-15,3,3,few_temperatures,,\n"
                "725300,94846,2014-01-16,4,4,mean_rejected,30.0,21.1\n",
                table);
    }
  }
  // Only the days selected get a row; to standard output when the daily lines go to a file.
  EXPECT_EQ("station,wban,date,records,temp_count,reason,mean,limit\n"
            "725300,94846,2014-01-16,4,4,mean_rejected,30.0,21.1\n",
            run("", "--from 2014-01-16 -o daily.txt --unwritten - obs.txt").out);
  // Not over the daily file, by whatever path.
  const testing::RunResult same = run("", "-o daily.csv --unwritten ./daily.csv obs.txt");
  EXPECT_EQ(1, same.status);
  EXPECT_EQ("tervale-daily: error: ./daily.csv: the table of --unwritten cannot be the daily file\n", same.err);
  // A failed run leaves no table, as it leaves no daily file.
  write("bad.txt", input + "x\n");
  EXPECT_EQ(1, run("", "--unwritten days2.csv obs.txt bad.txt").status);
  EXPECT_FALSE(exists("days2.csv"));
  EXPECT_EQ(1, run("", "--unwritten days2.csv.gz obs.txt bad.txt").status);
  EXPECT_FALSE(exists("days2.csv.gz"));
  // A FIFO cannot take rows back: it keeps those written, whole, and a gzip member cut
  // short (without its end) says that the table is not complete. The test holds the
  // FIFO open at both ends, so that the run opens it at once.
  for (const std::string name : {"fifo", "fifo.gz"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(0, ::mkfifo(path(name).c_str(), 0600));
    const int fifo = ::open(path(name).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    EXPECT_EQ(1, run("", "--unwritten " + name + " obs.txt bad.txt").status);
    std::string left;
    char block[4096];
    for (ssize_t n; (n = ::read(fifo, block, sizeof block)) > 0;) left.append(block, static_cast<std::size_t>(n));
    ::close(fifo);
    std::string table = left;
    if (name.ends_with(".gz")) {
      int members = 0;
      EXPECT_EQ(testing::GzipEnd::kCutShort, testing::inflateAsFarAsItGoes(left, table, members));
    }
    const std::string rows = "725300,94846,2014-01-15,3,3,few_temperatures,,\n"
                             "725300,94846,2014-01-16,4,4,mean_rejected,30.0,21.1\n";
    EXPECT_EQ("station,wban,date,records,temp_count,reason,mean,limit\n" + rows + rows, table);  // bad.txt's too
  }
}

// One station-day of the raw records: a run of records of one station and date.
struct RawDay {
  std::string station;  // USAF-WBAN of its first record
  std::string date;     // yyyy-mm-dd
  long long records = 0;
  long long summaryRecords = 0;  // daily and monthly summary records among them
};

// The station-days of a file's records, in order, read from the columns themselves.
std::vector<RawDay> rawDays(const std::string& text) {
  std::vector<RawDay> days;
  std::string lastStation, lastDate;
  for (const std::string& line : linesOf(text)) {
    if (line.empty()) continue;
    const std::string number = testing::recordColumns(line, kStationNumber);
    const std::string date = testing::recordColumns(line, kObsYear, kObsDay);
    if (days.empty() || number != lastStation || date != lastDate) {
      days.push_back({number + "-" + testing::recordColumns(line, kWbanNumber),
                      date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6)});
      lastStation = number;
      lastDate = date;
    }
    ++days.back().records;
    if (isSummaryReportType(line.data() + kReportType.offset())) ++days.back().summaryRecords;
  }
  return days;
}

// The rows of the days read from a compressed member stand only once the member checks
// out, as its daily lines do: a member damaged in its middle leaves the rows of the
// members before it, exactly those the member damaged at its first bytes leaves, on
// standard output and in a FIFO, for every job count.
TEST_F(Unwritten, RowsOfAMemberThatFailsItsCheckAreNotKept) {
  // The offshore station: no temperature, a row for each of its days.
  std::string hourly;
  int members = 0;
  ASSERT_TRUE(testing::inflateMembers(read(TERVALE_SOURCE_DIR "/examples/994035-99999-2013.gz"), hourly, members));
  std::vector<std::string> parts;
  for (std::size_t at = 0, i = 1; at < hourly.size(); ++i) {
    const std::size_t end = i == 5 ? hourly.size() : hourly.find('\n', hourly.size() * i / 5) + 1;
    parts.push_back(testing::gzipMember(hourly.substr(at, end - at)));
    at = end;
  }
  const auto withThird = [&](const std::string& third) { return parts[0] + parts[1] + third + parts[3] + parts[4]; };
  const auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
  };
  const std::string damaged = withThird(flipped(parts[2], parts[2].size() / 2));
  const std::string spoilt = withThird(flipped(parts[2], 2));
  // The test holds the FIFO open at both ends, large enough for the table.
  ASSERT_EQ(0, ::mkfifo(path("fifo").c_str(), 0600));
  const int fifo = ::open(path("fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ASSERT_GE(::fcntl(fifo, F_SETPIPE_SZ, 1 << 20), 1 << 20);
  const auto rows = [&](const std::string& bytes, const std::string& table, const std::string& jobs) {
    write("offshore.gz", bytes);
    const testing::RunResult result = run("", "-q " + jobs + " -o daily.txt --unwritten " + table + " offshore.gz");
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.err.find("offshore.gz: compressed data is damaged in member 3")) << result.err;
    if (table == "-") return result.out;
    std::string left;
    char block[65536];
    for (ssize_t n; (n = ::read(fifo, block, sizeof block)) > 0;) left.append(block, static_cast<std::size_t>(n));
    return left;
  };
  write("whole.gz", withThird(parts[2]));
  const std::string all = run("", "-q -o daily.txt --unwritten - whole.gz").out;
  for (const char* table : {"-", "fifo"}) {
    SCOPED_TRACE(table);
    const std::string before = rows(spoilt, table, "-j 1");
    // The header and the rows of the first two members' days, the first rows of all.
    EXPECT_GT(linesOf(before).size(), 100u);
    EXPECT_LT(linesOf(before).size(), linesOf(all).size() / 2);
    EXPECT_EQ(0u, all.rfind(before, 0));
    for (const char* jobs : {"-j 1", "-j 3 --chunk-size 3000", "-j 7 --chunk-size 65536"}) {
      SCOPED_TRACE(jobs);
      const std::string kept = rows(damaged, table, jobs);
      EXPECT_TRUE(kept == before) << linesOf(kept).size() << " rows left, " << linesOf(before).size() << " expected";
    }
  }
  ::close(fifo);
}

// Over every real file (those beside the repository, and those the project carries in
// examples/): the days written and the rows of the days not written, merged in stream
// order, are the station-days of the records. Summary records (report types SOD and SOM)
// are stepped over, so a day of nothing else may be absent.
TEST_F(Unwritten, EveryRealStationDayIsWrittenOrHasARow) {
  const fs::path real = fs::path(TERVALE_SOURCE_DIR) / ".." / "shared" / "data" / "real";
  std::vector<fs::path> files;
  for (const fs::path& folder : {real, real / "teaching", fs::path(TERVALE_SOURCE_DIR) / "examples"}) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".txt" || entry.path().extension() == ".gz") files.push_back(entry.path());
    }
  }
  if (!fs::exists(real)) {
    std::cout << "[ NOTE     ] no real files beside the repository (../shared/data/real): the examples alone\n";
  }
  if (files.empty()) GTEST_SKIP() << "no real files: neither ../shared/data/real nor examples/";
  long long rows = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string quoted = "'" + file.string() + "'";
    const testing::RunResult result = run("", "--format csv -q --unwritten days.csv " + quoted);
    ASSERT_EQ(0, result.status) << result.err;
    ASSERT_EQ(0, std::system(("gzip -dcf " + quoted + " > '" + path("raw.txt").string() + "'").c_str()));
    const std::vector<RawDay> raw = rawDays(read("raw.txt"));
    const std::vector<std::string> written = linesOf(result.out), unwritten = linesOf(read("days.csv"));
    std::size_t w = 1, u = 1;  // past the headers
    for (const RawDay& day : raw) {
      const std::string key = day.station.substr(0, 6) + "," + day.station.substr(7) + "," + day.date + ",";
      if (w < written.size() && written[w].rfind(key, 0) == 0) {
        ++w;
      } else if (u < unwritten.size() && unwritten[u].rfind(key, 0) == 0) {
        std::istringstream cells(unwritten[u].substr(key.size()));
        long long records = 0, temps = 0;
        char comma = 0;
        std::string reason;
        cells >> records >> comma >> temps >> comma;
        std::getline(cells, reason, ',');
        EXPECT_EQ(day.records - day.summaryRecords, records) << unwritten[u];
        EXPECT_EQ(temps < 4 ? "few_temperatures" : "mean_rejected", reason) << unwritten[u];
        ++u;
        ++rows;
      } else {
        EXPECT_EQ(day.records, day.summaryRecords) << key << " is neither written nor given a row";
      }
    }
    EXPECT_EQ(written.size(), w) << "daily lines of no station-day of the records";
    EXPECT_EQ(unwritten.size(), u) << "rows of no station-day of the records";
  }
  if (fs::exists(real)) {
    EXPECT_GT(files.size(), 15u);
    EXPECT_GT(rows, 1000);
  }
}

}  // namespace
}  // namespace tervale
