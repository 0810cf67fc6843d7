#include "run/chunked_run.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "day/record_fault.h"
#include "io/descriptor_budget.h"
#include "io/interruption.h"
#include "io/line_reader.h"
#include "io/run_failure.h"
#include "io/thread_start.h"
#include "run/ordered_pipeline.h"
#include "run/record_loop.h"
#include "run/station_cut.h"

namespace tervale {

namespace {

constexpr std::size_t kReadSize = std::size_t{1} << 18;
constexpr std::size_t kWorkerReadSize = std::size_t{1} << 16;
// The usual sizes of a chunk held in memory and of one cut in place.
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
constexpr std::size_t kInPlaceChunkSize = std::size_t{8} << 20;
// A chunk that grows past this without a change of station is read on as a stream.
constexpr std::size_t kLongChunk = std::size_t{8} << 20;

// The bytes of a chunk that come from one file, from `offset` to the next piece.
struct ChunkPiece {
  std::size_t offset = 0;
  std::size_t fileIndex = 0;  // place of the file in the stream
  bool startsFile = false;    // the file's first byte is at `offset`
  std::string name;
  // What the stream's reader was told of the check of the bytes at `offset`, where a
  // piece also begins at each compressed member: what a read of the piece's first bytes
  // says (ByteSource::lastReadCheck), so that the worker tells the output where its
  // lines stand as the single loop would.
  ByteSource::ReadCheck check;
};

// Bytes of the stream with the files they come from.
struct Bytes {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t size = 0;
  std::vector<ChunkPiece> pieces;  // pieces[0].offset is 0
};

// Where the lines collected in memory stand with the check of their bytes: told at byte
// `at` of the lines (io/line_sink.h).
struct CheckMark {
  std::size_t at = 0;
  bool checked = false;            // checkedSoFar(), else uncheckedFromHere()
  bool beforeFirstRecord = false;  // told before the input's first record line was read
};

void tellMark(LineSink& output, const CheckMark& mark) {
  if (mark.checked) {
    output.checkedSoFar();
  } else {
    output.uncheckedFromHere();
  }
}

// Daily lines collected in memory with the check marks among them, to be handed to the
// output in order (writeWithMarks).
class CollectingSink final : public LineSink {
 public:
  void write(std::string_view lines) override { text.append(lines); }
  void flush() override {}
  void uncheckedFromHere() override { mark(false); }
  void checkedSoFar() override { mark(true); }
  std::string text;
  std::vector<CheckMark> marks;
  // When given, empty until the input's first record line has been read.
  const std::string* firstRecord = nullptr;

 private:
  void mark(bool checked) { marks.push_back({text.size(), checked, firstRecord != nullptr && firstRecord->empty()}); }
};

enum class ChunkEnd {
  kNextChunk,    // the next chunk follows; the closing line is its first line
  kStreamEnd,    // the stream ends with this chunk
  kReadFailure,  // the stream could not be read past this chunk
};

// The rest of a chunk that grew too long for memory without a change of station: its
// bytes come block by block while the record loop reads them, a few blocks ahead.
class ChunkStream {
 public:
  static constexpr std::size_t kBlocksAhead = 4;

  explicit ChunkStream(const std::atomic<bool>& stopped) : stopped_(stopped) {}

  // False once the run is stopping.
  bool push(Bytes block) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (count_ >= kBlocksAhead) {
      if (stopped_.load(std::memory_order_relaxed)) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    blocks_[(first_ + count_) % kBlocksAhead] = std::move(block);
    ++count_;
    changed_.notify_all();
    return true;
  }

  void close(ChunkEnd end, std::string closingLine, bool closingStartsFile, std::exception_ptr failure,
             bool failureOpensFile, std::optional<ByteSource::ReadCheck> closingCheck = std::nullopt) {
    std::lock_guard<std::mutex> lock(mutex_);
    closingCheck_ = closingCheck;
    failureOpensFile_ = failureOpensFile;
    end_ = end;
    closingLine_ = std::move(closingLine);
    closingStartsFile_ = closingStartsFile;
    failure_ = std::move(failure);
    closed_ = true;
    changed_.notify_all();
  }

  // The next block; none at the end of the chunk, once end() and the rest are known.
  std::optional<Bytes> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || count_ > 0; });
    if (count_ == 0) return std::nullopt;
    Bytes block = std::move(blocks_[first_]);
    first_ = (first_ + 1) % kBlocksAhead;
    --count_;
    changed_.notify_all();
    return block;
  }

  // Known once pop() has returned none.
  ChunkEnd end() const { return end_; }
  const std::string& closingLine() const { return closingLine_; }
  bool closingStartsFile() const { return closingStartsFile_; }
  bool failureOpensFile() const { return failureOpensFile_; }
  std::exception_ptr failure() const { return failure_; }
  std::optional<ByteSource::ReadCheck> closingCheck() const { return closingCheck_; }

 private:
  const std::atomic<bool>& stopped_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The blocks handed on and not yet taken, from blocks_[first_] on: kept in place, so
  // that handing one on needs no memory, even when memory ran out.
  std::array<Bytes, kBlocksAhead> blocks_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool closed_ = false;
  ChunkEnd end_ = ChunkEnd::kStreamEnd;
  std::string closingLine_;
  bool closingStartsFile_ = false;
  std::exception_ptr failure_;
  bool failureOpensFile_ = false;
  std::optional<ByteSource::ReadCheck> closingCheck_;
};

// A run of whole lines of the stream, from a change of station to the next one.
struct Chunk {
  Bytes bytes;
  ChunkEnd end = ChunkEnd::kStreamEnd;
  std::string closingLine;
  bool closingStartsFile = false;       // the closing line is the first line of its file
  // A compressed member or a file begins within the closing line: the check it comes
  // with is told before the day the closing line ends, as the single loop tells it.
  std::optional<ByteSource::ReadCheck> closingCheck;
  std::exception_ptr failure;           // why the stream could not be read further
  bool failureOpensFile = false;        // it came opening the next file, not reading one
  std::shared_ptr<ChunkStream> stream;  // the rest of a chunk too long for memory
  // A chunk of a plain regular file read in place: its bytes are the file's from
  // fileBegin to fileEnd (-1: to its end), read by the worker itself; `bytes` is empty.
  int fd = -1;
  long long fileBegin = 0;
  long long fileEnd = -1;
};

// A day ended in a chunk; its file is the piece of the chunk it began in.
struct EndedDay {
  DayFacts facts;
  std::size_t piece = 0;
};

// What the record loop made of a chunk: its daily lines, and how it ended.
struct ChunkResult {
  std::string lines;
  std::vector<ChunkPiece> pieces;    // the chunk's pieces, for the file and line of a fault
  std::vector<long long> lineFeeds;  // lines of the last file, for the line numbers of later chunks
  bool stopped = false;              // the stop record came
  std::optional<RecordFault> fault;  // a bad record, in piece faultPiece at faultLine
  std::size_t faultPiece = 0;
  long long faultLine = 0;           // counted from the piece's first line
  std::exception_ptr failure;        // the stream could not be read further, or was stopped
  long long linesRead = 0;           // lines the chunk's loop read
  long long summaryRecords = 0;      // summary records its loop stepped over
  long long daysWritten = 0;
  std::vector<EndedDay> days;        // for the listener, when there is one
  std::unique_ptr<Chunk> streamed;   // a chunk the writing thread runs itself
  long long fileEnd = -1;            // where a chunk cut in place ends in its file
  int fd = -1;                       // ... and the file's descriptor
  std::vector<CheckMark> marks;      // where the lines stand with the check, among `lines`
  std::size_t lastPiece = 0;         // the piece of the last line the loop read
  int lastMember = 0;                // the compressed member of the last bytes it read
};

