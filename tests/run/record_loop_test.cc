/*
 * Runs hand-built hourly records through the record loop and checks the daily lines, the failure
 * text and what has reached the sink when a run ends. Input is composed with hourlyLine or
 * stationDayLines and goes to runInMemory, or to runCatching where a failure has to be compared
 * together with the lines written before it. FailingSource and BufferedSink stand in for the input
 * and the output where a read must fail or a flush must be seen. Expected values rest on the
 * defaults of Record, such as station 725300 on 15 January 2014, so changing those breaks tests
 * here.
 */
#include "run/record_loop.h"

#include <limits>
#include <string>
#include <vector>

#include "decode/record_layout.h"
#include "io/run_failure.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::columns;
using testing::hourlyLine;
using testing::Record;
using testing::runInMemory;

// Counts line ends, so a last line without its newline is not counted.
int lineCount(const std::string& output) {
  int n = 0;
  for (char c : output) n += c == '\n';
  return n;
}

TEST(RecordLoop, HandComputedDay) {
  std::string input;
  const int temps[] = {100, 120, 140, 160};      // 50.0, 53.6, 57.2, 60.8 degF
  const int winds[] = {30, 50, 70, 90};          // 3.0 ... 9.0 m/s
  for (int i = 0; i < 4; ++i) {
    Record r;
    r.hour = 6 + i;
    r.airTemp = temps[i];
    r.dewPoint = -50;
    r.windSpeed = winds[i];
    r.seaLevelPressure = 10120 + i;
    input += hourlyLine(r) + "\n";
  }
  // The mean of 50.0, 53.6, 57.2 and 60.8 degF is 55.4 degF, written as 13.0 degC. The winds
  // average 6.0 with a maximum of 9.0, and the pressures average 1012.15, written as 1012.2.
  const std::string out = runInMemory(input);
  EXPECT_EQ("725300 94846  2014 01 15    13.0  4    -5.0  4  1012.2  4  9999.9  0   16.1  4    6.0  4"
            "    9.0  999.9    16.0 1   10.0 1   0.0 I 999.9  000000\r\n",
            out);
}

TEST(RecordLoop, ADayNeedsFourHourlyTemperatures) {
  Record r;
  EXPECT_EQ("", runInMemory(stationDayLines(r, {1, 2, 3})));
  EXPECT_EQ(1, lineCount(runInMemory(stationDayLines(r, {1, 2, 3, 4}))));
  EXPECT_EQ("", runInMemory(""));
}

