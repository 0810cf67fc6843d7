// fuzz/record_fuzzer.cc: feeds arbitrary bytes as an hourly observation file through
// the whole record loop and day pipeline in memory. A clean failure of the run (a
// RunFailure, as the executable reports it) is an accepted outcome; a crash, a
// sanitizer report, a leak or a hang is a fault. Checked on every input:
//   - every output line is 143 characters plus CR LF, also when the run fails, and
//     holds only what the line's edits write: digits, blanks, signs, points,
//     asterisks and the precipitation flag letters;
//   - a failure is one line that names the input;
//   - reading the input in tiny blocks gives the same lines and the same outcome as
//     reading it whole, so block boundaries never change a result;
//   - the archive mode keeps the same line and failure rules;
//   - the CSV rows are the fixed lines' days, one for one, with the same failure (the
//     station, WBAN and date compared by value: a number that does not fit its fixed
//     columns is asterisks there and the number itself in CSV);
//   - the stream cut into tiny chunks at ends of days (also as two files) and summarized
//     on several threads gives the same lines and the same outcome as the single loop
//     (on a sample of the inputs, so that thread start-up does not slow the fuzzing).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "day/day_state.h"
#include "decode/record_layout.h"
#include "fuzz/day_identity.h"
#include "io/byte_source.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "io/run_failure.h"
#include "output/daily_line.h"
#include "run/threaded_run.h"
#include "run/record_loop.h"

namespace {

using tervale::kDailyLineLength;
constexpr const char* kInputName = "fuzz-input";

struct Outcome {
  std::string lines;
  std::string failure;  // empty after a successful run
};

// Counts the station-days the loop tells of, and those written.
struct DayCounter final : tervale::DayListener {
  void dayEnded(const tervale::DayFacts& facts) override {
    ++days;
    if (facts.written) ++written;
  }
  std::size_t days = 0;
  std::size_t written = 0;
};

Outcome runOnce(std::string_view input, std::size_t readSize, bool archive = false,
                const tervale::LoopOutput& how = {}) {
  auto day = std::make_unique<tervale::DayState>();
  day->readingRules.archive = archive;
  tervale::MemorySource source(input, kInputName, readSize);
  tervale::LineReader reader(source, holdLimit(day->readingRules), readSize);
  tervale::StringSink sink;
  Outcome outcome;
  try {
    tervale::runRecordLoop(*day, reader, sink, how);
  } catch (const tervale::RunFailure& failure) {
    outcome.failure = failure.what();
    if (outcome.failure.empty()) outcome.failure = "(failure without a message)";
  }
  outcome.lines = std::move(sink.text);
  return outcome;
}

// The input as one file, or as two cut at a line end.
class FuzzInputs final : public tervale::StreamInputs {
 public:
  FuzzInputs(std::string_view input, bool twoFiles) {
    const std::size_t lf = twoFiles ? input.find('\n', input.size() / 2) : std::string_view::npos;
    if (lf == std::string_view::npos) {
      files_.push_back(input);
    } else {
      files_.push_back(input.substr(0, lf + 1));
      files_.push_back(input.substr(lf + 1));
    }
  }
  std::size_t count() const override { return files_.size(); }
  std::unique_ptr<tervale::ByteSource> open(std::size_t index) override {
    return std::make_unique<tervale::MemorySource>(files_[index], index == 0 ? kInputName : "fuzz-input-2", 5);
  }
  bool mayOpenEarly(std::size_t) const override { return true; }
  bool mayReadInPlace(std::size_t) const override { return false; }
  std::string path(std::size_t) const override { return {}; }