// Chunk buffers of the usual size, kept for reuse so that a long run does not fault in
// fresh pages for every chunk.
class BufferPool {
 public:
  // Room for the buffers kept is had at once: a buffer is given back as its chunk ends,
  // from destructors too, and that never needs memory.
  BufferPool(std::size_t capacity, std::size_t keep) : capacity_(capacity), keep_(keep) { free_.reserve(keep_); }
  std::size_t capacity() const { return capacity_; }
  std::unique_ptr<char[]> get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return std::make_unique_for_overwrite<char[]>(capacity_);
    std::unique_ptr<char[]> buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  void give(Bytes& bytes) {
    if (bytes.capacity != capacity_ || !bytes.data) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < keep_) free_.push_back(std::move(bytes.data));
  }

 private:
  std::size_t capacity_;
  std::size_t keep_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<char[]>> free_;
};

// A source that fails as the stream failed, where the stream's bytes ran out.
class FailingSource final : public ByteSource {
 public:
  explicit FailingSource(std::exception_ptr failure) : failure_(std::move(failure)) {}
  std::size_t read(char*, std::size_t) override { std::rethrow_exception(failure_); }
  const std::string& name() const override { return name_; }

 private:
  std::exception_ptr failure_;
  std::string name_ = "stream";
};

// Keeps the facts of the days a chunk ends, with their file as a piece of the chunk,
// for the listener of the run, which hears them in stream order.
class DayCollector final : public DayListener {
 public:
  explicit DayCollector(std::vector<EndedDay>& days) : days_(days) {}
  void dayEnded(const DayFacts& facts) override {
    EndedDay day{facts, std::stoul(std::string(facts.file))};
    day.facts.file = {};
    days_.push_back(day);
  }

 private:
  std::vector<EndedDay>& days_;
};

// Counts the daily lines a chunk writes.
class CountingSink final : public LineSink {
 public:
  explicit CountingSink(LineSink& inner) : inner_(inner) {}
  void write(std::string_view lines) override {
    inner_.write(lines);
    ++lines_;
  }
  void flush() override {}
  void uncheckedFromHere() override { inner_.uncheckedFromHere(); }
  void checkedSoFar() override { inner_.checkedSoFar(); }
  long long lines() const { return lines_; }

 private:
  LineSink& inner_;
  long long lines_ = 0;
};

// The bytes of a plain regular file from `begin` to `end` (-1: to its end), read at
// their offsets, so that each worker copies its own chunk out of the file.
class FileRangeSource final : public ByteSource {
 public:
  FileRangeSource(int fd, long long begin, long long end, std::string name)
      : fd_(fd), at_(begin), end_(end), name_(std::move(name)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    throwIfInterrupted();
    if (end_ >= 0) capacity = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(capacity), end_ - at_));
    if (capacity == 0) return 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, capacity, static_cast<off_t>(at_));
      if (n >= 0) {
        at_ += n;
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) failRun(fileName_ + ": cannot read input file: " + std::strerror(errno));
    }
  }
  const std::string& name() const override { return name_; }
  void setFileName(std::string fileName) { fileName_ = std::move(fileName); }
  long long position() const { return at_; }

 private:
  int fd_;
  long long at_;
  long long end_;
  std::string name_;      // the piece's place, as the chunk's sources are named
  std::string fileName_;  // the file's own name, for the message of a failed read
};

// The files of a chunk as sources, in turn, each named by its place in the chunk so that
// a fault can be traced to it; the blocks of a streamed chunk as they come. A file's
// bytes may lie in several pieces, one in each block; its source reads them all. Where
// the stream could not be read further, the source of its last file fails at its end,
// or the next file fails to come, as the stream's own reader failed.
class ChunkSources {
 public:
  ChunkSources(const Chunk& chunk, BufferPool& pool, ChunkResult& result)
      : chunk_(chunk), pool_(pool), result_(result), block_(&chunk.bytes) {}

  ~ChunkSources() {
    if (streamed_) pool_.give(*streamed_);
  }

  // The first file; there is always one.
  ByteSource& first() { return *next(); }

  ByteSource* next() {
    if (chunk_.fd >= 0) {
      // A chunk read in place is one piece of its file.
      if (inPlace_) return nullptr;
      inPlace_ = std::make_unique<FileRangeSource>(chunk_.fd, chunk_.fileBegin, chunk_.fileEnd, "0");
      inPlace_->setFileName(chunk_.bytes.pieces.front().name);
      result_.pieces.push_back(chunk_.bytes.pieces.front());
      result_.lineFeeds.push_back(0);
      return inPlace_.get();
    }
    Piece piece;
    if (!takePiece(piece)) {
      if (ended() && failsOpeningFile()) std::rethrow_exception(failure());
      return nullptr;
    }
    files_.push_back(
        std::make_unique<FileBytes>(*this, std::to_string(result_.pieces.size()), piece.bytes, piece.info.check));
    result_.pieces.push_back(piece.info);
    result_.lineFeeds.push_back(0);
    if (files_.size() > 2) files_.pop_front();
    return files_.back().get();
  }

  // Where reading a chunk cut in place got to in its file; -1 for other chunks.
  long long filePosition() const { return inPlace_ ? inPlace_->position() : -1; }

  // Known once next() has returned none.
  ChunkEnd end() const { return chunk_.stream ? chunk_.stream->end() : chunk_.end; }
  const std::string& closingLine() const {
    return chunk_.stream ? chunk_.stream->closingLine() : chunk_.closingLine;
  }
  bool closingStartsFile() const {
    return chunk_.stream ? chunk_.stream->closingStartsFile() : chunk_.closingStartsFile;
  }
  std::optional<ByteSource::ReadCheck> closingCheck() const {
    return chunk_.stream ? chunk_.stream->closingCheck() : chunk_.closingCheck;
  }

 private:
  struct Piece {
    std::string_view bytes;
    ChunkPiece info;
  };

  // The bytes of one file in the chunk.
  // A read never runs past the end of a piece, so the check a piece begins with is told
  // at the read of its first bytes, as by the stream's own source.
  class FileBytes final : public ByteSource {
   public:
    FileBytes(ChunkSources& owner, std::string name, std::string_view bytes, ReadCheck check)
        : owner_(owner), name_(std::move(name)), rest_(bytes), check_(check) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
      while (rest_.empty()) {
        if (owner_.continueFile(rest_, check_)) {
          fresh_ = true;
          continue;
        }
        last_ = owner_.fileEnded() ? ReadCheck{0, true} : ReadCheck{check_.member, false};
        if (owner_.ended() && !owner_.failsOpeningFile() && owner_.failure()) {
          std::rethrow_exception(owner_.failure());
        }
        return 0;
      }
      last_ = fresh_ ? check_ : ReadCheck{check_.member, check_.member == 0};
      fresh_ = false;
      const std::size_t n = std::min(capacity, rest_.size());
      std::memcpy(buffer, rest_.data(), n);
      rest_.remove_prefix(n);
      return n;
    }
    const std::string& name() const override { return name_; }
    ReadCheck lastReadCheck() const override { return last_; }

