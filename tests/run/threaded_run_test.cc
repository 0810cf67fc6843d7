// The record loop on several threads gives what the single loop gives: for inputs of
// every shape, cut into chunks at every end of a day (also inside a station and across a
// station's files), of a few KiB and more, and summarized on 1, 2 and 7 threads, the
// daily lines, the days told, the failure message and the lines written before a failure
// are those of the single loop over the same stream; in memory and read in place.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/record_layout.h"
#include "generator/hourly_generator.h"
#include "io/input_file.h"
#include "io/run_failure.h"
#include "run/carry_over.h"
#include "run/day_cut.h"
#include "run/threaded_run.h"
#include "support/day_fixture.h"
#include "support/gzip_member.h"
#include "support/real_files.h"

namespace tervale::testing {
namespace {

// One input file: its name and bytes, and, when it cannot be read to its end, the
// number of bytes read before the read fails.
struct File {
  std::string name;
  std::string bytes;
  std::size_t failsAfter = std::string::npos;
};

class FileReading final : public ByteSource {
 public:
  explicit FileReading(const File& file) : file_(file), rest_(file.bytes) {
    if (file.failsAfter != std::string::npos) rest_ = rest_.substr(0, file.failsAfter);
  }
  std::size_t read(char* buffer, std::size_t capacity) override {
    // Odd read sizes, so block ends fall anywhere in a line.
    const std::size_t n = std::min({capacity, rest_.size(), std::size_t{70001}});
    if (n == 0 && file_.failsAfter != std::string::npos) failRun(file_.name + ": cannot read input file: Input/output error");
    std::copy_n(rest_.data(), n, buffer);
    rest_.remove_prefix(n);
    return n;
  }
  const std::string& name() const override { return file_.name; }

 private:
  const File& file_;
  std::string_view rest_;
};

struct Outcome {
  std::string output;
  std::string failure;
  std::string days;  // what the listener heard, a line per station-day
  long long summaryRecords = 0;  // stepped over
};

// Writes down every station-day the loop ends.
class DayLog final : public DayListener {
 public:
  explicit DayLog(std::string& log) : log_(log) {}
  void dayEnded(const DayFacts& f) override {
    log_ += std::string(f.file) + ":" + std::to_string(f.line) + " " + std::to_string(f.station) + " " +
            std::to_string(f.wban) + " " + std::to_string(f.year * 10000 + f.month * 100 + f.day) + " " +
            std::to_string(f.records) + (f.written ? " written\n" : "\n");
  }

 private:
  std::string& log_;
};

// The files in turn, as the command line hands them to the reader.
class Files {
 public:
  explicit Files(const std::vector<File>& files) {
    for (const File& file : files) sources_.emplace_back(file);
  }
  ByteSource& first() { return sources_.front(); }
  std::function<ByteSource*()> following() {
    return [this]() -> ByteSource* { return next_ < sources_.size() ? &sources_[next_++] : nullptr; };
  }

 private:
  std::vector<FileReading> sources_;
  std::size_t next_ = 1;
};

// The same files as the threaded run opens them: in memory, or from disk by their names.
class MemoryInputs final : public StreamInputs {
 public:
  explicit MemoryInputs(const std::vector<File>& files) : files_(files) {}
  std::size_t count() const override { return files_.size(); }
  std::unique_ptr<ByteSource> open(std::size_t index) override { return std::make_unique<FileReading>(files_[index]); }
  bool mayOpenEarly(std::size_t) const override { return true; }
  bool mayReadInPlace(std::size_t) const override { return true; }
  std::string path(std::size_t) const override { return {}; }

 private:
  const std::vector<File>& files_;
};

// Files on disk as the command line opens them: compressed ones inflated by whoever reads them.
class CompressedInputs final : public StreamInputs {
 public:
  explicit CompressedInputs(const std::vector<std::string>& paths) : paths_(paths) {}
  std::size_t count() const override { return paths_.size(); }
  std::unique_ptr<ByteSource> open(std::size_t index) override {
    return std::make_unique<InputFile>(std::make_unique<FileSource>(paths_[index]), false, false, defaultInflater(),
                                       false);
  }
  bool mayOpenEarly(std::size_t) const override { return true; }
  bool mayReadInPlace(std::size_t) const override { return true; }
  std::string path(std::size_t index) const override { return paths_[index]; }

 private:
  const std::vector<std::string>& paths_;
};

class DiskInputs final : public StreamInputs {
 public:
  explicit DiskInputs(const std::vector<std::string>& paths) : paths_(paths) {}
  std::size_t count() const override { return paths_.size(); }
  std::unique_ptr<ByteSource> open(std::size_t index) override { return std::make_unique<FileSource>(paths_[index]); }
  bool mayOpenEarly(std::size_t) const override { return true; }
  bool mayReadInPlace(std::size_t) const override { return true; }
  std::string path(std::size_t index) const override { return paths_[index]; }

