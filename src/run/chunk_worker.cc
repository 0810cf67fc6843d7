#include "run/chunk_worker.h"

#include <algorithm>

#include "io/input_file.h"
#include "io/line_reader.h"
#include "io/run_failure.h"

namespace tervale {

namespace {

// Keeps the facts of the days a chunk ends, for the writer to tell in stream order.
class DayKeeper final : public DayListener {
 public:
  explicit DayKeeper(std::vector<DayFacts>& days) : days_(days) {}
  void dayEnded(const DayFacts& facts) override {
    days_.push_back(facts);
    days_.back().file = {};
  }

 private:
  std::vector<DayFacts>& days_;
};

// Counts the daily lines written into the chunk's lines.
class CollectingSink final : public LineSink {
 public:
  explicit CollectingSink(std::string& text) : text_(text) {}
  void write(std::string_view lines) override {
    text_.append(lines);
    ++written;
  }
  void flush() override {}
  long long written = 0;

 private:
  std::string& text_;
};

// Reads a whole file, keeping its first bytes in the run; at its end the file lets go of
// its descriptor.
class KeepingHead final : public ByteSource {
 public:
  KeepingHead(ByteSource& source, StreamFile& file, ChunkRun& run) : source_(source), file_(file), run_(run) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t n = source_.read(buffer, capacity);
    if (n == 0) {
      if (run_.head.size() <= kWholeFileHead) run_.headIsWhole = true;
      file_.input->releaseAtEnd();
      file_.releaseDescriptor();
      return 0;
    }
    if (run_.head.size() < kWholeFileHead) run_.head.append(buffer, std::min(n, kWholeFileHead + 1 - run_.head.size()));
    return n;
  }
  const std::string& name() const override { return source_.name(); }
  void confirmIntact() override { source_.confirmIntact(); }

 private:
  ByteSource& source_;
  StreamFile& file_;
  ChunkRun& run_;
};

}  // namespace

ChunkRun runChunk(const DayState& start, const Chunk& chunk, const LoopOutput& how) {
  ChunkRun run;
  run.state = std::make_unique<DayState>(start);
  DayState& day = *run.state;
  CollectingSink output(run.lines);
  DayKeeper keeper(run.days);
  LoopOutput chunkHow = how;
  if (how.listener != nullptr) chunkHow.listener = &keeper;
  chunkHow.summaryRecords = &run.summaryRecords;
  RecordLoop loop(day, output, chunkHow);
  loop.enterFile(chunk.file->index, {}, chunk.piece == 0);
  std::unique_ptr<ByteSource> source;
  // Reads no larger than the chunk: a small chunk needs no large buffer.
  const std::size_t readSize =
      chunk.inPlace || chunk.wholeFile ? kChunkReadSize : std::clamp<std::size_t>(chunk.size, 4096, kChunkReadSize);
  std::optional<LineReader> reader;
  std::optional<KeepingHead> head;
  try {
    source = chunk.source();
    ByteSource* read = source.get();
    if (chunk.wholeFile) read = &head.emplace(*source, *chunk.file, run);
    reader.emplace(*read, day.readingRules.holdLimit(), readSize);
    std::string_view line;
    bool cut = false;
    bool first = true;
    while (reader->next(line, cut)) {
      const LineTaken taken = loop.take(line, reader->lineNumber());
      if (taken == LineTaken::kNoRecord) continue;
      if (first || taken == LineTaken::kNewDay) {
        first = false;
        run.dayEnds.push_back({reader->lineNumber(), run.lines.size(), run.days.size(), output.written, carryOverOf(day)});
      }
      if (taken == LineTaken::kStopped) {
        run.stopped = true;
        break;
      }
    }
  } catch (const RecordFault& fault) {
    run.fault = fault;
    run.faultLine = reader->lineNumber();
    if (chunk.wholeFile) {
      // Only this run reads the file: it asks it whether its bytes were damaged.
      try {
        source->confirmIntact();
      } catch (const RunFailure&) {
        run.damage = std::current_exception();
      }
    }
  } catch (...) {
    run.failure = std::current_exception();
  }
  if (reader) run.linesRead = reader->linesRead();
  if (chunk.wholeFile) {
    if (auto* input = dynamic_cast<InputFile*>(chunk.file->input.get())) run.storedBytes = input->bytesTaken();
  }
  run.daysWritten = output.written;
  run.open = loop.openDay();
  return run;
}

}  // namespace tervale