   private:
    ChunkSources& owner_;
    std::string name_;
    std::string_view rest_;
    ReadCheck check_;     // that of the piece being read
    bool fresh_ = true;   // none of its bytes has been given yet
    ReadCheck last_;
  };

  // The next piece, from the blocks of a streamed chunk when the chunk's own are done.
  bool peekPiece() {
    while (!peeked_) {
      if (block_ != nullptr && nextPiece_ < block_->pieces.size()) {
        const std::size_t i = nextPiece_++;
        const std::size_t begin = block_->pieces[i].offset;
        const std::size_t end = i + 1 < block_->pieces.size() ? block_->pieces[i + 1].offset : block_->size;
        peeked_ = Piece{std::string_view(block_->data.get() + begin, end - begin), block_->pieces[i]};
        return true;
      }
      if (!chunk_.stream || streamEnded_) {
        streamEnded_ = true;
        return false;
      }
      if (streamed_) pool_.give(*streamed_);
      streamed_ = chunk_.stream->pop();
      if (!streamed_) {
        streamEnded_ = true;
        return false;
      }
      block_ = &*streamed_;
      nextPiece_ = 0;
    }
    return true;
  }

  bool takePiece(Piece& piece) {
    if (!peekPiece()) return false;
    piece = *peeked_;
    peeked_.reset();
    return true;
  }

  // More bytes of the file being read: the next piece when it goes on with the file.
  bool continueFile(std::string_view& bytes, ByteSource::ReadCheck& check) {
    if (!peekPiece() || peeked_->info.startsFile) return false;
    bytes = peeked_->bytes;
    check = peeked_->info.check;
    peeked_.reset();
    return true;
  }

  // Known once continueFile() has returned false: the file being read ended in this
  // chunk (read to its end, so checked through), rather than going on in the next one.
  bool fileEnded() const {
    if (peeked_) return true;  // the next piece begins another file
    switch (end()) {
      case ChunkEnd::kStreamEnd: return true;
      case ChunkEnd::kNextChunk: return closingStartsFile();
      case ChunkEnd::kReadFailure: return failsOpeningFile();
    }
    return false;
  }

  bool ended() const { return streamEnded_ || (!chunk_.stream && !peeked_ && nextPiece_ == block_->pieces.size()); }
  std::exception_ptr failure() const { return chunk_.stream ? chunk_.stream->failure() : chunk_.failure; }
  bool failsOpeningFile() const {
    return chunk_.stream ? chunk_.stream->failureOpensFile() : chunk_.failureOpensFile;
  }

  const Chunk& chunk_;
  BufferPool& pool_;
  ChunkResult& result_;
  const Bytes* block_;
  std::size_t nextPiece_ = 0;
  std::optional<Bytes> streamed_;  // the block of a streamed chunk being read
  std::optional<Piece> peeked_;
  bool streamEnded_ = false;
  std::deque<std::unique_ptr<FileBytes>> files_;  // the file being read, and the one before
  std::unique_ptr<FileRangeSource> inPlace_;
};

// Runs the record loop over one chunk from the start state, as the single loop runs over
// the same lines: the chunk's first line is the first line of the loop, the closing
// record of its last day is the next chunk's first line. The daily lines go to
// `direct` when given, otherwise into the result.
ChunkResult runChunk(const DayState& start, const Chunk& chunk, const LoopOutput& how, BufferPool& pool,
                     LineSink* direct) {
  ChunkResult result;
  result.fileEnd = chunk.fd >= 0 ? chunk.fileEnd : -1;
  result.fd = chunk.fd;
  auto day = std::make_unique<DayState>(start);
  const std::size_t holdLimit = start.readingRules.holdLimit();
  ChunkSources sources(chunk, pool, result);
  // Reads no larger than the chunk: a small chunk needs no large buffer.
  const std::size_t readSize = chunk.stream || chunk.fd >= 0
                                   ? kWorkerReadSize
                                   : std::clamp<std::size_t>(chunk.bytes.size, 4096, kWorkerReadSize);
  LineReader reader(sources.first(), holdLimit, readSize);
  reader.setFollowingSources([&sources] { return sources.next(); });
  CollectingSink collected;
  CountingSink output(direct != nullptr ? *direct : collected);
  DayCollector days(result.days);
  LoopOutput chunkHow = how;
  if (how.listener != nullptr) chunkHow.listener = &days;
  chunkHow.summaryRecords = &result.summaryRecords;
  try {
    ChunkEdges edges;
    edges.continuesFile = !chunk.bytes.pieces.front().startsFile;
    std::optional<MemorySource> closing;
    std::optional<LineReader> closingReader;
    edges.closing = [&]() -> ChunkEdges::Closing {
      if (sources.end() != ChunkEnd::kNextChunk) return {};
      if (const std::optional<ByteSource::ReadCheck> check = sources.closingCheck()) {
        output.checkedSoFar();
        if (check->member != 0) output.uncheckedFromHere();
      }
      closing.emplace(sources.closingLine(), "closing");
      closingReader.emplace(*closing, holdLimit);
      return {&*closingReader, sources.closingStartsFile()};
    };
    result.stopped = runChunkLoop(*day, reader, output, chunkHow, edges);
    // Only the chunk's last file can go on in the next chunk: its lines, each ended by an
    // LF where the chunk was cut, are those the reader numbered in it.
    const std::string lastFile = std::to_string(result.pieces.size() - 1);
    if (reader.sourceName() == lastFile) result.lineFeeds.back() = reader.lineNumber();
  } catch (const RecordFault& fault) {
    result.fault = fault;
    result.faultPiece = std::stoul(reader.sourceName());
    result.faultLine = reader.lineNumber();
  } catch (...) {
    result.failure = std::current_exception();
  }
  if (chunk.fd >= 0) result.fileEnd = std::max(sources.filePosition(), chunk.fileEnd);
  result.linesRead = reader.linesRead();
  result.daysWritten = output.lines();
  result.lines = std::move(collected.text);
  result.marks = std::move(collected.marks);
  result.lastPiece = std::stoul(reader.sourceName());
  result.lastMember = reader.memberRead();
  return result;
}

// Reads the stream into chunks and cuts them at changes of station.
class StreamReader {
 public:
  StreamReader(ByteSource& first, const std::function<ByteSource*()>& following,
               const ChunkedRunOptions& options, std::size_t inPlaceChunkSize, const ReadingRules& rules,
               BufferPool& pool, const std::atomic<bool>& stopped)
      : source_(&first), following_(following), options_(options), inPlaceChunkSize_(inPlaceChunkSize),
        pool_(pool), stopped_(stopped), cutter_(rules.holdLimit(), rules.skipsSummaryRecords()) {
    current_ = newBytes();
    current_.pieces.push_back({0, 0, true, first.name(), {}});
  }

  // Asks the file being read, when it is the file at `fileIndex`, whether the bytes of
  // its compressed `member` were damaged (ByteSource::confirmIntact); called once
  // reading has stopped. A file read to its end was intact.
  bool confirmIntact(std::size_t fileIndex, int member) {
    if (source_ != nullptr && fileIndex == fileIndex_) return source_->confirmIntact(member);
    return true;
  }
  // The same without waiting (ByteSource::knownIntact), for a run stopped by a signal.
  bool knownIntact(std::size_t fileIndex, int member) const {
    return source_ == nullptr || fileIndex != fileIndex_ || source_->knownIntact(member);
  }

  // The first read, made before the output is opened: fails as the single loop's first
  // read fails.
  void readFirst() {
    while (current_.size == 0 && readMore()) {
    }
  }

  // After the first read alone: the bytes read, all from source(), the source being read
  // (null at the end of the stream), and its name.
  std::string_view bytesRead() const { return std::string_view(current_.data.get(), current_.size); }
  ByteSource* source() const { return source_; }
  const std::string& sourceName() const { return current_.pieces.back().name; }
  ByteSource::ReadCheck headCheck() const { return current_.pieces.back().check; }
  const std::function<ByteSource*()>& following() const { return following_; }