 private:
  const std::vector<std::string>& paths_;
};

Outcome singleLoop(const std::vector<File>& files, const ReadingRules& rules) {
  auto day = freshDay();
  day->readingRules = rules;
  Files sources(files);
  StringSink sink;
  Outcome outcome;
  DayLog log(outcome.days);
  try {
    LineReader reader(sources.first(), holdLimit(rules));
    reader.setFollowingSources(sources.following());
    LoopOutput how;
    how.listener = &log;
    how.summaryRecords = &outcome.summaryRecords;
    runRecordLoop(*day, reader, sink, how);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.output = sink.text;
  return outcome;
}

// Chunks of `chunkSize`, cut at any line past four times that size.
Outcome threadedLoop(StreamInputs& inputs, const ReadingRules& rules, int jobs, std::size_t chunkSize,
                     std::size_t aheadBytes = ThreadedRunOptions{}.aheadBytes) {
  auto day = freshDay();
  day->readingRules = rules;
  StringSink sink;
  Outcome outcome;
  DayLog log(outcome.days);
  try {
    ThreadedRunOptions options;
    options.jobs = jobs;
    options.sizes.inMemory = options.sizes.inPlace = chunkSize;
    options.sizes.longChunk = 4 * chunkSize;
    options.aheadBytes = aheadBytes;
    ThreadedRun run(*day, inputs, options);
    LoopOutput how;
    how.listener = &log;
    how.summaryRecords = &outcome.summaryRecords;
    run.run(sink, how);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.output = sink.text;
  return outcome;
}

Outcome chunkedLoop(const std::vector<File>& files, const ReadingRules& rules, int jobs, std::size_t chunkSize) {
  MemoryInputs inputs(files);
  return threadedLoop(inputs, rules, jobs, chunkSize);
}

const std::string& realistic() {
  static const std::string input = generator::generateHourlyInput(500'000);
  return input;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Runs of one to thirty lines of the realistic input in a shuffled order: stations
// interleaved, dates going backwards, days that come back.
std::string chaotic() {
  const std::vector<std::string> lines = linesOf(realistic());
  std::vector<std::vector<std::string>> runs;
  generator::Random random(99);
  for (std::size_t i = 0; i < lines.size();) {
    const std::size_t n = std::min(lines.size() - i, static_cast<std::size_t>(random.between(1, 30)));
    runs.emplace_back(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i + n));
    i += n;
  }
  for (std::size_t i = runs.size() - 1; i > 0; --i) {
    std::swap(runs[i], runs[static_cast<std::size_t>(random.between(0, static_cast<int>(i)))]);
  }
  std::string text;
  for (const auto& run : runs) text += joined(run);
  return text;
}

// The realistic input with line `index` (0-based) replaced by `line`.
std::string withLine(std::size_t index, const std::string& line) {
  std::vector<std::string> lines = linesOf(realistic());
  lines.at(index) = line;
  return joined(lines);
}

// Two record lines of the same station and WBAN number, of the same date.
bool sameStation(const std::string& a, const std::string& b) {
  return recordColumns(a, kStationNumber, kWbanNumber) == recordColumns(b, kStationNumber, kWbanNumber);
}
bool sameDate(const std::string& a, const std::string& b) {
  return recordColumns(a, kObsYear, kObsDay) == recordColumns(b, kObsYear, kObsDay);
}

// Index of the first line, after `from`, whose station differs from the line before.
std::size_t stationChangeAfter(std::size_t from) {
  const std::vector<std::string> lines = linesOf(realistic());
  for (std::size_t i = from + 1; i < lines.size(); ++i) {
    if (!sameStation(lines[i], lines[i - 1])) return i;
  }
  return lines.size();
}

std::string lineAt(std::size_t index) { return linesOf(realistic()).at(index); }

// `line` with column `column` (1-based) set to `c`.
std::string withColumn(std::string line, std::size_t column, char c) {
  line.at(column - 1) = c;
  return line;
}

// Hourly records of one station-day: temperatures at the hours given.
std::vector<std::string> dayOf(int station, int wban, int month, int day, std::initializer_list<int> hours,
                               int airTemp = 150, const std::string& groupAtFirst = "") {
  std::vector<std::string> lines;
  for (const int hour : hours) {
    Record r;
    r.station = station;
    r.wban = wban;
    r.year = 2015;
    r.month = month;
    r.day = day;
    r.hour = hour;
    r.airTemp = airTemp;
    if (lines.empty()) r.additional = groupAtFirst;
    lines.push_back(hourlyLine(r));
  }
  return lines;
}

std::string joinedDays(std::initializer_list<std::vector<std::string>> days) {
  std::string text;
  for (const auto& day : days) text += joined(day);
  return text;
}

// `line` as a daily or monthly summary record: report type `type`, at 04:59, with an air
// temperature of 50 degrees, so that a day that read it as a record would change.
std::string asSummaryRecord(std::string line, const char* type = "SOD  ") {
  replaceColumns(line, kObsHour, "0459");
  replaceColumns(line, kReportType, type);
  replaceColumns(line, kAirTemp, "+0500");
  return line;
}


// The realistic input with summary records where the archive files have them and where
// they are hardest to step over: a monthly one as the first line, one of each station
// after its last record and one before its first, one at every change of date, another
// station's inside station-days, and runs of them.
std::vector<std::string> withSummaryRecords(const std::vector<std::string>& lines) {
  std::vector<std::string> out = {asSummaryRecord(lines.front(), "SOM  ")};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && !sameStation(lines[i - 1], lines[i])) {
      out.push_back(asSummaryRecord(lines[i - 1]));
      out.push_back(asSummaryRecord(lines[i]));
    } else if (i > 0 && !sameDate(lines[i - 1], lines[i])) {
      out.push_back(asSummaryRecord(lines[i]));
    } else if (i % 97 == 0) {
      out.push_back(asSummaryRecord(lines[(i + lines.size() / 2) % lines.size()]));
    } else if (i % 211 == 0) {
      for (int n = 0; n < 3; ++n) out.push_back(asSummaryRecord(lines[i], "SOM  "));
    }
    out.push_back(lines[i]);
  }
  return out;
}

// The lines of `lines` from `begin` to `end`, joined.
std::string joinedRange(const std::vector<std::string>& lines, std::size_t begin, std::size_t end) {
  return joined(std::vector<std::string>(lines.begin() + static_cast<long>(begin), lines.begin() + static_cast<long>(end)));
}

ReadingRules archiveRules() {
  ReadingRules rules;
  rules.archive = true;
  rules.judgeFirstRecords = true;
  return rules;
}

struct Case {
  const char* what;
  std::vector<File> files;
  ReadingRules rules = {};
  bool fails = false;  // the single loop ends on a failure
};

// Inputs with summary records, in both readings: one file, and files that begin with
// them.
void addSummaryRecordCases(std::vector<Case>& all) {
  const std::size_t lines = linesOf(realistic()).size();
  const std::vector<std::string> summaries = withSummaryRecords(linesOf(realistic()));
  all.push_back({"summary records everywhere", {{"sod.txt", joined(summaries)}}, archiveRules()});
  all.push_back({"summary records everywhere, strict reading", {{"sod.txt", joined(summaries)}}});
  // Files that begin with summary records: of the station before and of the next one
  // (cut at a change of station), of the station going on to its next date, and of
  // another station inside a station-day; and a file of summary records alone.
  auto summary = [&](std::size_t i) {
    return isSummaryReportType(summaries.at(i).data() + kReportType.offset());
  };
  auto sameDateAt = [&](std::size_t i, std::size_t j) { return sameDate(summaries[i], summaries[j]); };
  auto firstFrom = [&](std::size_t i, auto cutsThere) {
    while (!cutsThere(i)) ++i;
    return i;
  };
  const std::size_t n = summaries.size();
  // At k: a record, its station's summary record, then the next station's.
  auto stationChanges = [&](std::size_t k) {
    return !summary(k - 1) && summary(k) && summary(k + 1) && !sameStation(summaries[k], summaries[k + 1]);
  };
  const std::size_t stationChange = firstFrom(1, stationChanges);
  const std::size_t nextDate = firstFrom(stationChange + 3, [&](std::size_t k) {
    return !summary(k - 1) && summary(k) && !summary(k + 1) && sameStation(summaries[k - 1], summaries[k + 1]) &&
           !sameDateAt(k - 1, k + 1);
  });
  const std::size_t insideDay = firstFrom(nextDate + 2, [&](std::size_t k) {
    return !summary(k - 1) && summary(k) && !summary(k + 1) && !sameStation(summaries[k - 1], summaries[k]) &&
           sameStation(summaries[k - 1], summaries[k + 1]) && sameDateAt(k - 1, k + 1);
  });
  const std::size_t nextStation = firstFrom(insideDay + 2, stationChanges) + 1;
  const std::string only = joined({asSummaryRecord(lineAt(7), "SOM  "), asSummaryRecord(lineAt(lines - 7))});
  all.push_back({"files beginning with summary records, and one of them alone",
                 {{"a.txt", joinedRange(summaries, 0, stationChange)},
                  {"b.txt", joinedRange(summaries, stationChange, nextDate)},
                  {"c.txt", joinedRange(summaries, nextDate, insideDay)},
                  {"only.txt", only},
                  {"d.txt", joinedRange(summaries, insideDay, nextStation)},
                  {"e.txt", joinedRange(summaries, nextStation, n)}},
                 archiveRules()});
  all.push_back({"files beginning with summary records, and one of them alone, strict reading",
                 all.back().files});
}

std::vector<Case> cases() {
  const std::string& input = realistic();
  const std::size_t lines = linesOf(input).size();
  const std::size_t third = input.find('\n', input.size() / 3) + 1;
  const std::size_t twoThirds = input.size() * 2 / 3;  // inside a line
  const std::size_t change = stationChangeAfter(lines / 2);
  Record stop;
  stop.station = 999999;
  stop.wban = 99999;
  const std::string stopLine = hourlyLine(stop);
  std::string longLine = lineAt(lines / 2);
  longLine.resize(1100, '9');
  longLine.replace(0, 4, "0995");

  std::vector<Case> all;
  all.push_back({"realistic", {{"obs.txt", input}}});
  all.push_back({"realistic, archive reading", {{"obs.txt", input}}, archiveRules()});
  all.push_back({"chaotic", {{"chaos.txt", chaotic()}}});
  all.push_back({"three files, the second ending inside a line",
                 {{"a.txt", input.substr(0, third)}, {"b.txt", input.substr(third, twoThirds - third)},
                  {"c.txt", input.substr(twoThirds)}}, {}, true});
  all.push_back({"empty files between others",
                 {{"a.txt", ""}, {"b.txt", input.substr(0, third)}, {"c.txt", ""}, {"d.txt", input.substr(third)}}});
  all.push_back({"a bad record late in a file", {{"bad.txt", withLine(lines * 3 / 4, withColumn(lineAt(lines * 3 / 4), 90, 'x'))}}, {}, true});
  all.push_back({"a bad record late in the second file",
                 {{"a.txt", input.substr(0, third)},
                  {"b.txt", withLine(lines * 3 / 4, withColumn(lineAt(lines * 3 / 4), 90, 'x')).substr(third)}}, {}, true});
  all.push_back({"a bad record opening a station", {{"bad.txt", withLine(change, withColumn(lineAt(change), 30, 'x'))}}, {}, true});
  all.push_back({"a bad station field", {{"bad.txt", withLine(change, withColumn(lineAt(change), 6, 'x'))}}, {}, true});
  all.push_back({"a line cut short opening a station", {{"bad.txt", withLine(change, lineAt(change).substr(0, 60))}}, {}, true});
  all.push_back({"a second file of another kind", {{"a.txt", input.substr(0, third)}, {"b.csv", "station,wban,date\n1,2,3\n"}},
                 archiveRules(), true});
  all.push_back({"a second file of another kind after more empty lines than the first has lines",
                 {{"a.txt", input.substr(0, third)}, {"notes.md", std::string(lines, '\n') + "# Notes\n"}}, archiveRules(), true});
  all.push_back({"a line over 1024 characters", {{"long.txt", withLine(change, longLine)}}, {}, true});
  all.push_back({"a line over 1024 characters, archive reading", {{"long.txt", withLine(change, longLine)}}, archiveRules()});
  all.push_back({"the stop record in the middle", {{"stop.txt", withLine(lines / 3, stopLine)}}});
  all.push_back({"the stop record opening a station", {{"stop.txt", withLine(change, stopLine)}}});
  all.push_back({"the stop record, then a bad record and a read failure",
                 {{"stop.txt", withLine(lines / 3, stopLine) + "garbage\n", input.size() + 8}}});
  all.push_back({"a read failure", {{"obs.txt", input, input.size() * 3 / 5}}, {}, true});
  all.push_back({"a read failure in the second file",
                 {{"a.txt", input.substr(0, third)}, {"b.txt", input.substr(third), 1000}}, {}, true});
  addSummaryRecordCases(all);
  all.push_back({"a single station",
                 {{"one.txt", joinedDays({dayOf(725300, 94846, 6, 1, {0, 3, 6, 9, 12}), dayOf(725300, 94846, 6, 2, {0, 6, 12, 18}),
                                          dayOf(725300, 94846, 6, 3, {1, 2, 3, 4, 5, 6, 7})})}}});
  {
    // Three stations taking turns every four lines, then two every station-day.
    std::vector<std::string> turns;
    for (int i = 0; i < 300; ++i) {
      for (const int station : {725300, 725301, 725302}) {
        const int hour = 4 * (i % 6);
        const auto day = dayOf(station, 94846, 6, 1 + i / 6, {hour, hour + 1, hour + 2, hour + 3});
        turns.insert(turns.end(), day.begin(), day.end());
      }
    }
    all.push_back({"interleaved stations", {{"turns.txt", joined(turns)}}});
    std::vector<std::string> fives;
    for (int i = 0; i < 100; ++i) {
      const auto day = dayOf(i % 2 == 0 ? 725300 : 725301, 94846, 6, 1 + i / 8, {0, 5, 10, 15, 20});
      fives.insert(fives.end(), day.begin(), day.end());
    }
    all.push_back({"interleaved station-days", {{"fives.txt", joined(fives)}}});
  }
  return all;
}

// The cross-station precipitation shapes: a station whose last day is not written
// leaves precipitation hours behind; the next station's days must not see them.
std::vector<Case> crossStationCases() {
  const std::string sixHourAtLateHour = "AA106000511";  // 0.5 mm over six hours
  const std::string sixHour = "AA106003011";            // 3.0 mm over six hours
  std::vector<Case> all;
  all.push_back({"an unwritten last day, then a six-hour group at hour 0 of the next station",
                 {{"x.txt", joinedDays({dayOf(725300, 94846, 6, 1, {3, 9, 15, 23}, 150, sixHourAtLateHour),
                                        dayOf(725300, 94846, 6, 2, {3, 9}),
                                        dayOf(725301, 94846, 6, 3, {0, 6, 12, 18}, 150, sixHour)})}}});
  all.push_back({"an unwritten last day, then the next station's second day",
                 {{"x.txt", joinedDays({dayOf(725300, 94846, 6, 1, {3, 9, 15, 23}, 150, sixHourAtLateHour),
                                        dayOf(725300, 94846, 6, 2, {3, 9}),
                                        dayOf(725301, 94846, 6, 3, {1, 6, 12, 18}),
                                        dayOf(725301, 94846, 6, 4, {0, 6, 12, 18}, 150, sixHour)})}}});
  all.push_back({"stations 999999 known by their WBAN, on consecutive dates",
                 {{"w.txt", joinedDays({dayOf(999999, 11111, 6, 1, {0, 6, 12, 18}, 250, "AA124010011"),
                                        dayOf(999999, 22222, 6, 2, {0, 6, 12, 18}, 10)})}}});
  return all;
}

// One station whose days hand something to the next day, so that a chunk cut inside the
// station is not what it makes of itself from the start state. `cutAt`: the first line
// of the day from which the days differ when summarized without the days before.
struct CarriedCase {
  const char* what;
  std::string input;
  std::size_t cutAt;
};

std::vector<CarriedCase> carriedCases() {
  const std::string sixHour = "AA106003011";  // 3.0 mm over six hours
  const std::string dailyAmount = "AA124010011";  // 10.0 mm over twenty-four hours
  // A day of station 725300 with temperatures at `hours`; the last record reports
  // `lastGroup`, at 23:30 (the rounded hour 24) when `late`.
  auto day = [](int dayOfMonth, std::initializer_list<int> hours, const std::string& lastGroup = "", bool late = false) {
    std::vector<std::string> lines;
    for (const int hour : hours) {
      Record r;
      r.year = 2015;
      r.month = 6;
      r.day = dayOfMonth;
      r.hour = hour;
      r.airTemp = 150;
      lines.push_back(hourlyLine(r));
    }
    Record last;
    last.year = 2015;
    last.month = 6;
    last.day = dayOfMonth;
    last.hour = late ? 23 : 21;
    last.minute = late ? 30 : 0;
    last.airTemp = 150;
    last.additional = lastGroup;
    if (!lastGroup.empty()) lines.push_back(hourlyLine(last));
    return lines;
  };
  auto count = [](const std::vector<std::vector<std::string>>& days) {
    std::size_t lines = 0;
    for (const auto& d : days) lines += d.size();
    return lines;
  };
  auto text = [](const std::vector<std::vector<std::string>>& days) {
    std::string all;
    for (const auto& d : days) all += joined(d);
    return all;
  };
  std::vector<CarriedCase> all;
  {
    // The six-hour amount at hour 0 repeats the report at hour 24 of the day before.
    const std::vector<std::vector<std::string>> before = {day(1, {3, 9, 15}), day(2, {0, 6, 12, 18}, sixHour, true)};
    auto days = before;
    for (const auto& d : {day(3, {0, 6, 12, 18}), day(4, {0, 6, 12, 18}), day(5, {0, 6, 12, 18})}) days.push_back(d);
    days[2].front() = hourlyLine([] {
      Record r;
      r.year = 2015;
      r.month = 6;
      r.day = 3;
      r.hour = 0;
      r.airTemp = 150;
      r.additional = "AA106003011";
      return r;
    }());
    all.push_back({"a day whose precipitation refers to the day before", text(days), count(before)});
  }
  {
    // A daily amount yesterday and none today: today's total is 0, from the daily report.
    const std::vector<std::vector<std::string>> before = {day(1, {0, 6, 12, 18}, dailyAmount)};
    auto days = before;
    for (const auto& d : {day(2, {0, 6, 12, 18}), day(3, {0, 6, 12, 18}, dailyAmount), day(4, {0, 6, 12, 18})}) days.push_back(d);
    all.push_back({"a daily amount the day before", text(days), count(before)});
  }
  // Days not written carry the reporting hour of the last written day on: the days
  // after the cut meet the true run only after the next written day; when no day after
  // is written until the last one, the two runs never meet.
  for (const int unwritten : {5, 27}) {
    const std::vector<std::vector<std::string>> before = {day(1, {0, 6, 12, 18}, sixHour, true)};
    auto days = before;
    for (int d = 2; d < 2 + unwritten; ++d) days.push_back(day(d, {3, 9, 15}));
    const int next = 2 + unwritten;
    days.push_back(day(next, {0, 6, 12, 18}));
    Record opening;
    opening.year = 2015;
    opening.month = 6;
    opening.day = next;
    opening.hour = 0;
    opening.airTemp = 150;
    opening.additional = sixHour;
    days.back().front() = hourlyLine(opening);
    if (unwritten < 10) {
      days.push_back(day(next + 1, {0, 6, 12, 18}));
      days.push_back(day(next + 2, {0, 6, 12, 18}, sixHour));
    }
    all.push_back({unwritten < 10 ? "a run of unwritten days" : "unwritten days to the end", text(days), count(before)});
  }
  return all;
}

void expectEveryCutGivesTheSingleLoop(const std::vector<Case>& table) {
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    const Outcome single = singleLoop(c.files, c.rules);
    for (const int jobs : {1, 2, 7}) {
      // Chunks of one byte are cut at every end of a day.
      for (const std::size_t chunkSize : {std::size_t{1}, std::size_t{1024}, std::size_t{3000}, std::size_t{65536}}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + ", chunks of " + std::to_string(chunkSize));
        const Outcome chunked = chunkedLoop(c.files, c.rules, jobs, chunkSize);
        EXPECT_EQ(single.failure, chunked.failure);
        EXPECT_EQ(single.days, chunked.days);
        if (single.failure.empty()) {
          EXPECT_EQ(single.summaryRecords, chunked.summaryRecords);
        }
        EXPECT_TRUE(single.output == chunked.output)
            << single.output.size() << " bytes from the single loop, " << chunked.output.size() << " in chunks";
      }
    }
  }
}

TEST(ThreadedRun, EveryCutGivesTheSingleLoopsLinesAndFailure) {
  const std::vector<Case> table = cases();
  // The table holds what it claims to: failures where it says so, lines everywhere.
  for (const Case& c : table) {
    const Outcome single = singleLoop(c.files, c.rules);
    const std::string what = c.what;
    EXPECT_EQ(c.fails, !single.failure.empty()) << what << ": " << single.failure;
    EXPECT_FALSE(single.output.empty()) << what;
  }
  expectEveryCutGivesTheSingleLoop(table);
}

// The same records as several files: a station going on from one file into the next,
// and changing at the boundary.
TEST(ThreadedRun, AStationRunsOnAcrossItsFiles) {
  std::vector<Case> table;
  const std::string input = realistic();
  const std::size_t change = [&] {
    const std::vector<std::string> lines = linesOf(input);
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size() / 2; ++i) at += lines[i].size() + 1;
    for (std::size_t i = lines.size() / 2; i < lines.size(); ++i) {
      if (!sameStation(lines[i], lines[i - 1])) return at;
      at += lines[i].size() + 1;
    }
    return at;
  }();
  table.push_back({"files cut where the station changes", {{"a.txt", input.substr(0, change)}, {"b.txt", input.substr(change)}}});
  std::vector<File> pieces;
  for (std::size_t at = 0, i = 0; at < input.size(); ++i) {
    const std::size_t end = std::min(input.size(), input.find('\n', at + input.size() / 9) + 1);
    pieces.push_back({"part" + std::to_string(i) + ".txt", input.substr(at, end - at)});
    at = end == 0 ? input.size() : end;
  }
  table.push_back({"nine files cut at line ends", pieces});
  // A file of one record whose 105th character is the CR that ends the file opens the
  // next station; the file after it goes on with that station-day.
  const std::string other = dayOf(725301, 94846, 6, 2, {0}).front().substr(0, 104) + "\r";
  table.push_back({"a last character CR, opening another station",
                   {{"a.txt", joined(dayOf(725300, 94846, 6, 2, {0, 3, 6, 9}))},
                    {"b.txt", other},
                    {"c.txt", joined(dayOf(725301, 94846, 6, 2, {3, 6, 9}, 200))}}});
  // One station's days, a file for each, the days cut inside too.
  std::vector<File> days;
  for (const CarriedCase& c : carriedCases()) {
    const std::vector<std::string> lines = linesOf(c.input);
    days.push_back({std::string("head-") + std::to_string(days.size()) + ".txt",
                    joined({lines.begin(), lines.begin() + static_cast<long>(c.cutAt + 2)})});
    days.push_back({std::string("tail-") + std::to_string(days.size()) + ".txt",
                    joined({lines.begin() + static_cast<long>(c.cutAt + 2), lines.end()})});
  }
  table.push_back({"one station's days in files cut inside a day", days});
  expectEveryCutGivesTheSingleLoop(table);
}

