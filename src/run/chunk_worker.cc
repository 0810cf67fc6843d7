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
  explicit DayKeeper(Kept<KeptDay>& days) : days_(days) {}
  void dayEnded(const DayFacts& facts) override { days_.emplace_back(facts); }

 private:
  Kept<KeptDay>& days_;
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
    // The head and one byte more, which tells that the file goes on past it.
    if (run_.head.size() <= kWholeFileHead) {
      const std::size_t kept = std::min(n, kWholeFileHead + 1 - run_.head.size());
      const std::size_t size = run_.head.size() + kept;
      if (size > run_.head.capacity() && size > kWholeFileHead / 2) run_.head.reserve(kWholeFileHead + 1);
      run_.headChecks.push_back({run_.head.size(), source_.lastReadCheck()});
      run_.head.append(buffer, kept);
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

// The memory a run holds for the writer, as allocated.
std::size_t heldBytes(const ChunkRun& run) {
  return run.lines.capacity() + run.marks.capacity() * sizeof(CheckMark) + run.dayEnds.capacity() * sizeof(DayEnd) +
         run.days.capacity() * sizeof(KeptDay) + run.head.capacity() + run.headChecks.capacity() * sizeof(CheckAt);
}

// A whole file's run looks at the budget each time it holds this much more.
constexpr std::size_t kAheadStep = std::size_t{64} << 10;

// Of a whole file past the bytes kept for the writer, one end of a day in this many is
// kept. Once the writer's run and the worker's have met, they carry over the same at
// every later end of a day (run/carry_over.h): where they have not met within the bytes
// kept, the writer meets the next end kept after they do.
constexpr std::size_t kEndsKeptPastHead = 32;

}  // namespace

ChunkRun runChunk(const DayState& start, const Chunk& chunk, const LoopOutput& how, AheadBudget* ahead) {
  ChunkRun run;
  if (!chunk.wholeFile) ahead = nullptr;
  run.share = AheadShare(ahead);
  // A whole file ahead of the writer begins once what it is expected to hold fits, so
  // that the room goes to the files the writer comes to first, and each of them whole.
  // Where the budget stops the run instead, it hands back no run (no state and no
  // failure), as where memory has run short: the writer, if it still writes, runs the
  // file itself.
  if (ahead != nullptr && !run.share.admit(chunk.file->index, ahead->expected(chunk.storedBytes))) return ChunkRun{};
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
    std::size_t endsPastHead = 0;
    while (reader->next(line, cut)) {
      const LineTaken taken = loop.take(line, reader->lineNumber());
      if (taken == LineTaken::kNoRecord) continue;
      if (first || taken == LineTaken::kNewDay) {
        first = false;
        if (!chunk.wholeFile || run.head.size() <= kWholeFileHead || ++endsPastHead % kEndsKeptPastHead == 0) {
          run.dayEnds.push_back({reader->lineNumber(), run.lines.size(), run.days.size(), output.written, carryOverOf(day)});
        }
        if (ahead != nullptr) {
          const std::size_t held = heldBytes(run);
          if (held >= run.share.bytes() + kAheadStep) {
            run.share.holdInAll(held);
            // The run has ended before the writer came to this file: nothing takes the rest.
            if (!ahead->waitForRoom(chunk.file->index)) return ChunkRun{};
          }
        }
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
  if (ahead != nullptr) {
    // Held until the writer comes to it: no more than it needs.
    run.lines.shrink_to_fit();
    run.dayEnds.shrink_to_fit();
    run.days.shrink_to_fit();
    run.share.holdExactly(heldBytes(run));
    ahead->learn(chunk.storedBytes, heldBytes(run));
  }
  return run;
}

}  // namespace tervale