  // The rest of the stream, on the reader thread. A failure to read ends the last chunk;
  // it throws only when memory runs out for a chunk, the chunks given before it whole.
  template <class Pipeline>
  void run(Pipeline& pipeline) {
    if (options_.inPlace && source_ != nullptr && fileIndex_ == 0 && current_.pieces.size() == 1) {
      const std::optional<ByteSource::PlainFile> file = source_->plainFile();
      if (file && file->nextOffset == static_cast<long long>(current_.size)) return runInPlace(pipeline, file->fd);
    }
    try {
      while (!stopped_.load(std::memory_order_relaxed)) {
        if (current_.size >= options_.chunkSize) {
          const std::size_t cut = cutter_.find(current_.data.get(), current_.size, options_.chunkSize - 1);
          if (cut != StationCutter::kNone && cut > 0) {
            if (!endChunkAt(cut, pipeline)) return;
            continue;
          }
          if (!streamLongChunk(pipeline)) return;
        }
        if (!readMore()) {
          endStream(ChunkEnd::kStreamEnd, nullptr, pipeline);
          return;
        }
      }
    } catch (...) {
      endStream(ChunkEnd::kReadFailure, std::current_exception(), pipeline);
    }
  }

 private:
  Bytes newBytes() {
    Bytes bytes;
    bytes.data = pool_.get();
    bytes.capacity = pool_.capacity();
    return bytes;
  }

  void makeRoom(std::size_t room) {
    Bytes& bytes = current_;
    if (bytes.capacity - bytes.size >= room) return;
    const std::size_t capacity = std::max(bytes.capacity * 2, bytes.size + room);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(bigger.get(), bytes.data.get(), bytes.size);
    pool_.give(bytes);
    bytes.data = std::move(bigger);
    bytes.capacity = capacity;
  }

  // Reads the next block, going on to the next source at the end of one; false at the
  // end of the stream.
  bool readMore() {
    for (;;) {
      if (source_ == nullptr) return false;
      makeRoom(kReadSize);
      Bytes& bytes = current_;
      const std::size_t n = source_->read(bytes.data.get() + bytes.size, kReadSize);
      if (n > 0) {
        notePieceCheck(bytes.size, source_->lastReadCheck());
        bytes.size += n;
        return true;
      }
      openingFile_ = true;
      source_ = following_ ? following_() : nullptr;  // the source before may be gone
      openingFile_ = false;
      if (source_ == nullptr) return false;
      ByteSource* next = source_;
      ++fileIndex_;
      const bool beginsLine = bytes.size == 0 || bytes.data[bytes.size - 1] == '\n';
      bytes.pieces.push_back({bytes.size, fileIndex_, true, next->name(), {}});
      cutter_.startFile(bytes.size, beginsLine);
    }
  }

  // The check the read of the bytes at `offset` came with: a compressed member that
  // begins there begins a piece of its own.
  void notePieceCheck(std::size_t offset, ByteSource::ReadCheck check) {
    ChunkPiece& last = current_.pieces.back();
    if (last.offset == offset) {
      last.check = check;  // the piece's first bytes
    } else if (check.member != last.check.member || (check.member != 0 && check.earlierChecked)) {
      ChunkPiece piece{offset, last.fileIndex, false, last.name, check};
      current_.pieces.push_back(std::move(piece));
    }
  }

  // The stream is one plain regular file: the chunks are ranges of it, which the workers
  // read themselves; this thread reads only around the places it cuts. A failure to
  // read here ends the search, and the last chunk, read to the file's end, meets it.
  template <class Pipeline>
  void runInPlace(Pipeline& pipeline, int fd) {
    const std::string name = current_.pieces.front().name;
    const std::size_t holdLimit = cutter_.holdLimit();
    long long begin = 0;
    std::vector<char> window;
    auto give = [&](long long end, ChunkEnd how, std::string closing) {
      auto chunk = std::make_unique<Chunk>();
      chunk->bytes.pieces.push_back({0, 0, begin == 0, name, {}});
      chunk->fd = fd;
      chunk->fileBegin = begin;
      chunk->fileEnd = end;
      chunk->end = how;
      chunk->closingLine = std::move(closing);
      return pipeline.give(std::move(chunk));
    };
    for (;;) {
      if (stopped_.load(std::memory_order_relaxed)) return;
      // Whole lines from the chunk's nominal end on, until two of different stations.
      const long long from = begin + static_cast<long long>(inPlaceChunkSize_);
      StationCutter cutter(holdLimit, cutter_.skipsSummaryRecords());
      cutter.startFile(0, false);
      window.clear();
      long long windowAt = from;
      std::size_t cut = StationCutter::kNone;
      bool ended = false;
      while (cut == StationCutter::kNone && !ended) {
        const std::size_t had = window.size();
        window.resize(had + kReadSize);
        const ssize_t n = ::pread(fd, window.data() + had, kReadSize, static_cast<off_t>(windowAt + static_cast<long long>(had)));
        if (n < 0 && errno == EINTR) {
          window.resize(had);
          continue;
        }
        window.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        ended = n <= 0;
        cut = cutter.find(window.data(), window.size(), 0);
        if (cut == StationCutter::kNone && cutter.settled() > 0) {
          const std::size_t settled = cutter.settled();
          window.erase(window.begin(), window.begin() + static_cast<long>(settled));
          windowAt += static_cast<long long>(settled);
          cutter.drop(settled);
        }
      }
      if (cut == StationCutter::kNone) {
        give(-1, ChunkEnd::kStreamEnd, "");
        return;
      }
      const std::size_t closing = cutter.closingLength(window.data(), window.size(), cut);
      const long long end = windowAt + static_cast<long long>(cut);
      if (!give(end, ChunkEnd::kNextChunk, std::string(window.data() + cut, closing))) return;
      begin = end;
    }
  }

  // Splits off the bytes before `at`; the rest stays as the current bytes. Whatever the
  // rest needs is had before the bytes change hands, so that a want of memory leaves
  // them as they were, and the stream fails where the bytes given on end.
  Bytes splitAt(std::size_t at) {
    const std::size_t restSize = current_.size - at;
    Bytes rest = newBytes();
    if (rest.capacity < restSize + kReadSize) {
      const std::size_t capacity = std::max(rest.capacity * 2, restSize + kReadSize);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      pool_.give(rest);
      rest.data = std::move(bigger);
      rest.capacity = capacity;
    }
    // The piece that holds `at` goes on in the rest, with those after it.
    std::size_t holding = 0;
    for (std::size_t i = 0; i < current_.pieces.size(); ++i) {
      if (current_.pieces[i].offset <= at) holding = i;
    }
    for (std::size_t i = holding; i < current_.pieces.size(); ++i) {
      ChunkPiece piece = current_.pieces[i];
      if (i == holding) piece.startsFile = piece.startsFile && piece.offset == at;
      // The rest of a piece goes on with bytes given before it.
      if (i == holding && piece.offset < at) piece.check.earlierChecked = piece.check.member == 0;
      piece.offset = piece.offset > at ? piece.offset - at : 0;
      rest.pieces.push_back(std::move(piece));
    }
    std::memcpy(rest.data.get(), current_.data.get() + at, restSize);
    rest.size = restSize;
    Bytes front = std::move(current_);
    current_ = std::move(rest);
    while (front.pieces.size() > holding + 1) front.pieces.pop_back();
    if (front.pieces.back().offset == at && at > 0) front.pieces.pop_back();
    front.size = at;
    return front;
  }