// Inputs whose days after a cut inside the station differ from what the chunk makes of
// itself: the writer runs them again until the two runs meet, or to the end.
TEST(ThreadedRun, DaysThatDependOnTheDayBeforeAreJoinedExactly) {
  std::vector<Case> table;
  for (const CarriedCase& c : carriedCases()) {
    // The case shows what it claims: its days after the cut are not those of the tail alone.
    const std::vector<std::string> lines = linesOf(c.input);
    const std::string tail = joined({lines.begin() + static_cast<long>(c.cutAt), lines.end()});
    const std::string whole = singleLoop({{"x.txt", c.input}}, {}).output;
    const std::string alone = singleLoop({{"x.txt", tail}}, {}).output;
    EXPECT_NE(whole.substr(whole.size() - std::min(whole.size(), alone.size())), alone) << c.what;
    table.push_back({c.what, {{"x.txt", c.input}}});
    // The input many times over, each time another station: every station's first day
    // starts from the start state, whatever the station before carried.
    std::string repeated;
    for (int station = 725300; station < 725310; ++station) {
      std::string text = c.input;
      const std::string number = std::to_string(station);
      for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        text.replace(at + kStationNumber.offset(), number.size(), number);
      }
      repeated += text;
    }
    table.push_back({c.what, {{"x.txt", repeated}}});
  }
  expectEveryCutGivesTheSingleLoop(table);
}

