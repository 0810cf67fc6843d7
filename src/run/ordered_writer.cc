#include "run/ordered_writer.h"

#include <exception>

#include "io/line_reader.h"
#include "io/run_failure.h"
#include "run/carry_over.h"

namespace tervale {

namespace {

// Counts the daily lines handed to the output.
class CountingSink final : public LineSink {
 public:
  explicit CountingSink(LineSink& inner) : inner_(inner) {}
  void write(std::string_view lines) override {
    inner_.write(lines);
    ++lines_;
  }
  void flush() override { inner_.flush(); }
  long long lines() const { return lines_; }

 private:
  LineSink& inner_;
  long long lines_ = 0;
};

}  // namespace

void writeInSlices(LineSink& output, std::string_view lines) {
  constexpr std::size_t kSlice = std::size_t{1} << 14;
  while (!lines.empty()) {
    const std::size_t lineEnd = lines.size() <= kSlice ? std::string_view::npos : lines.find('\n', kSlice);
    const std::size_t end = lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1;
    output.write(lines.substr(0, end));
    lines.remove_prefix(end);
  }
}

void OrderedWriter::Naming::dayEnded(const DayFacts& facts) {
  DayFacts named = facts;
  named.file = facts.fileIndex == writer_.open_.file && facts.fileIndex != writer_.currentFile_
                   ? std::string_view(writer_.openDayFile_)
                   : std::string_view(writer_.fileName_);
  writer_.how_.listener->dayEnded(named);
}

OrderedWriter::OrderedWriter(const DayState& start, LineSink& output, const LoopOutput& how,
                             std::function<void()> stopReading)
    : day_(std::make_unique<DayState>(start)), output_(output), how_(how), stopReading_(std::move(stopReading)) {}

void OrderedWriter::keepOpenDay(const OpenDay& open) {
  if (open.records > 0 && open.file == currentFile_) openDayFile_ = fileName_;
  open_ = open;
}

bool OrderedWriter::write(const Chunk& chunk, ChunkRun& run) {
  const StreamFile& file = *chunk.file;
  if (chunk.piece == 0) {
    storedBefore_ += storedInFile_;
    storedInFile_ = 0;
    linesBefore_ = 0;
    fileHasRecord_ = false;
    currentFile_ = file.index;
    fileName_ = file.name;
  }
  storedInFile_ = std::max(storedInFile_, chunk.storedBytes);
  const long long base = linesBefore_;
  bool stopped = false;
  // The worker's run is true from the start while no record has been taken, unless the
  // file's first record is still to be judged and the worker, coming after its start,
  // did not judge it.
  std::optional<std::size_t> from;
  if (!recordsTaken_ && chunk.piece == 0) {
    from = 0;
  } else {
    from = runAgain(chunk, run, base, stopped);
  }
  if (from) {
    takeRunFrom(chunk, run, recordsTaken_ || chunk.piece > 0 ? *from : kWhole, base);
    stopped = run.stopped;
  }
  linesRead_ += run.linesRead;
  linesBefore_ += run.linesRead;
  if (how_.summaryRecords != nullptr) *how_.summaryRecords += run.summaryRecords;
  if (!run.dayEnds.empty() || run.stopped) {
    recordsTaken_ = true;
    fileHasRecord_ = true;
  }
  return !stopped;
}

std::optional<std::size_t> OrderedWriter::runAgain(const Chunk& chunk, const ChunkRun& run, long long base,
                                                   bool& stopped) {
  const StreamFile& file = *chunk.file;
  CountingSink output(output_);
  RecordLoop loop(*day_, output, ownHow(), open_);
  loop.enterFile(file.index, file.name, !fileHasRecord_);
  std::unique_ptr<ByteSource> source = chunk.source();
  LineReader reader(*source, day_->readingRules.holdLimit(), kChunkReadSize);
  std::size_t next = 0;  // the worker's first end of a day not before the line taken
  std::optional<std::size_t> met;
  try {
    std::string_view line;
    bool cut = false;
    while (reader.next(line, cut)) {
      const LineTaken taken = loop.take(line, base + reader.lineNumber());
      if (taken == LineTaken::kStopped) break;
      if (taken != LineTaken::kNewDay) continue;
      const long long at = reader.lineNumber();
      while (next < run.dayEnds.size() && run.dayEnds[next].line < at) ++next;
      if (next < run.dayEnds.size() && run.dayEnds[next].line == at &&
          carryOverOf(*day_).sameAs(run.dayEnds[next].carried)) {
        met = next;
        break;
      }
    }
  } catch (const RecordFault& fault) {
    daysWritten_ += output.lines();
    failAt(file, base + reader.lineNumber(), fault);
  } catch (...) {
    daysWritten_ += output.lines();
    failWith(file, std::current_exception());
  }
  daysWritten_ += output.lines();
  if (!met) {
    keepOpenDay(loop.openDay());
    stopped = loop.stopped();
  }
  return met;
}

void OrderedWriter::takeRunFrom(const Chunk& chunk, ChunkRun& run, std::size_t from, long long base) {
  std::size_t lineBytes = 0;
  std::size_t days = 0;
  long long written = 0;
  if (from != kWhole) {
    lineBytes = run.dayEnds[from].lineBytes;
    days = run.dayEnds[from].days;
    written = run.dayEnds[from].daysWritten;
  }
  writeInSlices(output_, std::string_view(run.lines).substr(lineBytes));
  daysWritten_ += run.daysWritten - written;
  if (how_.listener != nullptr) {
    for (std::size_t i = days; i < run.days.size(); ++i) {
      DayFacts facts = run.days[i];
      facts.file = fileName_;
      facts.line += base;
      how_.listener->dayEnded(facts);
    }
  }
  day_ = std::move(run.state);
  OpenDay open = run.open;
  if (open.records > 0) open.line += base;
  keepOpenDay(open);
  if (run.fault) failAt(*chunk.file, base + run.faultLine, *run.fault);
  if (run.failure) failWith(*chunk.file, run.failure);
}

void OrderedWriter::finish() {
  CountingSink output(output_);
  RecordLoop loop(*day_, output, ownHow(), open_);
  loop.end();
  daysWritten_ += output.lines();
  output_.flush();
}

void OrderedWriter::failAt(const StreamFile& file, long long line, const RecordFault& fault) {
  const std::string message = describeFault(file.name, line, fault);
  output_.flush();  // the days finished before the bad record stay, as whole lines
  stopReading_();
  if (file.input) file.input->confirmIntact();  // damaged compressed data is the cause to report
  failRun(message);
}

void OrderedWriter::failWith(const StreamFile& file, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RunFailure&) {
    output_.flush();  // the same when the input cannot be read any further
    stopReading_();
    if (file.input) file.input->confirmIntact();
    throw;
  } catch (...) {
    stopReading_();
    throw;
  }
}

}  // namespace tervale