  // Ends the chunk before the line at `cut`, which is its closing line.
  template <class Pipeline>
  bool endChunkAt(std::size_t cut, Pipeline& pipeline) {
    std::string closing(current_.data.get() + cut, cutter_.closingLength(current_.data.get(), current_.size, cut));
    std::unique_ptr<Chunk> chunk = stream_ ? nullptr : std::make_unique<Chunk>();
    Bytes front = splitAt(cut);
    cutter_.restartAt(cut);
    const bool startsFile = current_.pieces.front().startsFile;
    // A member or file that begins within the closing line is the chunk's to tell, before
    // the day that line ends; the next chunk, which begins with that line, does not.
    std::optional<ByteSource::ReadCheck> closingCheck;
    for (ChunkPiece& piece : current_.pieces) {
      if (piece.offset >= closing.size()) break;
      if (!piece.check.earlierChecked || (piece.offset == 0 && !piece.startsFile && piece.check.member == 0)) continue;
      closingCheck = piece.check;
      piece.check.earlierChecked = false;
    }
    if (stream_) {
      const bool pushed = stream_->push(std::move(front));
      stream_->close(ChunkEnd::kNextChunk, std::move(closing), startsFile, nullptr, false, closingCheck);
      stream_.reset();
      return pushed;
    }
    chunk->bytes = std::move(front);
    chunk->end = ChunkEnd::kNextChunk;
    chunk->closingLine = std::move(closing);
    chunk->closingStartsFile = startsFile;
    chunk->closingCheck = closingCheck;
    return pipeline.give(std::move(chunk));
  }

  // A chunk that grows well past its size without a change of station goes on as a
  // stream, its settled bytes handed on as they come.
  template <class Pipeline>
  bool streamLongChunk(Pipeline& pipeline) {
    const std::size_t settled = cutter_.settled();
    if (stream_) {
      if (settled < options_.chunkSize) return true;
      Bytes front = splitAt(settled);
      cutter_.drop(settled);
      return stream_->push(std::move(front));
    }
    if (current_.size < options_.longChunk || settled == 0) return true;
    auto chunk = std::make_unique<Chunk>();
    auto stream = std::make_shared<ChunkStream>(stopped_);
    chunk->bytes = splitAt(settled);
    cutter_.drop(settled);
    stream_ = std::move(stream);
    chunk->stream = stream_;
    return pipeline.give(std::move(chunk));
  }

  template <class Pipeline>
  void endStream(ChunkEnd end, std::exception_ptr failure, Pipeline& pipeline) {
    if (stream_) {
      stream_->push(std::move(current_));
      stream_->close(end, "", false, failure, openingFile_);
      stream_.reset();
      return;
    }
    auto chunk = std::make_unique<Chunk>();
    chunk->bytes = std::move(current_);
    chunk->end = end;
    chunk->failure = failure;
    chunk->failureOpensFile = openingFile_;
    pipeline.give(std::move(chunk));
  }

  ByteSource* source_;
  std::function<ByteSource*()> following_;
  const ChunkedRunOptions& options_;
  const std::size_t inPlaceChunkSize_;
  BufferPool& pool_;
  const std::atomic<bool>& stopped_;
  StationCutter cutter_;
  Bytes current_;
  std::size_t fileIndex_ = 0;
  std::shared_ptr<ChunkStream> stream_;  // the chunk being streamed, if one is
  bool openingFile_ = false;             // the next source is being asked for
};

// Blocks or unblocks SIGINT, SIGTERM and SIGHUP in the calling thread; returns the mask
// before.
sigset_t blockStoppingSignals(bool block) {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
  sigset_t before;
  pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &stopping, &before);
  return before;
}

// Blocks the stopping signals on the calling thread while the threads it starts take
// them; gives the calling thread its mask back when it ends, or at restore().
class StoppingSignalsBlocked {
 public:
  StoppingSignalsBlocked() : before_(blockStoppingSignals(true)) {}
  ~StoppingSignalsBlocked() { restore(); }
  StoppingSignalsBlocked(const StoppingSignalsBlocked&) = delete;
  StoppingSignalsBlocked& operator=(const StoppingSignalsBlocked&) = delete;
  void restore() {
    if (restored_) return;
    restored_ = true;
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t before_;
  bool restored_ = false;
};

// The stream from where its first read left it: the bytes read, then the rest of the
// source they came from; for the single loop, when no thread can be had to read on.
class BegunStream final : public ByteSource {
 public:
  // `headCheck`: what the read of `head` said of the check of its bytes.
  BegunStream(std::string_view head, ReadCheck headCheck, ByteSource* rest, std::string name)
      : head_(head), check_(headCheck), rest_(rest), name_(std::move(name)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    if (head_.empty()) {
      const std::size_t n = rest_ != nullptr ? rest_->read(buffer, capacity) : 0;
      check_ = rest_ != nullptr ? rest_->lastReadCheck() : ReadCheck{};
      return n;
    }
    if (givenHead_) check_ = ReadCheck{check_.member, check_.member == 0};
    givenHead_ = true;
    const std::size_t n = std::min(capacity, head_.size());
    std::memcpy(buffer, head_.data(), n);
    head_.remove_prefix(n);
    return n;
  }
  const std::string& name() const override { return name_; }
  bool confirmIntact(int member) override { return rest_ == nullptr || rest_->confirmIntact(member); }
  bool knownIntact(int member) const override { return rest_ == nullptr || rest_->knownIntact(member); }
  ReadCheck lastReadCheck() const override { return check_; }

 private:
  std::string_view head_;
  ReadCheck check_;
  bool givenHead_ = false;
  ByteSource* rest_;
  std::string name_;
};

// Keeps a thread whose work is done waiting until the run ends: the stopping signals are
// let through on that thread alone, so there must still be one for them to come to.
class Lingering {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    over_.wait(lock, [this] { return ended_; });
  }
  void end() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    over_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable over_;
  bool ended_ = false;
};

// Hands the lines of a chunk written as it is run to `output`, and tells `progress` of
// each, beside the counts of the chunks before it.
class ProgressSink final : public LineSink {
 public:
  ProgressSink(LineSink& output, const ChunkedRecordLoop::Progress& progress, const ChunkedRunCounts& before)
      : output_(output), progress_(progress), before_(before) {}
  void write(std::string_view lines) override {
    output_.write(lines);
    ChunkedRunCounts counts;
    counts.records = before_.records;
    counts.daysWritten = before_.daysWritten + ++lines_;
    progress_(-1, counts);
  }
  void flush() override { output_.flush(); }

 private:
  LineSink& output_;
  const ChunkedRecordLoop::Progress& progress_;
  const ChunkedRunCounts& before_;
  long long lines_ = 0;
};

// Hands `lines` to `output` a few KiB of whole lines at a time, as the single loop hands
// them over day by day, so that the output flushes and looks for signals as often.
void writeInSlices(LineSink& output, std::string_view lines) {
  constexpr std::size_t kSlice = std::size_t{1} << 14;
  while (!lines.empty()) {
    const std::size_t lineEnd = lines.size() <= kSlice ? std::string_view::npos : lines.find('\n', kSlice);
    const std::size_t end = lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1;
    output.write(lines.substr(0, end));
    lines.remove_prefix(end);
  }
}

// Hands `lines` from byte `from` on to `output` with the check marks among them from
// mark `firstMark` on, each told where it was made.
void writeWithMarks(LineSink& output, std::string_view lines, const std::vector<CheckMark>& marks,
                    std::size_t firstMark = 0, std::size_t from = 0) {
  for (std::size_t i = firstMark; i < marks.size(); ++i) {
    writeInSlices(output, lines.substr(from, marks[i].at - from));
    from = marks[i].at;
    tellMark(output, marks[i]);
  }
  writeInSlices(output, lines.substr(from));
}

}  // namespace