// The cases of one file, written to disk and cut in place, and the cases of several;
// with chunks of a MiB, each file is one chunk that its worker reads itself, and the
// writer reads again what its worker kept of it (a file where the two runs never meet
// is read again past that).
TEST(ThreadedRun, FilesCutInPlaceGiveTheSingleLoopsLinesAndFailure) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tervale-in-place-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<Case> table = cases();
  for (const Case& c : crossStationCases()) table.push_back(c);
  for (const CarriedCase& c : carriedCases()) table.push_back({c.what, {{"x.txt", c.input}}});
  {
    // A written day at hour 24, then some 500 KB of days never written, then one that is.
    const std::vector<std::string> lines = linesOf(carriedCases().back().input);
    std::string text = joined({lines.begin(), lines.begin() + 5});
    for (int month = 1; month <= 12; ++month) {
      for (int d = 1; d <= 28; ++d) {
        for (int year = 0; year < 4; ++year) {
          for (const int hour : {3, 9, 15}) {
            Record r;
            r.year = 2016 + year;
            r.month = month;
            r.day = d;
            r.hour = hour;
            r.airTemp = 150;
            text += hourlyLine(r) + "\n";
          }
        }
      }
    }
    text += joined({lines.end() - 4, lines.end()});
    table.push_back({"unwritten days for years", {{"long.txt", text}}});
  }
  for (const Case& c : table) {
    bool readable = true;
    for (const File& file : c.files) readable = readable && file.failsAfter == std::string::npos;
    if (!readable) continue;
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    std::vector<File> named;
    for (const File& file : c.files) {
      paths.push_back((dir / file.name).string());
      std::ofstream(paths.back(), std::ios::binary) << file.bytes;
      named.push_back({paths.back(), file.bytes});
    }
    const Outcome single = singleLoop(named, c.rules);
    for (const int jobs : {2, 7}) {
      for (const std::size_t chunkSize : {std::size_t{1}, std::size_t{3000}, std::size_t{65536}, std::size_t{1} << 20}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + ", chunks of " + std::to_string(chunkSize));
        DiskInputs inputs(paths);
        const Outcome chunked = threadedLoop(inputs, c.rules, jobs, chunkSize);
        EXPECT_EQ(single.failure, chunked.failure);
        EXPECT_EQ(single.days, chunked.days);
        if (single.failure.empty()) {
          EXPECT_EQ(single.summaryRecords, chunked.summaryRecords);
        }
        EXPECT_TRUE(single.output == chunked.output)
            << single.output.size() << " bytes from the single loop, " << chunked.output.size() << " in place";
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// Compressed files of a stream of several are run whole, several at once, each by a
// worker that inflates it, within one budget for what they hold until the writer comes
// to them: with no budget at all, each waits for the writer, which takes the one it
// waits for whatever it holds. The writer reads again what each kept of its file, and
// past it the file (a station whose days are not written for longer than that, where
// the two runs meet only at the last day).
TEST(ThreadedRun, CompressedFilesRunWholeGiveTheSingleLoopsLines) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tervale-whole-gz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::vector<File>> streams;
  const std::string& input = realistic();
  std::vector<File> pieces;
  for (std::size_t at = 0, i = 0; at < input.size(); ++i) {
    const std::size_t end = std::min(input.size(), input.find('\n', at + input.size() / 9) + 1);
    pieces.push_back({"part" + std::to_string(i) + ".gz", input.substr(at, end - at)});
    at = end == 0 ? input.size() : end;
  }
  streams.push_back(pieces);
  std::vector<File> carried;
  for (const CarriedCase& c : carriedCases()) carried.push_back({"carried" + std::to_string(carried.size()) + ".gz", c.input});
  streams.push_back(carried);
  {
    // A written day with a six-hour amount at hour 24; then, in the next file, days never
    // written, some 1.4 MB of them, past what a worker keeps of its file; then a written one.
    const std::vector<std::string> lines = linesOf(carriedCases().back().input);
    std::string text;
    for (int year = 0; year < 12; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int d = 1; d <= 28; ++d) {
          for (const int hour : {3, 9, 15}) {
            Record r;
            r.year = 2016 + year;
            r.month = month;
            r.day = d;
            r.hour = hour;
            r.airTemp = 150;
            text += hourlyLine(r) + "\n";
          }
        }
      }
    }
    text += joined({lines.end() - 4, lines.end()});
    streams.push_back({{"written.gz", joined({lines.begin(), lines.begin() + 5})}, {"long.gz", text}});
  }
  for (const std::vector<File>& stream : streams) {
    SCOPED_TRACE(stream.front().name);
    std::vector<std::string> paths;
    std::vector<File> named;
    for (const File& file : stream) {
      paths.push_back((dir / file.name).string());
      std::ofstream(paths.back(), std::ios::binary) << gzipMember(file.bytes);
      named.push_back({paths.back(), file.bytes});
    }
    const Outcome single = singleLoop(named, {});
    EXPECT_TRUE(single.failure.empty()) << single.failure;
    // Chunks of 4 KiB: files of up to 128 KiB as stored are run whole for being compressed.
    for (const int jobs : {2, 7}) {
      for (const std::size_t ahead : {std::size_t{0}, ThreadedRunOptions{}.aheadBytes}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + ", " + std::to_string(ahead) + " bytes ahead");
        CompressedInputs inputs(paths);
        const Outcome whole = threadedLoop(inputs, {}, jobs, 4096, ahead);
        EXPECT_EQ(single.failure, whole.failure);
        EXPECT_EQ(single.days, whole.days);
        EXPECT_EQ(single.summaryRecords, whole.summaryRecords);
        EXPECT_TRUE(single.output == whole.output)
            << single.output.size() << " bytes from the single loop, " << whole.output.size() << " run whole";
      }
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ThreadedRun, CrossStationShapesGiveTheSingleLoopsLines) {
  expectEveryCutGivesTheSingleLoop(crossStationCases());
}

