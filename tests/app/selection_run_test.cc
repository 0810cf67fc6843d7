// End-to-end: --station, --from and --to write only the station-days they select, each
// exactly as the run without selection writes it, for every number of jobs; a malformed
// record of a station not selected still ends the run.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "precip/precipitation_fixture.h"
#include "support/scratch_run.h"

namespace tervale {
namespace {

// A daily line's station, WBAN and date as "725300-94846 20140131", in either format.
std::string dayOf(const std::string& line, bool csv) {
  if (csv) return line.substr(0, 12).replace(6, 1, "-") + " " + line.substr(13, 4) + line.substr(18, 2) + line.substr(21, 2);
  return line.substr(0, 6) + "-" + line.substr(7, 5) + " " + line.substr(14, 4) + line.substr(19, 2) + line.substr(22, 2);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The header and the lines of `all` whose station is in `stations` and whose date lies
// from `from` to `to` (yyyymmdd, as text).
std::string selected(const std::string& all, bool csv, const std::set<std::string>& stations, const std::string& from,
                     const std::string& to) {
  const std::vector<std::string> lines = linesOf(all);
  std::string kept = lines.front() + "\n";
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string day = dayOf(lines[i], csv);
    const std::string date = day.substr(13);
    if (stations.contains(day.substr(0, 12)) && date >= from && date <= to) kept += lines[i] + "\n";
  }
  return kept;
}

class Selection : public testing::ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    static const std::string input = generator::generateHourlyInput(1'200'000);
    input_ = input;
    write("obs.txt", input_);
    // Three stations of the input, and the dates of the second one's middle days.
    for (const std::string& line : linesOf(run("", "obs.txt").out)) {
      if (line.rfind("STN", 0) == 0) continue;
      const std::string day = dayOf(line, false);
      if (stations_.empty() || stations_.back() != day.substr(0, 12)) stations_.push_back(day.substr(0, 12));
      if (stations_.size() == 2) dates_.push_back(day.substr(13));
    }
    ASSERT_GE(stations_.size(), 5u);
    ASSERT_GE(dates_.size(), 30u);
  }

  std::string input_;
  std::vector<std::string> stations_;
  std::vector<std::string> dates_;
};

TEST_F(Selection, TheDaysSelectedKeepTheirValuesForEveryJobCount) {
  // A list file with a blank line, blanks and CR LF line ends, and one more on the line.
  write("stations.txt", "  " + stations_[1] + " \r\n\r\n" + stations_[4] + "\r\n");
  const std::string from = dates_[10], to = dates_[dates_.size() - 10];
  const auto iso = [](const std::string& date) { return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6); };
  struct Case { std::string options; std::set<std::string> stations; std::string from, to; };
  const Case cases[] = {
      {"--station @stations.txt --station=" + stations_[3] + " ", {stations_[1], stations_[3], stations_[4]}, "0", "99999999"},
      {"--station " + stations_[1] + " --from " + iso(from) + " --to=" + iso(to) + " ", {stations_[1]}, from, to},
      {"--from " + iso(from) + " ", {stations_.begin(), stations_.end()}, from, "99999999"},
  };
  for (const Case& c : cases) {
    for (const bool csv : {false, true}) {
      const std::string format = csv ? "--format csv " : "";
      const std::string all = run("", format + "obs.txt").out;
      const std::string expected = selected(all, csv, c.stations, c.from, c.to);
      ASSERT_GT(linesOf(expected).size(), 10u) << c.options;
      ASSERT_LT(linesOf(expected).size(), linesOf(all).size()) << c.options;
      for (const char* jobs : {"1", "2", "7"}) {
        SCOPED_TRACE(c.options + (csv ? "csv" : "fixed") + ", jobs " + jobs);
        const testing::RunResult result = run("", format + c.options + "--chunk-size 4096 -j " + jobs + " obs.txt");
        EXPECT_EQ(0, result.status);
        EXPECT_EQ("", result.err);
        EXPECT_TRUE(expected == result.out) << linesOf(expected).size() << " lines selected, " << linesOf(result.out).size();
      }
    }
  }
  // The WBAN number is part of the station.
  const std::string otherWban = stations_[1].substr(0, 7) + (stations_[1][7] == '1' ? "2" : "1") + stations_[1].substr(8);
  const testing::RunResult none = run("", "--station " + otherWban + " obs.txt");
  EXPECT_EQ(0, none.status);
  EXPECT_EQ(1u, linesOf(none.out).size()) << "the header alone";
  EXPECT_NE(std::string::npos, none.err.find("no station-day written: none of the")) << none.err;
  EXPECT_NE(std::string::npos, none.err.find("read is among those selected")) << none.err;
}

// A day left out still hands its precipitation on: after a positive daily amount, a day
// without one is 0.0 G, also when the day before is not selected.
TEST_F(Selection, ADayNotSelectedStillCarriesItsPrecipitationToTheNext) {
  using testing::precipitationGroup;
  write("two-days.txt", testing::stationDay(14, {{12, precipitationGroup(1, "24", 635)}}) +
                            testing::stationDay(15, {{6, precipitationGroup(1, "06", 50)}, {12, precipitationGroup(1, "06", 52)}}));
  const std::vector<std::string> all = linesOf(run("", "two-days.txt").out);
  ASSERT_EQ(3u, all.size());
  ASSERT_EQ("  0.0 G", all[2].substr(122, 7));
  for (const char* jobs : {"1", "2"}) {
    EXPECT_EQ(all[0] + "\n" + all[2] + "\n", run("", std::string("--from 2014-01-15 -j ") + jobs + " two-days.txt").out);
  }
}

TEST_F(Selection, AMalformedRecordOfAStationNotSelectedStillEndsTheRun) {
  std::string bad = input_;
  bad[bad.find('\n', bad.size() * 3 / 4) + 90] = 'x';
  write("bad.txt", bad);
  const testing::RunResult whole = run("", "-j 1 bad.txt");
  ASSERT_EQ(1, whole.status);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    const testing::RunResult result = run("", "--station " + stations_[0] + " -j " + jobs + " bad.txt");
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(whole.err, result.err);
    EXPECT_EQ(selected(whole.out, false, {stations_[0]}, "0", "99999999"), result.out);
  }
}

TEST_F(Selection, AStationListThatCannotBeReadFailsTheRun) {
  write("list.txt", stations_[0] + "\n72530-94846\n");
  const testing::RunResult malformed = run("", "--station @list.txt obs.txt");
  EXPECT_EQ(1, malformed.status);
  EXPECT_EQ("tervale-daily: error: list.txt: line 2: not a station as USAF-WBAN (725300-94846): '72530-94846'\n",
            malformed.err);
  EXPECT_EQ("", malformed.out);
  const testing::RunResult missing = run("", "--station @nowhere.txt obs.txt");
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("tervale-daily: error: nowhere.txt: cannot open station list: No such file or directory\n", missing.err);
}

}  // namespace
}  // namespace tervale