int onlineCores() {
  // The cores this process may run on, as nproc counts them: taskset, a batch scheduler
  // or a container may allow fewer than the machine has online.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  long cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  if (cores < 1) cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : static_cast<int>(std::min(cores, 1024L));
}

struct ChunkedRecordLoop::Parts {
  Parts(const DayState& startState, ByteSource& first, const std::function<ByteSource*()>& following,
        const ChunkedRunOptions& given)
      : start(startState), options(settle(given)),
        pool(2 * options.chunkSize + 2 * kReadSize, inFlight() + ChunkStream::kBlocksAhead + 2),
        reader(first, following, options, given.chunkSize > 0 ? given.chunkSize : kInPlaceChunkSize,
               start.readingRules, pool, stopped) {}

  static ChunkedRunOptions settle(ChunkedRunOptions options) {
    options.jobs = std::max(options.jobs, 1);
    options.chunkSize = options.chunkSize > 0 ? options.chunkSize : kChunkSize;
    if (options.longChunk == 0) options.longChunk = std::max(kLongChunk, 4 * options.chunkSize);
    return options;
  }
  std::size_t inFlight() const { return static_cast<std::size_t>(options.jobs) + 2; }

  const DayState& start;
  const ChunkedRunOptions options;
  BufferPool pool;
  std::atomic<bool> stopped{false};
  StreamReader reader;
};

ChunkedRecordLoop::ChunkedRecordLoop(const DayState& start, ByteSource& first,
                                     const std::function<ByteSource*()>& following,
                                     const ChunkedRunOptions& options)
    : parts_(std::make_unique<Parts>(start, first, following, options)) {
  parts_->reader.readFirst();
}

ChunkedRecordLoop::~ChunkedRecordLoop() = default;

ChunkedRunCounts ChunkedRecordLoop::runAsOneLoop(LineSink& output, const LoopOutput& how) {
  const StreamReader& reader = parts_->reader;
  BegunStream stream(reader.bytesRead(), reader.headCheck(), reader.source(), reader.sourceName());
  LineReader lines(stream, parts_->start.readingRules.holdLimit());
  lines.setFollowingSources(reader.following());
  auto day = std::make_unique<DayState>(parts_->start);
  CountingSink counted(output);
  runRecordLoop(*day, lines, counted, how);
  output.flush();
  ChunkedRunCounts counts;
  counts.records = lines.linesRead();
  counts.daysWritten = counted.lines();
  return counts;
}

ChunkedRunCounts ChunkedRecordLoop::run(LineSink& output, const LoopOutput& how, const Progress& progress) {
  const DayState& start = parts_->start;
  const int jobs = parts_->options.jobs;
  const std::size_t inFlight = parts_->inFlight();
  BufferPool& pool = parts_->pool;
  StreamReader& reader = parts_->reader;
  std::atomic<bool>& stopped = parts_->stopped;

  // Stopping signals go to the reader thread only, which waits for input: so it sees one
  // before it takes an end of input that came with it, as the single loop does. The
  // calling thread takes them again when the run ends.
  StoppingSignalsBlocked signalsBlocked;
  using Pipeline = OrderedPipeline<std::unique_ptr<Chunk>, ChunkResult>;
  // The workers start once the reader thread has: it is the one thread the run needs.
  // Without workers the chunks are summarized on this thread as they are taken.
  Pipeline pipeline(0, inFlight, [&start, &how, &pool](std::unique_ptr<Chunk>& chunk) {
    if (chunk->stream) {
      ChunkResult result;
      result.streamed = std::move(chunk);
      return result;
    }
    ChunkResult result = runChunk(start, *chunk, how, pool, nullptr);
    pool.give(chunk->bytes);
    return result;
  });
  Lingering lingering;
  std::thread readerThread;
  const bool readerStarted = startThread(readerThread, [&] {
    blockStoppingSignals(false);
    try {
      reader.run(pipeline);
      pipeline.close();
    } catch (...) {
      // What stopped the reader itself (memory ran out) ends the run after the chunks it gave.
      pipeline.close(std::current_exception());
    }
    lingering.wait();
  });
  if (!readerStarted) {
    // No thread to read on: the single loop on this thread, from where the first read
    // left the stream.
    signalsBlocked.restore();
    return runAsOneLoop(output, how);
  }
  pipeline.startThreads(jobs);
  bool reading = true;
  auto stopReading = [&] {
    if (!reading) return;
    reading = false;
    stopped.store(true, std::memory_order_relaxed);
    pipeline.cancel();
    lingering.end();
    readerThread.join();
  };
  struct Ending {
    std::function<void()> stop;
    ~Ending() { stop(); }
  } ending{stopReading};

  // A file cut in place is read at offsets, which leave its descriptor where the first
  // read left it: it is set where reading the chunks taken got to, so that another
  // reader of the same descriptor (standard input) goes on where the single loop would.
  struct FileOffset {
    int fd = -1;
    long long at = 0;
    ~FileOffset() {
      if (fd >= 0) ::lseek(fd, static_cast<off_t>(at), SEEK_SET);
    }
  } fileOffset;

  ChunkedRunCounts counts;
  // Lines of each file in the chunks taken so far: a chunk's lines are numbered from its
  // own first line, and a file that began in an earlier chunk goes on counting.
  std::vector<long long> fileLines;
  std::vector<long long> before;  // per piece of a chunk: lines of its file before it
  while (std::optional<ChunkResult> result = pipeline.take()) {
    if (result->streamed) {
      // Every earlier chunk is written: this one writes as it goes, and tells the
      // progress line of its days as they are written.
      std::unique_ptr<Chunk> chunk = std::move(result->streamed);
      ProgressSink told(output, progress, counts);
      *result = runChunk(start, *chunk, how, pool, progress ? &told : &output);
    }
    writeWithMarks(output, result->lines, result->marks);
    counts.records += result->linesRead;
    counts.daysWritten += result->daysWritten;
    if (how.summaryRecords != nullptr) *how.summaryRecords += result->summaryRecords;
    if (result->fileEnd >= 0) {
      counts.bytesInPlace = result->fileEnd;
      fileOffset.fd = result->fd;
      fileOffset.at = result->fileEnd;
    }
    if (progress) progress(result->fileEnd, counts);
    before.assign(result->pieces.size(), 0);
    for (std::size_t i = 0; i < result->pieces.size(); ++i) {
      const ChunkPiece& piece = result->pieces[i];
      if (piece.fileIndex >= fileLines.size()) fileLines.resize(piece.fileIndex + 1, 0);
      long long& lines = fileLines[piece.fileIndex];
      if (piece.startsFile) lines = 0;
      before[i] = lines;
      lines += result->lineFeeds[i];
    }
    if (how.listener != nullptr) {
      for (EndedDay& day : result->days) {
        day.facts.file = result->pieces[day.piece].name;
        day.facts.line += before[day.piece];
        how.listener->dayEnded(day.facts);
      }
    }
    if (result->fault) {
      const ChunkPiece& piece = result->pieces[result->faultPiece];
      const std::string message =
          describeFault(piece.name, before[result->faultPiece] + result->faultLine, *result->fault);
      output.flush();  // the days finished before the bad record stay, as whole lines
      stopReading();
      // Damaged compressed data is the cause to report.
      if (reader.confirmIntact(piece.fileIndex, result->lastMember)) output.checkedSoFar();
      failRun(message);
    }
    if (result->failure) {
      try {
        std::rethrow_exception(result->failure);
      } catch (const RunFailure&) {
        output.flush();  // the same when the input cannot be read any further
        stopReading();
        if (reader.confirmIntact(result->pieces.back().fileIndex, result->lastMember)) output.checkedSoFar();
        throw;
      } catch (const Interrupted&) {
        // Stopped by a signal: the days of a member known to have checked out stay.
        stopReading();
        if (reader.knownIntact(result->pieces.back().fileIndex, result->lastMember)) output.checkedSoFar();
        throw;
      }
    }
    if (result->stopped) {
      // The rest of the stop record's member is unread: its days stand once it checks out.
      stopReading();
      if (reader.confirmIntact(result->pieces[result->lastPiece].fileIndex, result->lastMember)) {
        output.checkedSoFar();
      }
      break;
    }
  }
  output.flush();
  return counts;
}

}  // namespace tervale

