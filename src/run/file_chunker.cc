#include "run/file_chunker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "decode/record_layout.h"
#include "io/input_file.h"
#include "io/thread_start.h"

namespace tervale {

namespace {

constexpr std::size_t kReadSize = std::size_t{1} << 18;
constexpr std::size_t kScanSize = std::size_t{1} << 16;

// The capacity of a buffer for at least `bytes` of a chunk of `usual` bytes: doubling
// from a read up to the usual chunk and a read after it, then doubling again, so that a
// small file holds little and buffers of a few sizes serve every chunk.
std::size_t bufferFor(std::size_t bytes, std::size_t usual) {
  const std::size_t full = usual + kReadSize;
  std::size_t capacity = kReadSize;
  while (capacity < bytes && capacity < full) capacity *= 2;
  if (capacity > full) capacity = full;
  while (capacity < bytes) capacity *= 2;
  return capacity;
}

// Reads `capacity` bytes of `fd` at `offset`, or fewer at its end; -1 when it cannot.
long long readAt(int fd, char* buffer, std::size_t capacity, long long offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

FileChunker::FileChunker(std::shared_ptr<StreamFile> file, const ChunkSizes& sizes, const ReadingRules& rules,
                         ChunksInFlight* inFlight)
    : file_(std::move(file)),
      sizes_(sizes),
      holdLimit_(holdLimit(rules)),
      cutter_(rules.skipsSummaryRecords()),
      inFlight_(inFlight) {
  sizes_.inMemory = std::max<std::size_t>(sizes_.inMemory, 1);
  sizes_.inPlace = std::max<std::size_t>(sizes_.inPlace, 1);
  // Past the long-chunk size there is room for a line head and a line start after it.
  const std::size_t size = file_->fd >= 0 ? sizes_.inPlace : sizes_.inMemory;
  if (sizes_.longChunk == 0) sizes_.longChunk = 4 * size;
  sizes_.longChunk = std::max({sizes_.longChunk, size + 1, 2 * (holdLimit_ + 2)});
}

void FileChunker::prime() {
  if (file_->fd >= 0) return;
  readMore();
  if (failure_) std::rethrow_exception(failure_);
}

void FileChunker::start() {
  // Without a thread, the reader makes them as it takes them, on its own thread.
  inline_ = !startThread(thread_, [this] { run(); });
}

FileChunker::~FileChunker() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void FileChunker::stop() {
  stopping_.store(true, std::memory_order_relaxed);
  chunks_.cancel();
  if (file_->input) file_->input->stopReading();
  if (inFlight_ != nullptr) inFlight_->wake();  // a wait for memory sees the stop
}

void FileChunker::reach() {
  if (!reached_.exchange(true) && inFlight_ != nullptr) inFlight_->fileReached();
}

std::optional<Chunk> FileChunker::next() {
  if (inline_) return make();
  return chunks_.take();
}

void FileChunker::run() {
  for (;;) {
    std::optional<Chunk> chunk = make();
    if (!chunk) break;
    const bool last = chunk->lastOfFile;
    if (!chunks_.give(std::move(*chunk)) || last) break;
  }
  chunks_.close();
}

std::optional<Chunk> FileChunker::make() {
  if (ended_) return std::nullopt;
  try {
    // Each step has the memory it needs before it changes anything: where it runs out,
    // the chunk is made again once memory has come back.
    return retryingForMemory(inFlight_, &reached_, stopping_,
                             [this] { return file_->fd >= 0 ? makeInPlace() : makeInMemory(); });
  } catch (...) {
    // No memory for the bytes: the file is read no further, as where reading fails.
    Chunk chunk;
    chunk.file = file_;
    chunk.piece = piece_++;
    chunk.lastOfFile = true;
    chunk.failure = std::current_exception();
    ended_ = true;
    return chunk;
  }
}

std::optional<Chunk> FileChunker::makeInPlace() {
  std::vector<char> block(kScanSize);
  Chunk chunk;
  chunk.file = file_;
  chunk.piece = piece_++;
  chunk.inPlace = true;
  chunk.begin = at_;
  const int fd = file_->fd;
  const long long base = file_->base;
  // The first line start at or after the chunk size.
  long long at = at_ + static_cast<long long>(sizes_.inPlace) - 1;
  long long lineStart = -1;
  for (;;) {
    const long long n = readAt(fd, block.data(), block.size(), base + at);
    if (n <= 0) break;
    const char* lf = static_cast<const char*>(std::memchr(block.data(), '\n', static_cast<std::size_t>(n)));
    if (lf != nullptr) {
      lineStart = at + (lf - block.data()) + 1;
      break;
    }
    at += n;
  }
  // Then the first line there whose station-day differs from the line before it; past
  // the long-chunk size without one, the line start found first.
  long long cut = -1;
  if (lineStart >= 0) {
    cutter_.startAt(lineStart);
    const long long longest = static_cast<long long>(sizes_.longChunk - sizes_.inPlace);
    for (at = lineStart;;) {
      const long long n = readAt(fd, block.data(), block.size(), base + at);
      if (n <= 0) break;  // the file ends with this chunk
      cut = cutter_.take(block.data(), static_cast<std::size_t>(n), at);
      if (cut != DayCutter::kNone) break;
      at += n;
      if (at - lineStart > longest) {
        cut = lineStart;
        break;
      }
    }
  }
  if (cut < 0) {
    chunk.end = -1;  // to the file's end, however far it has grown by then
    chunk.lastOfFile = true;
    ended_ = true;
    struct stat info {};
    chunk.storedBytes = ::fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) - base : at;
  } else {
    chunk.end = cut;
    chunk.storedBytes = cut;
    at_ = cut;
  }
  return chunk;
}

bool FileChunker::readMore() {
  if (buffer_.capacity() - size_ < kReadSize) {
    // Buffers grow by doubling from a block, so that a small file holds little.
    ChunkBuffer bigger(bufferFor(size_ + kReadSize, sizes_.inMemory));
    if (size_ > 0) std::memcpy(bigger.data(), buffer_.data(), size_);
    buffer_ = std::move(bigger);
  }
  checks_.reserve(checks_.size() + 1);  // before the bytes are taken
  std::size_t n = 0;
  try {
    n = file_->input->read(buffer_.data() + size_, kReadSize);
  } catch (...) {
    failure_ = std::current_exception();
  }
  const ByteSource::ReadCheck check = file_->input->lastReadCheck();
  if (auto* input = dynamic_cast<InputFile*>(file_->input.get())) storedBytes_ = input->bytesTaken();
  if (n == 0) {
    atFileEnd_ = true;
    endChecked_ = check.earlierChecked;
    // Read to its end: the descriptor is no longer counted as one held ahead. It is
    // closed once the next file is open, as the single loop closes it (run/chunk_reader.h).
    if (!failure_) file_->releaseDescriptor();
    return false;
  }
  char* bytes = buffer_.data() + size_;
  if (droppingLine_) {
    // The rest of a line longer than any record, whose head went before: nothing of it
    // is read, up to its LF and with it.
    char* lf = static_cast<char*>(std::memchr(bytes, '\n', n));
    if (lf == nullptr) return true;
    n -= static_cast<std::size_t>(lf + 1 - bytes);
    std::memmove(bytes, lf + 1, n);
    droppingLine_ = false;
  }
  const std::size_t before = size_;
  if (check.member != 0 || !checks_.empty()) checks_.push_back({before, check});
  size_ += n;
  if (cutting_) pendingCut_ = cutter_.take(buffer_.data() + before, n, static_cast<long long>(before));
  return true;
}

Chunk FileChunker::cutAt(std::size_t at) {
  // The memory first, so that nothing has changed should there be none.
  std::vector<CheckAt> kept;
  kept.reserve(checks_.size());
  const std::size_t rest = size_ - at;
  ChunkBuffer next(bufferFor(rest + kReadSize, sizes_.inMemory));
  Chunk chunk;
  chunk.file = file_;
  chunk.piece = piece_++;
  chunk.size = at;
  // The bytes after the cut go into a buffer of their own, the rest leaves with the chunk.
  if (rest > 0) std::memcpy(next.data(), buffer_.data() + at, rest);
  chunk.bytes = std::move(buffer_);
  buffer_ = std::move(next);
  size_ = rest;
  // The marks of the reads: those from the cut on go with the rest, the one the cut
  // falls in with both.
  for (std::size_t i = 0; i < checks_.size(); ++i) {
    const bool holdsCut = checks_[i].offset <= at && (i + 1 == checks_.size() || checks_[i + 1].offset > at);
    if (holdsCut && checks_[i].offset < at) kept.push_back({0, checks_[i].check});
    if (checks_[i].offset >= at) kept.push_back({checks_[i].offset - at, checks_[i].check});
  }
  while (!checks_.empty() && checks_.back().offset >= at && at > 0) checks_.pop_back();
  chunk.checks = std::move(checks_);
  checks_ = std::move(kept);
  cutting_ = false;
  pendingCut_ = DayCutter::kNone;
  lineStartFrom_ = 0;
  chunk.storedBytes = storedBytes_;
  return chunk;
}

std::optional<Chunk> FileChunker::makeInMemory() {
  for (;;) {
    if (stopping_.load(std::memory_order_relaxed)) return std::nullopt;
    if (pendingCut_ != DayCutter::kNone) return cutAt(static_cast<std::size_t>(pendingCut_));
    if (size_ >= sizes_.inMemory && !cutting_) {
      // Look for the first line start at or after the chunk size, then for a cut from it.
      const std::size_t from = std::max(lineStartFrom_, sizes_.inMemory - 1);
      const char* lf = static_cast<const char*>(std::memchr(buffer_.data() + from, '\n', size_ - from));
      if (lf != nullptr) {
        const std::size_t start = static_cast<std::size_t>(lf - buffer_.data()) + 1;
        cutting_ = true;
        cutter_.startAt(static_cast<long long>(start));
        pendingCut_ = cutter_.take(buffer_.data() + start, size_ - start, static_cast<long long>(start));
        if (pendingCut_ != DayCutter::kNone) continue;
      } else {
        lineStartFrom_ = size_;
      }
    }
    if (size_ >= sizes_.longChunk) {
      // No other station-day for long: the chunk ends at a line start all the same.
      if (cutting_) return cutAt(static_cast<std::size_t>(cutter_.firstLineStart()));
      const char* lf = static_cast<const char*>(::memrchr(buffer_.data(), '\n', size_));
      if (lf != nullptr) return cutAt(static_cast<std::size_t>(lf - buffer_.data()) + 1);
      // One line longer than the long-chunk size, from the buffer's start: its head is
      // all a reader keeps of it, and goes as a chunk of its own, as the line reader
      // hands out the head of such a line as soon as it has it; the rest of the line,
      // up to its LF, is dropped.
      size_ = holdLimit_ + 2;
      droppingLine_ = true;
      return cutAt(size_);
    }
    if (atFileEnd_) {
      Chunk chunk = cutAt(size_);
      chunk.lastOfFile = true;
      chunk.endChecked = endChecked_;
      chunk.failure = failure_;
      ended_ = true;
      return chunk;
    }
    readMore();
  }
}

}  // namespace tervale
