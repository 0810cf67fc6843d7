#include "run/chunk.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "io/input_file.h"
#include "io/interruption.h"
#include "io/run_failure.h"
#include "run/thread_annotations.h"

namespace tervale {

namespace {

constexpr std::size_t kPage = 4096;
std::size_t wholePages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

// Buffers of chunks done with, for the next ones. Never destroyed: chunks may outlive
// the statics.
class BufferShelf {
 public:
  static BufferShelf& instance() {
    static BufferShelf* const shelf = new BufferShelf;
    return *shelf;
  }
  char* take(std::size_t capacity) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      for (std::size_t i = kept_.size(); i-- > 0;) {
        if (kept_[i].capacity != capacity) continue;
        char* data = kept_[i].data;
        kept_.erase(kept_.begin() + static_cast<long>(i));
        bytes_ -= capacity;
        return data;
      }
    }
    void* pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
      // Under a limit on address space, the buffers kept may be what is missing.
      giveBack();
      pages = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(pages);
  }
  void giveBack() EXCLUDES(mutex_) {
    std::vector<Kept> kept;
    {
      MutexLock lock(mutex_);
      kept.swap(kept_);
      bytes_ = 0;
    }
    for (const Kept& buffer : kept) ::munmap(buffer.data, buffer.capacity);
  }
  void keep(char* data, std::size_t capacity) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (kept_.size() < kMostKept && bytes_ + capacity <= kMostBytes) {
        kept_.push_back({data, capacity});
        bytes_ += capacity;
        return;
      }
    }
    ::munmap(data, capacity);
  }

 private:
  // As many as a run has in flight: in steady state every chunk takes a buffer that an
  // earlier one gave back, and pages are neither mapped nor faulted in again.
  static constexpr std::size_t kMostKept = 32;
  static constexpr std::size_t kMostBytes = std::size_t{48} << 20;
  struct Kept {
    char* data;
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
    std::size_t n = end < 0 ? capacity
                            : static_cast<std::size_t>(std::min<long long>(static_cast<long long>(capacity), end - at_));
    if (n == 0) {
      // The chunk's end is the file's only for its last chunk.
      last_ = ReadCheck{0, chunk_.checks.empty() || (chunk_.lastOfFile && chunk_.endChecked)};
      if (chunk_.failure) std::rethrow_exception(chunk_.failure);
      return 0;
    }
    if (!chunk_.inPlace) {
      // A read gives the bytes of one read of the file at most, with what that read said.
      // A read that goes on with the bytes of a read of the file begun before says that
      // earlier bytes still await their check, as the file says of a read inside a block.
      const auto& checks = chunk_.checks;
      last_.earlierChecked = false;
      while (nextCheck_ < checks.size() && checks[nextCheck_].offset <= static_cast<std::size_t>(at_)) {
        last_ = checks[nextCheck_++].check;
      }
      if (nextCheck_ < checks.size()) n = std::min(n, checks[nextCheck_].offset - static_cast<std::size_t>(at_));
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
  ReadCheck lastReadCheck() const override { return last_; }

 private:
  const Chunk& chunk_;
  long long at_;
  std::size_t nextCheck_ = 0;
  ReadCheck last_;
};

}  // namespace

void giveSpareBuffersBack() {
  BufferShelf::instance().giveBack();
  giveSparePagesBack();
}

void ChunksInFlight::handedOn() {
  MutexLock lock(mutex_);
  ++inFlight_;
}

void ChunksInFlight::letGo() {
  {
    MutexLock lock(mutex_);
    --inFlight_;
    ++generation_;
  }
  cameBack_.notify_all();
}

void ChunksInFlight::fileReached() {
  {
    MutexLock lock(mutex_);
    ++generation_;
  }
  cameBack_.notify_all();
}

void ChunksInFlight::wake() {
  { MutexLock lock(mutex_); }  // a waiter is asleep, or sees the flag set before this
  cameBack_.notify_all();
}

std::uint64_t ChunksInFlight::generation() const {
  MutexLock lock(mutex_);
  return generation_;
}

void ChunksInFlight::waitForRoom(long long most, const std::atomic<bool>& stopping) {
  if (!ranShort()) return;
  MutexLock lock(mutex_);
  while (inFlight_ >= most && !stopping.load()) lock.wait(cameBack_);
}

bool ChunksInFlight::waitForMemory(std::uint64_t seen, const std::atomic<bool>* reached,
                                   const std::atomic<bool>& stopping) {
  ranShort_.store(true);
  MutexLock lock(mutex_);
  for (;;) {
    if (stopping.load()) return false;
    if (generation_ != seen) return true;
    // A file ahead of the stream waits until it is reached: by then the files before it
    // have let go of theirs.
    if (inFlight_ == 0 && (reached == nullptr || reached->load())) return false;
    lock.wait(cameBack_);
  }
}

bool mayTryAgainForMemory(ChunksInFlight* inFlight, std::uint64_t seen, const std::atomic<bool>* reached,
                          const std::atomic<bool>& stopping, bool& lastTry) {
  if (inFlight == nullptr || lastTry) return false;
  giveSpareBuffersBack();
  if (inFlight->waitForMemory(seen, reached, stopping)) return true;
  // Nothing in flight: one more try all the same, as the chunk let go of last may still
  // have been freeing its memory when the attempt failed.
  lastTry = true;
  return !stopping.load();
}

ChunkBuffer::ChunkBuffer(std::size_t capacity)
    : data_(BufferShelf::instance().take(wholePages(capacity))), capacity_(wholePages(capacity)) {}

ChunkBuffer::~ChunkBuffer() {
  if (data_ != nullptr) BufferShelf::instance().keep(data_, capacity_);
}

ChunkBuffer::ChunkBuffer(ChunkBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

ChunkBuffer& ChunkBuffer::operator=(ChunkBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) BufferShelf::instance().keep(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// The bytes of a whole file, from its input.
class WholeFileSource final : public ByteSource {
 public:
  explicit WholeFileSource(const Chunk& chunk) : file_(*chunk.file), primed_(std::move(chunk.file->primed)) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    if (at_ < primed_.size()) {
      // The file's first read, made before: what it said of its check goes with its
      // first bytes, as when the read gives them.
      const std::size_t n = std::min(capacity, primed_.size() - at_);
      check_ = at_ == 0 ? file_.primedCheck : ReadCheck{file_.primedCheck.member, false};
      std::memcpy(buffer, primed_.data() + at_, n);
      at_ += n;
      return n;
    }
    fromPrimed_ = false;
    return file_.input->read(buffer, capacity);
  }
  const std::string& name() const override { return file_.name; }
  bool confirmIntact(int member) override { return file_.input->confirmIntact(member); }
  ReadCheck lastReadCheck() const override { return fromPrimed_ ? check_ : file_.input->lastReadCheck(); }
  bool knownIntact(int member) const override { return file_.input->knownIntact(member); }

 private:
  StreamFile& file_;
  std::string primed_;
  std::size_t at_ = 0;
  bool fromPrimed_ = true;
  ReadCheck check_;
};

std::unique_ptr<ByteSource> Chunk::source() const {
  if (wholeFile) return std::make_unique<WholeFileSource>(*this);
  return std::make_unique<ChunkSource>(*this);
}

}  // namespace tervale
