// bench/record_loop_bench.cc: in-process benchmarks of the record path over realistic
// records held in memory (the generator of tervale-generate, default seed).
//
//   tervale-bench [--benchmark_filter=REGEX] [--benchmark_repetitions=N] ...
//
// TERVALE_BENCH_MB sets the size of the input in millions of bytes (default 64).
//
// RecordLoop runs the whole loop, lines to daily lines, and reports the best MB/s and
// records/s over its iterations beside Google Benchmark's mean, with a checksum of the
// daily lines in its label, so that a change of result shows at once. The others run
// one stage each over the same records:
//   LineSplitting           the line reader alone;
//   ControlAndMandatory     record text, control section, reporting practice and
//                           mandatory section, line by line;
//   GroupWalk               the additional-data scan with its group decoders, over
//                           records decoded up to it in batches outside the timing;
//   DaySummary              finishing a day: its summary, daily line, carry-over and
//                           day reset, over days captured as their closing record came.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "day/day_state.h"
#include "day/reporting_practice.h"
#include "decode/additional_data.h"
#include "decode/hourly_record.h"
#include "decode/mandatory_section.h"
#include "decode/record_layout.h"
#include "generator/hourly_generator.h"
#include "io/byte_source.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "output/daily_line.h"
#include "run/record_loop.h"

namespace tervale::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::size_t inputBytes() {
  const char* text = std::getenv("TERVALE_BENCH_MB");
  const long long megabytes = text != nullptr ? std::atoll(text) : 64;
  return static_cast<std::size_t>(megabytes > 0 ? megabytes : 64) * 1000000u;
}

const std::string& input() {
  static const std::string text = generator::generateHourlyInput(inputBytes());
  return text;
}

// The lines of the input, without their LF.
const std::vector<std::string_view>& inputLines() {
  static const std::vector<std::string_view> lines = [] {
    std::vector<std::string_view> out;
    std::string_view rest = input();
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      out.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    return out;
  }();
  return lines;
}

double seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// FNV-1a of every byte written: any changed digit of any daily line changes it.
class ChecksumSink final : public LineSink {
 public:
  void write(std::string_view text) override {
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    ++lines;
  }
  void flush() override {}
  std::uint64_t hash = 14695981039346656037ull;
  long long lines = 0;
};

void reportBest(benchmark::State& state, double best, std::size_t bytes, std::size_t records) {
  state.counters["best_MB/s"] = static_cast<double>(bytes) / best / 1e6;
  state.counters["best_rec/s"] = static_cast<double>(records) / best;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(records));
}

void recordLoop(benchmark::State& state) {
  const bool archive = state.range(0) != 0;
  const std::string& text = input();
  double best = 1e30;
  ChecksumSink last;
  long long records = 0;
  for (auto _ : state) {
    auto day = std::make_unique<DayState>();
    day->readingRules.archive = archive;
    MemorySource source(text, "bench-input");
    LineReader reader(source, holdLimit(day->readingRules));
    ChecksumSink sink;
    const Clock::time_point start = Clock::now();
    runRecordLoop(*day, reader, sink);
    const double elapsed = seconds(start);
    state.SetIterationTime(elapsed);
    best = std::min(best, elapsed);
    records = reader.linesRead();
    last = sink;
  }
  reportBest(state, best, text.size(), static_cast<std::size_t>(records));
  state.counters["daily_lines"] = static_cast<double>(last.lines);
  char label[64];
  std::snprintf(label, sizeof label, "%s output fnv1a %016llx", archive ? "archive" : "strict",
                static_cast<unsigned long long>(last.hash));
  state.SetLabel(label);
}
BENCHMARK(recordLoop)->Name("RecordLoop")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void lineSplitting(benchmark::State& state) {
  const std::string& text = input();
  double best = 1e30;
  long long records = 0;
  for (auto _ : state) {
    MemorySource source(text, "bench-input");
    LineReader reader(source, holdLimit(ReadingRules{}));
    std::string_view line;
    bool cut = false;
    std::size_t sum = 0;
    const Clock::time_point start = Clock::now();
    while (reader.next(line, cut)) sum += line.size();
    const double elapsed = seconds(start);
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(elapsed);
    best = std::min(best, elapsed);
    records = reader.linesRead();
  }
  reportBest(state, best, text.size(), static_cast<std::size_t>(records));
}
BENCHMARK(lineSplitting)->Name("LineSplitting")->UseManualTime()->Unit(benchmark::kMillisecond);

void controlAndMandatory(benchmark::State& state) {
  const std::vector<std::string_view>& lines = inputLines();
  double best = 1e30;
  for (auto _ : state) {
    auto day = std::make_unique<DayState>();
    const Clock::time_point start = Clock::now();
    for (const std::string_view line : lines) {
      resetRecordValues(*day);
      readHourlyRecord(*day, line);
      decodeControlSection(*day);
      classifyReportingPractice(*day);
      decodeMandatorySection(*day);
      benchmark::DoNotOptimize(day->record.tempF);
    }
    const double elapsed = seconds(start);
    state.SetIterationTime(elapsed);
    best = std::min(best, elapsed);
  }
  reportBest(state, best, input().size(), lines.size());
}
BENCHMARK(controlAndMandatory)->Name("ControlAndMandatory")->UseManualTime()->Unit(benchmark::kMillisecond);