 private:
  std::vector<std::string_view> files_;
};

// The same input on two threads, in chunks of `chunkSize` bytes cut at ends of days, at
// any line past four times that.
Outcome runChunked(std::string_view input, std::size_t chunkSize, bool archive, bool twoFiles = false) {
  auto day = std::make_unique<tervale::DayState>();
  day->readingRules.archive = archive;
  FuzzInputs inputs(input, twoFiles);
  tervale::StringSink sink;
  Outcome outcome;
  try {
    tervale::ThreadedRunOptions options;
    options.jobs = 2;
    options.sizes.inMemory = chunkSize;
    options.sizes.longChunk = 4 * chunkSize;
    tervale::ThreadedRun run(*day, inputs, options);
    run.run(sink);
  } catch (const tervale::RunFailure& failure) {
    outcome.failure = failure.what();
    if (outcome.failure.empty()) outcome.failure = "(failure without a message)";
  }
  outcome.lines = std::move(sink.text);
  return outcome;
}

[[noreturn]] void fault(const char* what, const Outcome& outcome) {
  std::fprintf(stderr, "record_fuzzer: %s\n  failure: %s\n  output bytes: %zu\n", what,
               outcome.failure.c_str(), outcome.lines.size());
  std::abort();
}

void checkWholeDailyLines(const Outcome& outcome) {
  constexpr std::size_t kLineBytes = kDailyLineLength + 2;
  const std::string& text = outcome.lines;
  if (text.size() % kLineBytes != 0) fault("output is not a whole number of daily lines", outcome);
  for (std::size_t at = 0; at < text.size(); at += kLineBytes) {
    const std::string_view line(text.data() + at, kLineBytes);
    if (line[kDailyLineLength] != '\r' || line[kDailyLineLength + 1] != '\n') {
      fault("daily line not ended by CR LF after 143 characters", outcome);
    }
    if (line.substr(0, kDailyLineLength).find_first_not_of("0123456789 -.*ABCDEFGHI") !=
        std::string_view::npos) {
      fault("character that no edit writes in a daily line", outcome);
    }
  }
}

// The CSV rows of the same input: one per fixed line, 33 cells each, the same station,
// WBAN and date, the same failure; and as many written days told to the listener.
void checkCsvAgainstFixed(std::string_view input, const Outcome& fixed) {
  DayCounter counter;
  tervale::LoopOutput how;
  how.format = tervale::DailyFormat::csv;
  how.listener = &counter;
  const Outcome csv = runOnce(input, input.size() + 1, false, how);
  if (csv.failure != fixed.failure) fault("CSV and fixed runs fail differently", csv);
  constexpr std::size_t kLineBytes = kDailyLineLength + 2;
  std::size_t rows = 0;
  for (std::size_t at = 0; at < csv.lines.size(); ++rows) {
    const std::size_t end = csv.lines.find('\n', at);
    if (end == std::string::npos) fault("CSV row without its LF", csv);
    const std::string_view row(csv.lines.data() + at, end - at);
    if (std::count(row.begin(), row.end(), ',') != 32) fault("CSV row without 33 cells", csv);
    if (row.find_first_not_of("0123456789-.,ABCDEFGHInaif") != std::string_view::npos) {
      fault("character that no CSV cell holds", csv);
    }
    const std::size_t lineAt = rows * kLineBytes;
    if (lineAt + kLineBytes > fixed.lines.size()) fault("more CSV rows than fixed lines", csv);
    const std::string_view line(fixed.lines.data() + lineAt, kLineBytes);
    if (!tervale::fuzzing::sameStationDay(line, row)) fault("CSV row of another station-day", csv);
    at = end + 1;
  }
  if (rows * kLineBytes != fixed.lines.size()) fault("fewer CSV rows than fixed lines", csv);
  if (counter.written != rows || counter.days < rows) fault("days told to the listener differ", csv);
}

void checkFailureMessage(const Outcome& outcome) {
  if (outcome.failure.empty()) return;
  if (outcome.failure.rfind(kInputName, 0) != 0) fault("failure does not name the input", outcome);
  if (outcome.failure.find('\n') != std::string::npos) fault("failure of more than one line", outcome);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The whole input in one read, then in reads of 7 bytes.
  const Outcome whole = runOnce(input, size + 1);
  checkWholeDailyLines(whole);
  checkFailureMessage(whole);
  checkCsvAgainstFixed(input, whole);
  const Outcome blocks = runOnce(input, 7);
  if (blocks.lines != whole.lines || blocks.failure != whole.failure) {
    fault("reading in small blocks changed the result", blocks);
  }
  // The archive mode: lines of any length, every group of the format stepped over.
  const Outcome archive = runOnce(input, 7, true);
  checkWholeDailyLines(archive);
  checkFailureMessage(archive);
  // Cut into chunks on two threads: on one input in 64 (chosen by a hash of its bytes), so
  // that starting the threads does not slow the fuzzing of the decoders; the inputs
  // chosen take the three forms in turn: cut at every end of a day, in chunks of a few
  // hundred bytes as two files, and at every end of a day with the archive mode.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : input) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  if (hash % 64 == 0) {
    const int form = static_cast<int>((hash >> 8) % 3);
    const bool archived = form == 2;
    const Outcome chunked = runChunked(input, form == 1 ? 300 : 1, archived, form == 1);
    // Two files: the single loop over the same two.
    if (form == 1) {
      const std::size_t lf = input.find('\n', input.size() / 2);
      if (lf != std::string_view::npos) {
        auto day = std::make_unique<tervale::DayState>();
        tervale::MemorySource a(input.substr(0, lf + 1), kInputName, 7);
        tervale::MemorySource b(input.substr(lf + 1), "fuzz-input-2", 7);
        bool gave = false;
        tervale::LineReader reader(a, holdLimit(day->readingRules), 7);
        reader.setFollowingSources([&]() -> tervale::ByteSource* {
          if (gave) return nullptr;
          gave = true;
          return &b;
        });
        tervale::StringSink sink;
        Outcome single;
        try {
          tervale::runRecordLoop(*day, reader, sink);
        } catch (const tervale::RunFailure& failure) {
          single.failure = failure.what();
        }
        single.lines = std::move(sink.text);
        if (chunked.lines != single.lines || chunked.failure != single.failure) {
          fault("cutting two files into chunks changed the result", chunked);
        }
        return 0;
      }
    }
    const Outcome& single = archived ? archive : whole;
    if (chunked.lines != single.lines || chunked.failure != single.failure) {
      fault("cutting the stream into chunks changed the result", chunked);
    }
  }
  return 0;
}