// The first and third cases give each part four hours, so every day that is split off shows as a
// line. The WBAN case gives two hours to each number: a wrong split would leave both halves below
// four temperatures and write no line at all.
TEST(RecordLoop, DayBoundaries) {
  Record a;
  Record b;
  b.station = 24130;
  Record otherWban = a;
  otherWban.wban = 12345;
  Record earlier = a;
  earlier.day = 14;
  struct Case { const char* what; std::string input; int lines; };
  const Case cases[] = {
      {"non-contiguous records of one station-day form two days",
       stationDayLines(a, {1, 2, 3, 4}) + stationDayLines(b, {1, 2, 3, 4}) + stationDayLines(a, {5, 6, 7, 8}), 3},
      {"a change of WBAN alone does not start a new day", stationDayLines(a, {1, 2}) + stationDayLines(otherWban, {3, 4}), 1},
      {"a step back in date starts a new day", stationDayLines(a, {1, 2, 3, 4}) + stationDayLines(earlier, {1, 2, 3, 4}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.lines, lineCount(runInMemory(c.input)));
  }
}

TEST(RecordLoop, StopRecordEndsTheInput) {
  Record stop;
  stop.station = 999999;
  stop.wban = 99999;
  Record notStop = stop;
  notStop.wban = 12345;
  // Far shorter than a record, so reading on past the stop record would end the run with a
  // failure.
  const std::string after = "garbage that is never read\n";
  EXPECT_EQ("", runInMemory(hourlyLine(stop) + "\n" + stationDayLines(Record{}, {1, 2, 3, 4})));
  EXPECT_EQ(1, lineCount(runInMemory(stationDayLines(Record{}, {1, 2, 3, 4}) + hourlyLine(stop) + "\n" + after)));
  // Station 999999 with another WBAN is an ordinary station.
  EXPECT_EQ("999999 12345", columns(runInMemory(stationDayLines(notStop, {1, 2, 3, 4})), 0, 1, 12));
}

// If the last counted hour were carried over, hour 23 of the new day would pass for a repeat. That
// would leave three temperatures, too few for a second line.
TEST(RecordLoop, FirstHourOfANewDayCountsEvenWhenItRepeatsTheLastCountedHour) {
  Record first;
  Record next;
  next.day = 16;
  // The first day ends at hour 23; the next one opens at hour 23 of its own date.
  const std::string out = runInMemory(stationDayLines(first, {20, 21, 22, 23}) + stationDayLines(next, {23, 1, 2, 3}));
  ASSERT_EQ(2, lineCount(out));
  EXPECT_EQ(" 4", columns(out, 1, 34, 35));
}

TEST(RecordLoop, MalformedFieldEndsTheRunKeepingFinishedDays) {
  Record r;
  Record next;
  next.day = 16;
  // Both bad lines are dated the 16th, after four good records of the 15th. The mandatory section
  // is read after the date change has closed the 15th, so that day is kept; a bad month stops the
  // run while the 15th is still open, so nothing is written.
  std::string badMandatory = hourlyLine(next);
  badMandatory[89] = 'x';  // column 90, inside the air temperature (88-92)
  std::string badControl = hourlyLine(next);
  badControl[20] = 'x';    // column 21, the month (20-21)
  struct Case { const char* what; std::string badLine; const char* message; int linesKept; };
  const Case cases[] = {
      {"mandatory section: the day it closed is written", badMandatory,
       "input: line 5, columns 88-92: malformed integer field (character 'x')", 1},
      {"control section: fails before the day test", badControl,
       "input: line 5, columns 20-21: malformed integer field (character 'x')", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The four good records after the bad line would make a daily line of their own, so the kept
    // count also shows that reading stopped.
    const std::string input = stationDayLines(r, {1, 2, 3, 4}) + c.badLine + "\n" + stationDayLines(next, {1, 2, 3, 4});
    const testing::RunOutcome outcome = testing::runCatching(input);
    EXPECT_EQ(c.message, outcome.failure);
    EXPECT_EQ(c.linesKept, lineCount(outcome.lines));
  }
}

// Hands out its bytes, then fails as a file on a failing disk does.
class FailingSource final : public ByteSource {
 public:
  explicit FailingSource(std::string data) : data_(std::move(data)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    // The failure comes on the call after the last byte was handed out, where a source that ended
    // normally would report its end.
    if (data_.empty()) failRun(name_ + ": cannot read input file: Input/output error");
    const std::size_t n = std::min(capacity, data_.size());
    data_.copy(buffer, n);
    data_.erase(0, n);
    return n;
  }
  const std::string& name() const override { return name_; }

 private:
  std::string data_;
  std::string name_ = "obs.txt";
};

// Keeps what was handed to the file apart from what still waits to be flushed.
class BufferedSink final : public LineSink {
 public:
  void write(std::string_view lines) override { pending.append(lines); }
  // Whatever is still in pending after a run was written by the loop but not flushed.
  void flush() override {
    flushed += pending;
    pending.clear();
  }
  std::string pending;
  std::string flushed;
};

// Four hourly temperatures, enough for a daily line.
std::string stationDay(int station, int day) {
  Record r;
  r.station = station;
  r.day = day;
  r.airTemp = 40;
  return stationDayLines(r, {0, 6, 12, 18}, 1);
}

TEST(RecordLoop, FailureHandsTheFinishedDaysToTheFileWhole) {
  const std::string finished = stationDay(725300, 14) + stationDay(725300, 15);
  Record open;
  open.station = 940350;
  const std::string opening = hourlyLine(open) + "\n";
  // The record of the other station closes the second finished day. A normal run of the same text
  // supplies the expected bytes, two lines of 145 each with their line ends.
  const std::string finishedLines = testing::runInMemory(finished + opening).substr(0, 2 * 145);
  struct Case { const char* what; std::string readable; bool readFails; const char* message; };
  const Case cases[] = {
      {"malformed record", finished + opening + "x" + std::string(104, ' ') + "\n", false,
       "obs.txt: line 10, columns 1-4"},
      {"input that cannot be read further", finished + opening, true, "obs.txt: cannot read input file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = testing::freshDay();
    std::string message;
    BufferedSink sink;
    try {
      if (c.readFails) {
        FailingSource source(c.readable);
        LineReader reader(source, holdLimit(ReadingRules{}), 64);
        runRecordLoop(*day, reader, sink);
      } else {
        MemorySource source(c.readable, "obs.txt", 64);
        LineReader reader(source, holdLimit(ReadingRules{}), 64);
        runRecordLoop(*day, reader, sink);
      }
    } catch (const RunFailure& failure) {
      message = failure.what();
    }
    // rfind from position 0 matches only at the start, so this compares a prefix. A run that did
    // not fail leaves the message empty and fails here too.
    EXPECT_EQ(0u, message.rfind(c.message, 0)) << message;
    EXPECT_EQ(finishedLines, sink.flushed);
    EXPECT_EQ("", sink.pending);
  }
}

TEST(RecordLoop, EmptyLinesAreSkippedAndLinesCutShortEndTheRun) {
  // A day of -15.0 to -12.9 degC at hours 0-21, with one more line after its fourth record.
  // Before: an empty line was a record of station 000000 at 0 degC that split the day into
  // two lines (TEMP -14.6 and -13.4); a line cut short was read as blank-padded, so a
  // record cut before its temperature counted 0 degC: TEMP -12.4 and MAX 0.0.
  const auto recordAt = [](int hour) {
    Record r;
    r.hour = hour;
    r.airTemp = -150 + hour;
    return hourlyLine(r);
  };
  std::string before;
  std::string after;
  for (int hour : {0, 3, 6, 9}) before += recordAt(hour) + "\n";
  for (int hour : {12, 15, 18, 21}) after += recordAt(hour) + "\n";
  const std::string record = recordAt(10);
  // The cut lengths below depend on this size: 104 is one character short, and 87 ends just before
  // the temperature in columns 88-92.
  ASSERT_EQ(105u, record.size());
  struct Case {
    const char* what;
    std::string line;
    const char* message;  // empty: the run ends normally with one daily line
    const char* tempAndCount = "";
  };
  // The ninth record, -14.0 degC at hour 10, leaves the written mean at -14.0 (-13.95 over eight
  // hours, -13.96 over nine) and lies between MIN and MAX. Only the count, 8 or 9, tells whether
  // the line was taken as a record.
  const Case cases[] = {
      {"empty", "", "", " -14.0  8"},
      {"CR only", "\r", "", " -14.0  8"},
      {"1 character", record.substr(0, 1), "input: line 5: 1 character, a record needs at least 105 (the line is cut short)"},
      {"cut before the temperature", record.substr(0, 87),
       "input: line 5: 87 characters, a record needs at least 105 (the line is cut short)"},
      {"104 characters", record.substr(0, 104),
       "input: line 5: 104 characters, a record needs at least 105 (the line is cut short)"},
      {"105 characters, a whole record", record, "", " -14.0  9"},
      {"1024 characters", record + std::string(1024 - 105, 'Z'), "", " -14.0  9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = before + c.line + "\n" + after;
    const testing::RunOutcome outcome = testing::runCatching(input);
    EXPECT_EQ(c.message, outcome.failure);
    if (outcome.failure.empty()) {
      ASSERT_EQ(1, lineCount(outcome.lines));
      EXPECT_EQ(c.tempAndCount, columns(outcome.lines, 0, 27, 35));
      EXPECT_EQ("   -12.9 1  -15.0 1", columns(outcome.lines, 0, 103, 121));
    } else {
      // Four temperatures were already read, but the day was still open when the run failed, so it
      // is not written.
      EXPECT_EQ("", outcome.lines);
    }
  }
}

TEST(RecordLoop, PassCountBeyondTwoToThe31LinesKeepsTellingDaysApart) {
  // A run that has already made 2^31 - 2 passes: the count must neither overflow
  // nor come back to 1, which would join the next record to the day before it.
  auto day = testing::freshDay();
  // One pass reaches the largest int32_t; the records after it must leave the count there.
  day->loopPassCount = std::numeric_limits<int32_t>::max() - 1;
  // The day is passed in so that its count can be set before the run and read after it.
  const std::string lines = testing::runInMemory(stationDay(725300, 14) + stationDay(725300, 15), 1 << 20, day.get());
  EXPECT_EQ(2u * 145u, lines.size());
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), day->loopPassCount);
}

}  // namespace
}  // namespace tervale
