#include "run/chunk_worker.h"

#include <algorithm>

#include "decode/record_layout.h"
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

// Collects the daily lines of the chunk, counting them, and where the reader's marks of
// the check of compressed input fall among them.
class CollectingSink final : public LineSink {
 public:
  explicit CollectingSink(ChunkRun& run) : run_(run) {}
  void write(std::string_view lines) override {
    run_.lines.append(lines);
    ++written;
  }
  void flush() override {}
  void uncheckedFromHere() override { mark(false); }
  void checkedSoFar() override { mark(true); }
  void readBy(const LineReader* reader) { reader_ = reader; }
  long long written = 0;

 private:
  void mark(bool checked) {
    run_.marks.push_back({run_.lines.size(), reader_ != nullptr ? reader_->linesRead() : 0, checked, run_.days.size()});
  }
  ChunkRun& run_;
  const LineReader* reader_ = nullptr;
};

// Reads a whole file, keeping its first bytes in the run; at its end the file lets go of
// its descriptor.
class KeepingHead final : public ByteSource {
 public:
  KeepingHead(ByteSource& source, StreamFile& file, ChunkRun& run) : source_(source), file_(file), run_(run) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t n = source_.read(buffer, capacity);
    if (n == 0) {
      if (run_.head.size() <= kWholeFileHead) {
        run_.headIsWhole = true;
        run_.headChecks.push_back({run_.head.size(), source_.lastReadCheck()});
      }
      file_.input->releaseAtEnd();
      file_.releaseDescriptor();
      return 0;
    }
    if (run_.head.size() < kWholeFileHead) {
      run_.headChecks.push_back({run_.head.size(), source_.lastReadCheck()});
      run_.head.append(buffer, std::min(n, kWholeFileHead + 1 - run_.head.size()));
    }
    return n;
  }
  const std::string& name() const override { return source_.name(); }
  bool confirmIntact(int member) override { return source_.confirmIntact(member); }
  ReadCheck lastReadCheck() const override { return source_.lastReadCheck(); }
  bool knownIntact(int member) const override { return source_.knownIntact(member); }

 private:
  ByteSource& source_;
  StreamFile& file_;
  ChunkRun& run_;
};

// Where the run of a whole file stops short of its end: only it reads the file, so it
// asks the file whether the bytes read were damaged.
void confirmWholeFile(ByteSource& source, const LineReader& reader, ChunkRun& run) {
  try {
    run.intact = source.confirmIntact(reader.memberRead());
  } catch (const RunFailure&) {
    run.damage = std::current_exception();
  }
}

}  // namespace

ChunkRun runChunk(const DayState& start, const Chunk& chunk, const LoopOutput& how) {
  ChunkRun run;
  run.state = std::make_unique<DayState>(start);
  DayState& day = *run.state;
  CollectingSink output(run);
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
    // A whole file is opened here; a failure to open it is the chunk's, told in order.
    if (chunk.wholeFile && !chunk.file->input) chunk.file->input = chunk.file->reopen();
    source = chunk.source();
    ByteSource* read = source.get();
    if (chunk.wholeFile) read = &head.emplace(*source, *chunk.file, run);
    reader.emplace(*read, holdLimit(day.readingRules), readSize);
    output.readBy(&*reader);
    reader->reportChecksTo(&output);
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
        if (chunk.wholeFile) confirmWholeFile(*source, *reader, run);
        break;
      }
    }
  } catch (const RecordFault& fault) {
    run.fault = fault;
    run.faultLine = reader->lineNumber();
    if (chunk.wholeFile) confirmWholeFile(*source, *reader, run);
  } catch (...) {
    run.failure = std::current_exception();
  }
  if (reader) {
    run.linesRead = reader->linesRead();
    run.lastMember = reader->memberRead();
    reader->reportChecksTo(nullptr);
  }
  if (chunk.wholeFile) {
    if (auto* input = dynamic_cast<InputFile*>(chunk.file->input.get())) run.storedBytes = input->bytesTaken();
  }
  run.daysWritten = output.written;
  run.open = loop.openDay();
  return run;
}

}  // namespace tervale