namespace tervale {

namespace {

constexpr int kMostFilesSideBySide = 8;

// Counts the bytes a file gives.
class CountedSource final : public ByteSource {
 public:
  explicit CountedSource(ByteSource& inner) : inner_(inner) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    const std::size_t n = inner_.read(buffer, capacity);
    bytes += static_cast<long long>(n);
    return n;
  }
  const std::string& name() const override { return inner_.name(); }
  bool confirmIntact(int member) override { return inner_.confirmIntact(member); }
  ReadCheck lastReadCheck() const override { return inner_.lastReadCheck(); }
  bool knownIntact(int member) const override { return inner_.knownIntact(member); }
  long long bytes = 0;

 private:
  ByteSource& inner_;
};

// Keeps the facts of the days a file ends, with their file names, for the listener of
// the run, which hears them in file order.
class FactsOfFile final : public DayListener {
 public:
  void dayEnded(const DayFacts& facts) override {
    if (kept.empty()) file.assign(facts.file);  // every day of the file names it
    kept.push_back(facts);
    kept.back().file = {};
  }
  std::string file;
  std::vector<DayFacts> kept;
};

// What one worker made of one whole file.
struct FileResult {
  std::string lines;
  std::vector<CheckMark> marks;  // where the lines stand with the check, among them
  std::vector<DayFacts> days;
  std::string daysFile;  // the file the days stand in
  std::exception_ptr failure;
  bool stopped = false;
  std::optional<std::string> firstLine;  // the file's first record line, when it has one
  std::unique_ptr<DayState> state;       // the state its last day was left open in
  OpenDay open;
  long long linesRead = 0;
  long long summaryRecords = 0;  // summary records its loop stepped over
  long long daysWritten = 0;
  long long bytes = 0;
  bool deferred = false;  // not opened for want of a descriptor: the writing thread reads it
  // Where the file's first change of station came: the daily lines, days and days
  // written before it. From there on the file's days do not depend on the state it began
  // with.
  struct Head {
    std::size_t lineBytes = 0;
    std::size_t days = 0;
    long long daysWritten = 0;
    std::size_t marks = 0;
  };
  std::optional<Head> head;
};

// The single loop's reaction to a failure met in `input`: a bad record is named by its
// file and line, after the file is asked whether its bytes were damaged; `output` is
// told when they were not.
std::exception_ptr failureOf(LineReader* input, LineSink& output) {
  try {
    throw;
  } catch (const RecordFault& fault) {
    const std::string message = input ? describeFault(input->sourceName(), input->lineNumber(), fault) : fault.what;
    try {
      if (input != nullptr) confirmStoppedInput(*input, output);
      failRun(message);
    } catch (...) {
      return std::current_exception();
    }
  } catch (const RunFailure&) {
    const std::exception_ptr failure = std::current_exception();
    try {
      if (input != nullptr) confirmStoppedInput(*input, output);
    } catch (...) {
      return std::current_exception();
    }
    return failure;
  } catch (const Interrupted&) {
    // Stopped by a signal: the days of a member known to have checked out stay.
    if (input != nullptr && input->sourceKnownIntact()) output.checkedSoFar();
    return std::current_exception();
  } catch (...) {
    return std::current_exception();
  }
}

// The station of a file's first record differs from that of the day left open.
// None when the line's station cannot be told from its text alone (a line that the
// record loop may still read, as one of 105 characters whose last is a CR ending its file).
std::optional<bool> belongsToAnotherStation(const std::string& line, const DayState& open) {
  const std::optional<StationIdentity> station = lineStation(line);
  if (!station) return std::nullopt;
  return station->number != open.dayStation ||
         (station->number == kUnnumberedStation && station->wban != open.dayWban);
}

}  // namespace

struct FilesSideBySide::Parts {
  const DayState& start;
  std::size_t files;
  Opener open;
  int jobs;
  bool keepGoing;
  std::size_t holdLimit;
  std::unique_ptr<CountedSource> firstCounted;
  std::unique_ptr<LineReader> firstReader;  // primed
  DescriptorBudget descriptors;             // the files the workers hold open

  // Summarizes file `index` whole, from the start state, its last day left open. A
  // worker opens the file only while descriptors remain, else leaves it `deferred`; the
  // writing thread opens it when the stream reaches it (`due`), as the single loop would.
  FileResult summarize(std::size_t index, const LoopOutput& how, bool due = false) {
    FileResult result;
    result.state = std::make_unique<DayState>(start);
    struct Held {  // a descriptor the budget lent, given back once the file is closed
      DescriptorBudget* budget = nullptr;
      ~Held() {
        if (budget != nullptr) budget->release();
      }
    } held;
    std::unique_ptr<ByteSource> owned;
    std::unique_ptr<CountedSource> counted;
    std::unique_ptr<LineReader> reader;
    try {
      if (index == 0 && firstReader) {
        reader = std::move(firstReader);
        counted = std::move(firstCounted);
      } else {
        if (due) {
          owned = descriptors.openDue([&] { return open(index); });
        } else {
          if (!descriptors.tryHold()) {
            result.deferred = true;
            return result;
          }
          held.budget = &descriptors;
          try {
            owned = open(index);
          } catch (const NoDescriptorLeft&) {
            held.budget = nullptr;
            descriptors.release();
            descriptors.shortage();
            result.deferred = true;
            return result;
          }
        }
        counted = std::make_unique<CountedSource>(*owned);
        reader = std::make_unique<LineReader>(*counted, holdLimit, kWorkerReadSize);
      }
      CollectingSink sink;
      CountingSink output(sink);
      FactsOfFile facts;
      LoopOutput fileHow = how;
      if (how.listener != nullptr) fileHow.listener = &facts;
      fileHow.summaryRecords = &result.summaryRecords;
      std::string firstLine;
      sink.firstRecord = &firstLine;
      struct Keep {  // what the file made of itself, also when it fails part way
        FileResult& result;
        CollectingSink& sink;
        CountingSink& output;
        FactsOfFile& facts;
        std::string& firstLine;
        LineReader*& reader;
        ~Keep() {
          result.lines = std::move(sink.text);
          result.marks = std::move(sink.marks);
          result.daysWritten = output.lines();
          result.days = std::move(facts.kept);
          result.daysFile = std::move(facts.file);
          if (!firstLine.empty()) result.firstLine = std::move(firstLine);  // a copy could fail for want of memory
          if (reader != nullptr) result.linesRead = reader->linesRead();
        }
      };
      LineReader* readerSeen = reader.get();
      Keep keep{result, sink, output, facts, firstLine, readerSeen};
      try {
        const std::function<void()> atChange = [&] {
          result.head = FileResult::Head{sink.text.size(), facts.kept.size(), output.lines(), sink.marks.size()};
        };
        result.stopped =
            runInputLeavingDayOpen(*result.state, result.open, *reader, output, fileHow, &firstLine, atChange);
        if (result.stopped) confirmStoppedInput(*reader, output);
      } catch (...) {
        result.failure = failureOf(reader.get(), output);
      }
    } catch (...) {
      result.failure = std::current_exception();  // the file could not be opened
    }
    if (counted) result.bytes = counted->bytes;
    return result;
  }
};