// Records decoded up to the group scan, a batch at a time: few enough day states that
// they stay in the cache, as the one day state of a run does.
constexpr std::size_t kBatch = 64;

void groupWalk(benchmark::State& state) {
  const std::vector<std::string_view>& lines = inputLines();
  std::vector<std::unique_ptr<DayState>> batch;
  for (std::size_t i = 0; i < kBatch; ++i) batch.push_back(std::make_unique<DayState>());
  double best = 1e30;
  for (auto _ : state) {
    double elapsed = 0.0;
    for (std::size_t first = 0; first < lines.size(); first += kBatch) {
      const std::size_t count = std::min(kBatch, lines.size() - first);
      for (std::size_t i = 0; i < count; ++i) {
        DayState& day = *batch[i];
        resetRecordValues(day);
        readHourlyRecord(day, lines[first + i]);
        decodeControlSection(day);
        classifyReportingPractice(day);
        decodeMandatorySection(day);
      }
      const Clock::time_point start = Clock::now();
      for (std::size_t i = 0; i < count; ++i) scanAdditionalData(*batch[i]);
      elapsed += seconds(start);
    }
    for (const auto& day : batch) benchmark::DoNotOptimize(day->precip.precipSixHour1);
    state.SetIterationTime(elapsed);
    best = std::min(best, elapsed);
  }
  reportBest(state, best, input().size(), lines.size());
}
BENCHMARK(groupWalk)->Name("GroupWalk")->UseManualTime()->Unit(benchmark::kMillisecond);

// Every finished day of the input (up to a bound), as it stands when its closing record
// has been decoded and classified, just before its summary.
constexpr std::size_t kMaxCapturedDays = 2048;

const std::vector<DayState>& finishedDays() {
  static const std::vector<DayState> days = [] {
    std::vector<DayState> out;
    out.reserve(kMaxCapturedDays);
    auto day = std::make_unique<DayState>();
    ChecksumSink sink;
    for (const std::string_view line : inputLines()) {
      if (out.size() == kMaxCapturedDays) break;
      resetRecordValues(*day);
      day->loopPassCount += 1;
      readHourlyRecord(*day, line);
      decodeControlSection(*day);
      classifyReportingPractice(*day);
      if (isStopRecord(*day)) break;
      const bool continues = day->loopPassCount == 1 ||
                             (day->record.obsYear == day->dayYear && day->record.obsMonth == day->dayMonth &&
                              day->record.obsDay == day->dayDay && sameStationAsDay(*day));
      if (!continues) {
        out.push_back(*day);
        finishDay(*day, &sink);
      }
      accumulateRecord(*day);
    }
    return out;
  }();
  return days;
}

// Keeps the lines in memory, so that the checksum is taken outside the timing: hashing
// a line byte by byte costs more than finishing its day.
class CollectingSink final : public LineSink {
 public:
  void write(std::string_view text) override {
    bytes.append(text);
    ++lines;
  }
  void flush() override {}
  std::string bytes;
  long long lines = 0;
};

void daySummary(benchmark::State& state) {
  const std::vector<DayState>& days = finishedDays();
  std::vector<std::unique_ptr<DayState>> batch;
  for (std::size_t i = 0; i < kBatch; ++i) batch.push_back(std::make_unique<DayState>());
  double best = 1e30;
  ChecksumSink last;
  CollectingSink sink;
  sink.bytes.reserve(days.size() * (kDailyLineLength + 2));
  for (auto _ : state) {
    sink.bytes.clear();
    sink.lines = 0;
    double elapsed = 0.0;
    for (std::size_t first = 0; first < days.size(); first += kBatch) {
      const std::size_t count = std::min(kBatch, days.size() - first);
      for (std::size_t i = 0; i < count; ++i) *batch[i] = days[first + i];
      const Clock::time_point start = Clock::now();
      for (std::size_t i = 0; i < count; ++i) finishDay(*batch[i], &sink);
      elapsed += seconds(start);
    }
    state.SetIterationTime(elapsed);
    best = std::min(best, elapsed);
    last = ChecksumSink();
    last.write(sink.bytes);
    last.lines = sink.lines;
  }
  state.counters["best_days/s"] = static_cast<double>(days.size()) / best;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(days.size()));
  char label[64];
  std::snprintf(label, sizeof label, "%zu days, %lld lines, fnv1a %016llx", days.size(), last.lines,
                static_cast<unsigned long long>(last.hash));
  state.SetLabel(label);
}
BENCHMARK(daySummary)->Name("DaySummary")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tervale::bench

BENCHMARK_MAIN();
