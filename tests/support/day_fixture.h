// support/day_fixture.h: helpers shared by the tests: a fresh day state, bit-exact
// float comparison, a builder of hourly record lines and of station-days, and the
// in-memory run.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/day_state.h"
#include "decode/record_layout.h"
#include "io/byte_source.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "io/read_ahead.h"
#include "io/run_failure.h"
#include "output/daily_line.h"
#include "run/record_loop.h"

namespace tervale::testing {

/// A day state holding the start values of a run.
inline std::unique_ptr<DayState> freshDay() { return std::make_unique<DayState>(); }

/// Compares two floats bit for bit, printing both in hexfloat when they differ.
#define EXPECT_SAME_FLOAT(expected, actual)                                             \
  do {                                                                                  \
    const float tervaleExpected = (expected);                                           \
    const float tervaleActual = (actual);                                               \
    EXPECT_EQ(0, std::memcmp(&tervaleExpected, &tervaleActual, sizeof(float)))          \
        << "expected " << std::hexfloat << tervaleExpected << " (" << std::defaultfloat \
        << tervaleExpected << "), got " << std::hexfloat << tervaleActual << " ("       \
        << std::defaultfloat << tervaleActual << ")";                                   \
  } while (0)

/// The fields of one hourly record line; defaults give a plain valid record.
struct Record {
  int station = 725300;
  int wban = 94846;
  int year = 2014, month = 1, day = 15;
  int hour = 12, minute = 0;
  int latitudeThousandths = 41983;  // +41.983
  int longitude = -87900;
  int elevation = 205;
  int windSpeed = 50;        // tenths of m/s
  int visibility = 16093;    // metres
  int airTemp = 100;         // tenths of degC
  int dewPoint = 0;          // tenths of degC
  int seaLevelPressure = 10132;  // tenths of hPa
  std::string reportType = "FM-15";  // five characters; "SOD  " marks a daily summary record
  std::string additional;    // groups after "ADD"; empty gives no section at all
};

/// The input line (without line end) of `r`.
inline std::string hourlyLine(const Record& r) {
  char control[57];
  std::snprintf(control, sizeof control, "%06d%05d%04d%02d%02d%02d%02d4%+06d%+07d%-5.5s%+05dKORD V020",
                r.station, r.wban, r.year, r.month, r.day, r.hour, r.minute, r.latitudeThousandths,
                r.longitude, r.reportType.c_str(), r.elevation);
  char mandatory[46];
  std::snprintf(mandatory, sizeof mandatory, "2701N%04d1220001CN%06d1N9%+05d1%+05d1%05d1", r.windSpeed,
                r.visibility, r.airTemp, r.dewPoint, r.seaLevelPressure);
  const std::string add = r.additional.empty() ? std::string() : "ADD" + r.additional;
  char count[5];
  std::snprintf(count, sizeof count, "%04d", static_cast<int>(add.size()));
  return std::string(count) + control + mandatory + add;
}

/// The columns of a record line from field `first` through field `last`.
inline std::string recordColumns(std::string_view line, const RecordField& first, const RecordField& last) {
  return std::string(line.substr(first.offset(), static_cast<std::size_t>(last.lastColumn() - first.firstColumn + 1)));
}

inline std::string recordColumns(std::string_view line, const RecordField& field) {
  return recordColumns(line, field, field);
}

/// `text` written over the columns of a record line from those of field `first` on.
inline void replaceColumns(std::string& line, const RecordField& first, std::string_view text) {
  line.replace(first.offset(), text.size(), text);
}

/// Lines joined with LF, each ended by LF.
inline std::string joinLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

/// The records of one station-day: `base` at each of `hours`, its air temperature
/// rising by `tempStep` tenths of a degree per hour from `base.airTemp`.
inline std::vector<Record> stationDayRecords(Record base, const std::vector<int>& hours, int tempStep = 0) {
  std::vector<Record> records;
  const int baseTemp = base.airTemp;
  for (int hour : hours) {
    base.hour = hour;
    base.airTemp = baseTemp + tempStep * hour;
    records.push_back(base);
  }
  return records;
}

/// The input lines of `records`, each ended by LF.
inline std::string linesOf(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) text += hourlyLine(r) + "\n";
  return text;
}

/// The input lines of one station-day (see stationDayRecords).
inline std::string stationDayLines(const Record& base, const std::vector<int>& hours, int tempStep = 0) {
  return linesOf(stationDayRecords(base, hours, tempStep));
}

inline constexpr std::size_t kWholeInputRead = std::size_t{1} << 20;

/// Runs the record loop over `input`, named "input", in memory, with reads of at most
/// `readSize` bytes, by the reading rules of `day`; the daily lines go to `sink`.
inline void runRecords(DayState& day, std::string_view input, LineSink& sink,
                       std::size_t readSize = kWholeInputRead) {
  MemorySource source(input, "input", readSize);
  LineReader reader(source, holdLimit(day.readingRules), readSize);
  runRecordLoop(day, reader, sink);
}

/// Runs the record loop in memory and returns the daily lines written, without a
/// header; a failure is thrown. `state`, when given, is the day state to run with.
inline std::string runInMemory(std::string_view input, std::size_t readSize = kWholeInputRead,
                               DayState* state = nullptr) {
  auto owned = freshDay();
  StringSink sink;
  runRecords(state ? *state : *owned, input, sink, readSize);
  return sink.text;
}

/// What an in-memory run left: the lines handed over, also those before a failure,
/// and the failure's text (empty after a clean run).
struct RunOutcome {
  std::string lines;
  std::string failure;
};

/// runInMemory, with a failure caught and kept.
inline RunOutcome runCatching(std::string_view input, std::size_t readSize = kWholeInputRead,
                              DayState* state = nullptr) {
  auto owned = freshDay();
  StringSink sink;
  RunOutcome outcome;
  try {
    runRecords(state ? *state : *owned, input, sink, readSize);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.lines = std::move(sink.text);
  return outcome;
}

/// The record loop over `source`, read ahead on a thread of its own into blocks of
/// `blockSize` bytes that the line reader splits in place, with a failure caught and kept.
inline RunOutcome runReadAhead(ByteSource& source, std::size_t blockSize, const ReadingRules& rules = {}) {
  auto day = freshDay();
  day->readingRules = rules;
  StringSink sink;
  RunOutcome outcome;
  try {
    ReadAhead ahead(source, holdLimit(rules), blockSize);
    LineReader reader(ahead, holdLimit(rules));
    runRecordLoop(*day, reader, sink);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.lines = std::move(sink.text);
  return outcome;
}

/// runCatching, with the input read ahead: `readSize` bytes a read of the source, into
/// blocks of `blockSize`.
inline RunOutcome runCatchingReadAhead(std::string_view input, std::size_t readSize, std::size_t blockSize) {
  MemorySource source(input, "input", readSize);
  return runReadAhead(source, blockSize);
}

/// A daily file an earlier run left, to append to: the header and one day of 1901, before
/// every day the tests write.
inline std::string earlierDailyFile() {
  std::string file(headerLine());
  file.append("725300 94846  1901 01 01    -0.6 24    -4.8 24  1014.8 24  1010.8 24   16.1 24    4.4 24    6.9   15.8  "
              "   3.4 1   -4.6 1   4.3 D   4.0  010000\r\n");
  return file;
}

/// Column `first`..`last` (1-based, inclusive) of the `index`-th line of `text`.
inline std::string columns(const std::string& text, int index, int first, int last) {
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start + static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

}  // namespace tervale::testing
