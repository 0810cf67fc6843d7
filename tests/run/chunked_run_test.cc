// The record loop on several threads gives what the single loop gives: for inputs of
// every shape, cut into chunks of a few KiB and summarized on 1, 2 and 7 threads, the
// daily lines, the failure message and the lines written before a failure are those of
// the single loop over the same stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generator/hourly_generator.h"
#include "io/input_file.h"
#include "io/run_failure.h"
#include "run/chunked_run.h"
#include "run/station_cut.h"
#include "support/day_fixture.h"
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

Outcome singleLoop(const std::vector<File>& files, const ReadingRules& rules) {
  auto day = freshDay();
  day->readingRules = rules;
  Files sources(files);
  StringSink sink;
  Outcome outcome;
  DayLog log(outcome.days);
  try {
    LineReader reader(sources.first(), rules.holdLimit());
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

// Chunks of `chunkSize`, read on as a stream past four times that size.
Outcome chunkedLoop(const std::vector<File>& files, const ReadingRules& rules, int jobs, std::size_t chunkSize) {
  auto day = freshDay();
  day->readingRules = rules;
  Files sources(files);
  StringSink sink;
  Outcome outcome;
  DayLog log(outcome.days);
  try {
    ChunkedRunOptions options;
    options.jobs = jobs;
    options.chunkSize = chunkSize;
    options.longChunk = 4 * chunkSize;
    ChunkedRecordLoop loop(*day, sources.first(), sources.following(), options);
    LoopOutput how;
    how.listener = &log;
    how.summaryRecords = &outcome.summaryRecords;
    loop.run(sink, how);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.output = sink.text;
  return outcome;
}

// The files side by side, each summarized whole by one worker.
Outcome sideBySideLoop(const std::vector<File>& files, const ReadingRules& rules, int jobs) {
  auto day = freshDay();
  day->readingRules = rules;
  FileReading first(files.front());
  StringSink sink;
  Outcome outcome;
  DayLog log(outcome.days);
  try {
    FilesSideBySide run(
        *day, &first, files.size(),
        [&files](std::size_t index) -> std::unique_ptr<ByteSource> { return std::make_unique<FileReading>(files[index]); },
        jobs);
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

// A single plain file cut in place: each worker reads its chunk from the file itself.
Outcome inPlaceLoop(const std::string& path, const ReadingRules& rules, int jobs, std::size_t chunkSize) {
  auto day = freshDay();
  day->readingRules = rules;
  FileSource source(path);
  StringSink sink;
  Outcome outcome;
  DayLog log(outcome.days);
  try {
    ChunkedRunOptions options;
    options.jobs = jobs;
    options.chunkSize = chunkSize;
    options.inPlace = true;
    ChunkedRecordLoop loop(*day, source, {}, options);
    LoopOutput how;
    how.listener = &log;
    how.summaryRecords = &outcome.summaryRecords;
    loop.run(sink, how);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
  }
  outcome.output = sink.text;
  return outcome;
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

// Index of the first line, after `from`, whose station differs from the line before.
std::size_t stationChangeAfter(std::size_t from) {
  const std::vector<std::string> lines = linesOf(realistic());
  for (std::size_t i = from + 1; i < lines.size(); ++i) {
    if (lines[i].substr(4, 11) != lines[i - 1].substr(4, 11)) return i;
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
  line.replace(23, 4, "0459");
  line.replace(41, 5, type);
  line.replace(87, 5, "+0500");
  return line;
}

bool sameStation(const std::string& a, const std::string& b) { return a.substr(4, 11) == b.substr(4, 11); }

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
    } else if (i > 0 && lines[i - 1].substr(15, 8) != lines[i].substr(15, 8)) {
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
    return summaries.at(i).substr(41, 3) == "SOD" || summaries.at(i).substr(41, 3) == "SOM";
  };
  auto sameDate = [&](std::size_t i, std::size_t j) { return summaries[i].substr(15, 8) == summaries[j].substr(15, 8); };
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
           !sameDate(k - 1, k + 1);
  });
  const std::size_t insideDay = firstFrom(nextDate + 2, [&](std::size_t k) {
    return !summary(k - 1) && summary(k) && !summary(k + 1) && !sameStation(summaries[k - 1], summaries[k]) &&
           sameStation(summaries[k - 1], summaries[k + 1]) && sameDate(k - 1, k + 1);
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

void expectEveryCutGivesTheSingleLoop(const std::vector<Case>& table) {
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    const Outcome single = singleLoop(c.files, c.rules);
    for (const int jobs : {1, 2, 7}) {
      // Chunks of one byte are cut at every change of station.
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

TEST(ChunkedRecordLoop, EveryCutGivesTheSingleLoopsLinesAndFailure) {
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

// The cases of several files, the files summarized side by side.
TEST(FilesSideBySide, GiveTheSingleLoopsLinesAndFailure) {
  std::vector<Case> table = cases();
  // A station going on from one file into the next, and changing at the boundary.
  const std::string input = realistic();
  const std::size_t change = [&] {
    const std::vector<std::string> lines = linesOf(input);
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines.size() / 2; ++i) at += lines[i].size() + 1;
    for (std::size_t i = lines.size() / 2; i < lines.size(); ++i) {
      if (lines[i].substr(4, 11) != lines[i - 1].substr(4, 11)) return at;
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
  for (const Case& c : table) {
    if (c.files.size() < 2) continue;
    SCOPED_TRACE(c.what);
    const Outcome single = singleLoop(c.files, c.rules);
    for (const int jobs : {1, 2, 7}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      const Outcome sideBySide = sideBySideLoop(c.files, c.rules, jobs);
      EXPECT_EQ(single.failure, sideBySide.failure);
      EXPECT_EQ(single.days, sideBySide.days);
      if (single.failure.empty()) {
        EXPECT_EQ(single.summaryRecords, sideBySide.summaryRecords);
      }
      EXPECT_TRUE(single.output == sideBySide.output)
          << single.output.size() << " bytes from the single loop, " << sideBySide.output.size() << " side by side";
    }
  }
}

// The cases of one file, written to a file and cut in place.
TEST(ChunkedRecordLoop, AFileCutInPlaceGivesTheSingleLoopsLinesAndFailure) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tervale-in-place-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<Case> table = cases();
  for (const Case& c : crossStationCases()) table.push_back(c);
  for (const Case& c : table) {
    if (c.files.size() != 1 || c.files.front().failsAfter != std::string::npos) continue;
    SCOPED_TRACE(c.what);
    const std::string path = (dir / c.files.front().name).string();
    std::ofstream(path, std::ios::binary) << c.files.front().bytes;
    const Outcome single = singleLoop({{path, c.files.front().bytes}}, c.rules);
    for (const int jobs : {2, 7}) {
      for (const std::size_t chunkSize : {std::size_t{1}, std::size_t{3000}, std::size_t{65536}}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs) + ", chunks of " + std::to_string(chunkSize));
        const Outcome chunked = inPlaceLoop(path, c.rules, jobs, chunkSize);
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

TEST(ChunkedRecordLoop, CrossStationShapesGiveTheSingleLoopsLines) {
  expectEveryCutGivesTheSingleLoop(crossStationCases());
}

// Checks, at the end of every day whose closing record is another station's, that what
// the day state carries to the next day is back at its start value.
class CarriedAtStationChange final : public DayListener {
 public:
  explicit CarriedAtStationChange(const DayState& day) : day_(day) {}
  void dayEnded(const DayFacts& f) override {
    const bool changes = f.station != day_.stationNumber || (f.station == 999999 && f.wban != day_.wbanNumber);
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

// What makes a chunk's run exact: wherever the station changes, the values the day
// carries to the next day are back at their start values, over whole corpora.
TEST(ChunkedRecordLoop, NothingCarriedCrossesAChangeOfStation) {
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
    LineReader reader(source, rules.holdLimit());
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

TEST(StationCut, CutsOnlyBetweenWholeLinesOfDifferentStations) {
  const std::string a = dayOf(725300, 94846, 6, 1, {0})[0];
  const std::string b = dayOf(725301, 94846, 6, 1, {0})[0];
  const std::string w1 = dayOf(999999, 11111, 6, 1, {0})[0];
  const std::string w2 = dayOf(999999, 22222, 6, 1, {0})[0];
  const std::string wbanOnly = dayOf(725300, 11111, 6, 1, {0})[0];
  const std::size_t hold = ReadingRules{}.holdLimit();
  struct Cut {
    const char* what;
    std::string text;
    std::size_t expected;
  };
  const Cut table[] = {
      {"another station", a + "\n" + a + "\n" + b + "\n", 2 * (a.size() + 1)},
      {"another WBAN of station 999999", w1 + "\n" + w2 + "\n", w1.size() + 1},
      {"another WBAN of a numbered station", a + "\n" + wbanOnly + "\n", StationCutter::kNone},
      {"the next line's end not yet read", a + "\n" + b, StationCutter::kNone},
      {"CR LF line ends", a + "\r\n" + b + "\r\n", a.size() + 2},
      {"a line cut short between", a + "\n" + a.substr(0, 50) + "\n" + b + "\n", StationCutter::kNone},
      {"an empty line between", a + "\n\n" + b + "\n", StationCutter::kNone},
      {"a malformed station", a + "\n" + withColumn(b, 7, 'x') + "\n", StationCutter::kNone},
      {"a line longer than any record", a + "\n" + b + std::string(hold + 2, '9'), a.size() + 1},
  };
  for (const Cut& cut : table) {
    StationCutter cutter(hold);
    EXPECT_EQ(cut.expected, cutter.find(cut.text.data(), cut.text.size(), 0)) << cut.what;
  }
  // Where summary records are stepped over, the cutter looks through them: a cut goes
  // before the next station's first record read, never at a summary record, and a
  // summary record never separates a station from itself. Otherwise they are lines
  // like any other.
  const std::string sa = asSummaryRecord(a);
  const std::string sb = asSummaryRecord(b);
  const std::size_t line = a.size() + 1;
  struct LookedThrough {
    const char* what;
    std::string text;
    std::size_t skipping, reading;
  };
  const LookedThrough through[] = {
      {"a summary record of each station between", a + "\n" + sa + "\n" + sb + "\n" + b + "\n", 3 * line, 2 * line},
      {"another station's summary record between", a + "\n" + sb + "\n" + a + "\n", StationCutter::kNone, line},
      {"summary records first", sa + "\n" + sb + "\n" + b + "\n", StationCutter::kNone, line},
      {"CR LF line ends", a + "\r\n" + sb + "\r\n" + b + "\r\n", 2 * (line + 1), line + 1},
  };
  for (const LookedThrough& cut : through) {
    StationCutter skipping(hold, true);
    EXPECT_EQ(cut.skipping, skipping.find(cut.text.data(), cut.text.size(), 0)) << cut.what;
    StationCutter reading(hold, false);
    EXPECT_EQ(cut.reading, reading.find(cut.text.data(), cut.text.size(), 0)) << cut.what;
  }
  // A file that ends without an LF: neither its last line nor the next file's first is
  // beside a cut; the next whole lines are.
  const std::string first = a + "\n" + a;
  const std::string text = first + b + "\n" + a + "\n" + b + "\n";
  StationCutter cutter(hold);
  EXPECT_EQ(StationCutter::kNone, cutter.find(first.data(), first.size(), 0));
  cutter.startFile(first.size(), false);
  EXPECT_EQ(first.size() + b.size() + 1 + a.size() + 1, cutter.find(text.data(), text.size(), 0));
  // A file that ends with one: the change at the boundary is a cut.
  const std::string ended = a + "\n";
  const std::string both = ended + b + "\n";
  StationCutter boundary(hold);
  EXPECT_EQ(StationCutter::kNone, boundary.find(ended.data(), ended.size(), 0));
  boundary.startFile(ended.size(), true);
  EXPECT_EQ(ended.size(), boundary.find(both.data(), both.size(), 0));
}

}  // namespace
}  // namespace tervale::testing
