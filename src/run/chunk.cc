#include "run/chunk.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "io/interruption.h"
#include "io/run_failure.h"
#include "run/thread_annotations.h"

namespace tervale {

namespace {

// Buffers of chunks done with, for the next ones. Never destroyed: chunks may outlive
// the statics.
class BufferShelf {
 public:
  static BufferShelf& instance() {
    static BufferShelf* const shelf = new BufferShelf;
    return *shelf;
  }
  std::unique_ptr<char[]> take(std::size_t capacity) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (std::size_t i = 0; i < kept_.size(); ++i) {
      if (kept_[i].capacity != capacity) continue;
      std::unique_ptr<char[]> data = std::move(kept_[i].data);
      kept_.erase(kept_.begin() + static_cast<long>(i));
      bytes_ -= capacity;
      return data;
    }
    return nullptr;
  }
  void keep(std::unique_ptr<char[]> data, std::size_t capacity) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (kept_.size() < kMostKept && bytes_ + capacity <= kMostBytes) {
      kept_.push_back({std::move(data), capacity});
      bytes_ += capacity;
    }
  }

 private:
  static constexpr std::size_t kMostKept = 8;
  static constexpr std::size_t kMostBytes = std::size_t{12} << 20;
  struct Kept {
    std::unique_ptr<char[]> data;
    std::size_t capacity;
  };
  Mutex mutex_;
  std::vector<Kept> kept_ GUARDED_BY(mutex_);
  std::size_t bytes_ GUARDED_BY(mutex_) = 0;
};

// The bytes of a chunk, then the failure that ended its file's reading when there was one.
class ChunkSource final : public ByteSource {
 public:
  explicit ChunkSource(const Chunk& chunk) : chunk_(chunk), at_(chunk.inPlace ? chunk.begin : 0) {}

  std::size_t read(char* buffer, std::size_t capacity) override {
    // A window to the file's end (end -1) is read until the file ends.
    const long long end = chunk_.inPlace ? chunk_.end : static_cast<long long>(chunk_.size);
    const std::size_t n = end < 0 ? capacity
                                  : static_cast<std::size_t>(std::min<long long>(static_cast<long long>(capacity), end - at_));
    if (n == 0) {
      if (chunk_.failure) std::rethrow_exception(chunk_.failure);
      return 0;
    }
    if (!chunk_.inPlace) {
      std::memcpy(buffer, chunk_.bytes.data() + at_, n);
      at_ += static_cast<long long>(n);
      return n;
    }
    throwIfInterrupted();
    for (;;) {
      const ssize_t got = ::pread(chunk_.file->fd, buffer, n, static_cast<off_t>(chunk_.file->base + at_));
      if (got > 0) {
        at_ += got;
        return static_cast<std::size_t>(got);
      }
      if (got == 0 && end < 0) return 0;
      if (got == 0) failRun(name() + ": cannot read input file: it was cut short while being read");
      if (errno != EINTR) failRun(name() + ": cannot read input file: " + std::strerror(errno));
    }
  }
  const std::string& name() const override { return chunk_.file->name; }

 private:
  const Chunk& chunk_;
  long long at_;
};

}  // namespace

ChunkBuffer::ChunkBuffer(std::size_t capacity) : data_(BufferShelf::instance().take(capacity)), capacity_(capacity) {
  if (!data_) data_ = std::make_unique_for_overwrite<char[]>(capacity);
}

ChunkBuffer::~ChunkBuffer() {
  if (data_) BufferShelf::instance().keep(std::move(data_), capacity_);
}

ChunkBuffer::ChunkBuffer(ChunkBuffer&& other) noexcept
    : data_(std::move(other.data_)), capacity_(std::exchange(other.capacity_, 0)) {}

ChunkBuffer& ChunkBuffer::operator=(ChunkBuffer&& other) noexcept {
  if (this != &other) {
    if (data_) BufferShelf::instance().keep(std::move(data_), capacity_);
    data_ = std::move(other.data_);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

std::unique_ptr<ByteSource> Chunk::source() const { return std::make_unique<ChunkSource>(*this); }

}  // namespace tervale