FilesSideBySide::FilesSideBySide(const DayState& start, ByteSource* first, std::size_t files, Opener open, int jobs,
                                 bool keepGoing)
    : parts_(new Parts{start, files, std::move(open), std::max(jobs, 1), keepGoing, start.readingRules.holdLimit(),
                       nullptr, nullptr, {}}) {
  if (first == nullptr) return;
  parts_->firstCounted = std::make_unique<CountedSource>(*first);
  parts_->firstReader = std::make_unique<LineReader>(*parts_->firstCounted, parts_->holdLimit, kWorkerReadSize);
  parts_->firstReader->prime();
}

FilesSideBySide::~FilesSideBySide() = default;

ChunkedRunCounts FilesSideBySide::run(LineSink& output, const LoopOutput& how,
                                      const ChunkedRecordLoop::Progress& progress) {
  Parts& parts = *parts_;
  StoppingSignalsBlocked signalsBlocked;
  using Pipeline = OrderedPipeline<std::size_t, FileResult>;
  // As many files open as there are workers, each holding its inflated blocks and its
  // daily lines until it is written; a few are enough to keep the cores busy. The
  // workers start once the giving thread has; without workers, the files are summarized
  // on this thread as they are taken.
  const int workers = std::min(parts.jobs, kMostFilesSideBySide);
  Pipeline pipeline(0, static_cast<std::size_t>(workers),
                    [&parts, &how](std::size_t& index) { return parts.summarize(index, how); });
  Lingering lingering;
  std::thread giver;
  const bool giving = startThread(giver, [&] {
    blockStoppingSignals(false);
    for (std::size_t index = 0; index < parts.files; ++index) {
      if (!pipeline.give(index)) break;
    }
    pipeline.close();
    lingering.wait();
  });
  if (giving) {
    pipeline.startThreads(workers);
  } else {
    signalsBlocked.restore();  // no other thread: this one takes the stopping signals
  }
  struct Ending {
    Pipeline& pipeline;
    Lingering& lingering;
    std::thread& thread;
    ~Ending() {
      pipeline.cancel();
      lingering.end();
      if (thread.joinable()) thread.join();
    }
  } ending{pipeline, lingering, giver};
  // Without the giving thread this one gives each file just before it takes it.
  std::size_t given = 0;
  auto takeNext = [&]() -> std::optional<FileResult> {
    if (!giving) {
      if (given < parts.files) {
        pipeline.give(given++);
      } else {
        pipeline.close();
      }
    }
    return pipeline.take();
  };

  ChunkedRunCounts counts;
  counts.bytesInPlace = 0;
  auto state = std::make_unique<DayState>(parts.start);
  OpenDay open;
  std::size_t index = 0;
  bool stopped = false;
  while (std::optional<FileResult> result = takeNext()) {
    const std::size_t file = index++;
    if (result->deferred) *result = parts.summarize(file, how, true);
    counts.bytesInPlace += result->bytes;
    if (parts.keepGoing && result->failure) {
      // Left out: nothing of it is written or told, and the next file meets the state
      // and the open day that the file before it left.
      try {
        std::rethrow_exception(result->failure);
      } catch (const MachineLimit&) {
        output.flush();  // not a fault of the file: the run ends as it would
        throw;
      } catch (const RunFailure& failure) {
        counts.inputsLeftOut.emplace_back(failure.what());
      }
      if (progress) progress(counts.bytesInPlace, counts);
      continue;
    }
    bool again = false;  // the file is summarized once more, going on from the open day
    std::size_t linesFrom = 0;  // the file's own lines from this byte on are written
    bool whole = false;  // all of it: its first record may open another station all the same
    std::size_t firstMark = 0;  // the file's own check marks from this one on are told
    if (result->firstLine && open.records > 0) {
      const std::optional<bool> another = belongsToAnotherStation(*result->firstLine, *state);
      whole = !another;
      if (another.value_or(false)) {
        // The marks told before the file's first record was read come before the day
        // that record ends.
        while (firstMark < result->marks.size() && result->marks[firstMark].beforeFirstRecord) {
          tellMark(output, result->marks[firstMark++]);
        }
        try {
          closeOpenDay(*state, open, *result->firstLine, output, how);
        } catch (const RecordFault&) {
          // The file's first record is bad: the file's own run reports it.
        }
      } else {
        again = true;
      }
    }
    if (again) {
      // The station runs on from the file before: its days up to the file's first change
      // of station are summarized again, going on from the open day; the rest are those
      // the file's own run made.
      std::unique_ptr<ByteSource> source = parts.descriptors.openDue([&] { return parts.open(file); });
      CountedSource counted(*source);
      LineReader reader(counted, parts.holdLimit);
      CountingSink written(output);
      LoopOutput againHow = how;
      long long summaryRecords = 0;
      againHow.summaryRecords = &summaryRecords;
      // What this run read counts for the file when it reads the file to its end or the
      // stream ends in it; otherwise the file's own run counts the file.
      auto countRead = [&] {
        counts.records += reader.linesRead();
        if (how.summaryRecords != nullptr) *how.summaryRecords += summaryRecords;
      };
      std::exception_ptr failure;
      InputEnd end = InputEnd::kEndOfInput;
      try {
        if (whole) {
          end = runInputLeavingDayOpen(*state, open, reader, written, againHow) ? InputEnd::kStopRecord
                                                                               : InputEnd::kEndOfInput;
        } else {
          end = runInputToStationChange(*state, open, reader, written, againHow);
        }
        if (end == InputEnd::kStopRecord) confirmStoppedInput(reader, written);
      } catch (...) {
        failure = failureOf(&reader, written);
      }
      counts.daysWritten += written.lines();
      if (failure) {
        countRead();
        output.flush();
        std::rethrow_exception(failure);
      }
      if (end == InputEnd::kStopRecord) {
        countRead();
        stopped = true;
        break;
      }
      if (end == InputEnd::kEndOfInput || !result->head) {
        countRead();
        continue;  // the whole file went on from the open day, whose state goes on
      }
      const FileResult::Head head = *result->head;
      result->days.erase(result->days.begin(), result->days.begin() + static_cast<long>(head.days));
      result->daysWritten -= head.daysWritten;
      firstMark = head.marks;
      linesFrom = head.lineBytes;
    }
    writeWithMarks(output, result->lines, result->marks, firstMark, linesFrom);
    counts.records += result->linesRead;
    counts.daysWritten += result->daysWritten;
    // Which lines are summary records does not hang on the day the file began with: the
    // file's own run counted those of the stream.
    if (how.summaryRecords != nullptr) *how.summaryRecords += result->summaryRecords;
    if (how.listener != nullptr) {
      for (DayFacts& day : result->days) {
        day.file = result->daysFile;
        how.listener->dayEnded(day);
      }
    }
    if (result->failure) {
      try {
        std::rethrow_exception(result->failure);
      } catch (const RunFailure&) {
        output.flush();  // the days finished before the failure stay, as whole lines
        throw;
      }
    }
    if (result->stopped) {
      stopped = true;
      break;
    }
    if (result->firstLine) {
      state = std::move(result->state);
      open = result->open;
    }
    if (progress) progress(counts.bytesInPlace, counts);
  }
  if (!stopped) endOpenDay(*state, open, output, how);
  output.flush();
  return counts;
}

}  // namespace tervale