// What makes the writer's join exact: at the end of any day, a run that starts there
// from the start state with only the carry-over put in goes on exactly as the run that
// came there, over whole corpora. (The record that ends the day is the first line of
// the run that starts there, which treats it as going on with the day it opens.)
TEST(DayCarryOver, IsAllADayHandsToTheNextDay) {
  std::vector<std::pair<std::string, ReadingRules>> corpora = {{realistic(), {}}, {chaotic(), {}}};
  for (const CarriedCase& c : carriedCases()) corpora.push_back({c.input, {}});
  const std::filesystem::path real = std::filesystem::path(TERVALE_SOURCE_DIR) / "../shared/data/real";
  if (std::filesystem::exists(real)) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(real)) {
      if (entry.path().extension() != ".txt") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    corpora.push_back({all, archiveRules()});
  } else {
    std::printf("../shared/data/real is absent: the real files are not part of this test\n");
  }
  long long checked = 0;
  constexpr std::size_t kWindow = 3000;  // lines run on from each end of a day checked
  for (const auto& [text, rules] : corpora) {
    const std::vector<std::string> lines = linesOf(text);
    auto day = freshDay();
    day->readingRules = rules;
    StringSink whole;
    std::vector<std::size_t> writtenAfter(lines.size(), 0);  // output bytes after each line
    std::vector<std::size_t> ends;                           // lines that ended a day
    std::vector<DayCarryOver> carried;
    {
      RecordLoop loop(*day, whole, {});
      loop.enterFile(0, "x", true);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineTaken taken = loop.take(lines[i], static_cast<long long>(i + 1));
        writtenAfter[i] = whole.text.size();
        if (taken == LineTaken::kStopped) break;
        if (taken == LineTaken::kNewDay) {
          ends.push_back(i);
          carried.push_back(carryOverOf(*day));
        }
      }
    }
    const std::size_t step = std::max<std::size_t>(1, ends.size() / 40);
    for (std::size_t k = 0; k < ends.size(); k += step) {
      const std::size_t from = ends[k];
      const std::size_t to = std::min(lines.size(), from + kWindow);
      auto fresh = freshDay();
      fresh->readingRules = rules;
      setCarryOver(*fresh, carried[k]);
      StringSink rest;
      RecordLoop loop(*fresh, rest, {});
      loop.enterFile(0, "x", false);
      for (std::size_t i = from; i < to; ++i) {
        if (loop.take(lines[i], static_cast<long long>(i + 1)) == LineTaken::kStopped) break;
      }
      const std::size_t first = writtenAfter[from];
      ASSERT_TRUE(whole.text.substr(first, writtenAfter[to - 1] - first) == rest.text) << "from line " << from + 1;
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

// Checks, at the end of every day whose closing record is another station's, that what
// the day state carries to the next day is back at its start value.
class CarriedAtStationChange final : public DayListener {
 public:
  explicit CarriedAtStationChange(const DayState& day) : day_(day) {}
  void dayEnded(const DayFacts& f) override {
    const bool changes = f.station != day_.record.stationNumber || (f.station == 999999 && f.wban != day_.record.wbanNumber);
    if (!changes) return;
    ++changes_;
    const DayState start;
    const std::string where = std::string(f.file) + " line " + std::to_string(f.line);
    EXPECT_EQ(start.precip.previousDayPrecipA, day_.precip.previousDayPrecipA) << where;
    EXPECT_EQ(start.precip.previousDayPrecipB, day_.precip.previousDayPrecipB) << where;
    EXPECT_EQ(start.precip.previousPrecipHourA, day_.precip.previousPrecipHourA) << where;
    EXPECT_EQ(start.precip.previousPrecipHourB, day_.precip.previousPrecipHourB) << where;
    EXPECT_EQ(start.precip.previousPrecipHourC, day_.precip.previousPrecipHourC) << where;
    EXPECT_EQ(start.previousSnowDepth, day_.previousSnowDepth) << where;
    EXPECT_EQ(start.weatherSeenFlag, day_.weatherSeenFlag) << where;
  }
  long long changes() const { return changes_; }

 private:
  const DayState& day_;
  long long changes_ = 0;
};

// Why a chunk cut where the station changes is taken as its worker made it: there, the
// values the day carries to the next day are back at their start values, over whole
// corpora.
TEST(DayCarryOver, NothingCarriedCrossesAChangeOfStation) {
  std::vector<std::pair<std::string, ReadingRules>> corpora = {
      {generator::generateHourlyInput(4'000'000, 5), {}}, {chaotic(), {}}};
  for (const Case& c : crossStationCases()) corpora.push_back({c.files.front().bytes, {}});
  std::string all;
  for (const std::filesystem::path& file : testing::realFiles()) {
    InputFile input(file.string());  // the bundled copies are gzip-compressed
    std::string block(std::size_t{1} << 16, '\0');
    while (const std::size_t n = input.read(block.data(), block.size())) all.append(block, 0, n);
  }
  corpora.push_back({all, archiveRules()});
  long long changes = 0;
  for (const auto& [text, rules] : corpora) {
    auto day = freshDay();
    day->readingRules = rules;
    MemorySource source(text);
    LineReader reader(source, holdLimit(rules));
    StringSink sink;
    CarriedAtStationChange check(*day);
    LoopOutput how;
    how.listener = &check;
    runRecordLoop(*day, reader, sink, how);
    changes += check.changes();
  }
  EXPECT_GT(changes, 100);
}

// The archive reading steps over summary records as if they were not there: the same
// days and lines as the input without them, and every one of them counted. The strict
// reading reads them as records, which changes the days.
TEST(RecordLoopOverSummaryRecords, StepsOverThemAsIfTheyWereNotThere) {
  const std::vector<std::string> lines = linesOf(realistic());
  const std::vector<std::string> summaries = withSummaryRecords(lines);
  const Outcome without = singleLoop({{"obs.txt", realistic()}}, archiveRules());
  const Outcome with = singleLoop({{"obs.txt", joined(summaries)}}, archiveRules());
  // The days as the listener heard them, but for the line numbers.
  auto unnumbered = [](const std::string& days) {
    std::string text;
    for (const std::string& day : linesOf(days)) text += day.substr(day.find(' ')) + "\n";
    return text;
  };
  EXPECT_EQ("", with.failure);
  EXPECT_TRUE(without.output == with.output);
  EXPECT_EQ(unnumbered(without.days), unnumbered(with.days));
  EXPECT_EQ(static_cast<long long>(summaries.size() - lines.size()), with.summaryRecords);
  const Outcome strict = singleLoop({{"obs.txt", joined(summaries)}}, {});
  EXPECT_FALSE(strict.output == with.output);
  EXPECT_EQ(0, strict.summaryRecords);
}

TEST(DayCut, CutsWhereTheNextLineStartsAnotherStationDay) {
  const std::string a = dayOf(725300, 94846, 6, 1, {0})[0];
  const std::string aNextDay = dayOf(725300, 94846, 6, 2, {0})[0];
  const std::string b = dayOf(725301, 94846, 6, 1, {0})[0];
  const std::string w1 = dayOf(999999, 11111, 6, 1, {0})[0];
  const std::string w2 = dayOf(999999, 22222, 6, 1, {0})[0];
  const std::string wbanOnly = dayOf(725300, 11111, 6, 1, {0})[0];
  struct Cut {
    const char* what;
    std::string text;
    long long expected;
  };
  const Cut table[] = {
      {"another station", a + "\n" + a + "\n" + b + "\n", static_cast<long long>(2 * (a.size() + 1))},
      {"the same station on another date", a + "\n" + aNextDay + "\n", static_cast<long long>(a.size() + 1)},
      {"another WBAN of station 999999", w1 + "\n" + w2 + "\n", static_cast<long long>(w1.size() + 1)},
      {"another WBAN of a numbered station", a + "\n" + wbanOnly + "\n", DayCutter::kNone},
      {"the next line's fixed sections not yet read", a + "\n" + b.substr(0, 100), DayCutter::kNone},
      {"CR LF line ends", a + "\r\n" + b + "\r\n", static_cast<long long>(a.size() + 2)},
      {"a line cut short between", a + "\n" + a.substr(0, 50) + "\n" + b + "\n", DayCutter::kNone},
      {"an empty line between", a + "\n\n" + b + "\n", DayCutter::kNone},
      {"a malformed date", a + "\n" + withColumn(b, 18, 'x') + "\n", DayCutter::kNone},
  };
  for (const Cut& cut : table) {
    // Whole, and a byte at a time.
    DayCutter whole;
    whole.startAt(100);
    EXPECT_EQ(cut.expected < 0 ? cut.expected : cut.expected + 100, whole.take(cut.text.data(), cut.text.size(), 100)) << cut.what;
    DayCutter bytes;
    bytes.startAt(0);
    long long found = DayCutter::kNone;
    for (std::size_t i = 0; i < cut.text.size() && found == DayCutter::kNone; ++i) {
      found = bytes.take(cut.text.data() + i, 1, static_cast<long long>(i));
    }
    EXPECT_EQ(cut.expected, found) << cut.what;
  }
  // Where summary records are stepped over, the cutter looks through them: a cut goes
  // before the next station-day's first record read, never at a summary record, and a
  // summary record never separates a station-day from itself. Otherwise they are lines
  // like any other.
  const std::string sa = asSummaryRecord(a);
  const std::string sb = asSummaryRecord(b);
  const long long line = static_cast<long long>(a.size() + 1);
  struct LookedThrough {
    const char* what;
    std::string text;
    long long skipping, reading;
  };
  const LookedThrough through[] = {
      {"a summary record of each station between", a + "\n" + sa + "\n" + sb + "\n" + b + "\n", 3 * line, 2 * line},
      {"another station's summary record between", a + "\n" + sb + "\n" + a + "\n", DayCutter::kNone, line},
      {"summary records first", sa + "\n" + sb + "\n" + b + "\n", DayCutter::kNone, line},
      {"CR LF line ends", a + "\r\n" + sb + "\r\n" + b + "\r\n", 2 * (line + 1), line + 1},
  };
  for (const LookedThrough& cut : through) {
    DayCutter skipping(true);
    skipping.startAt(0);
    EXPECT_EQ(cut.skipping, skipping.take(cut.text.data(), cut.text.size(), 0)) << cut.what;
    DayCutter reading(false);
    reading.startAt(0);
    EXPECT_EQ(cut.reading, reading.take(cut.text.data(), cut.text.size(), 0)) << cut.what;
  }
}

}  // namespace
}  // namespace tervale::testing
