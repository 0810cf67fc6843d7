#include "io/read_ahead.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "io/interruption.h"
#include "io/run_failure.h"

namespace tervale {

namespace {
constexpr std::size_t kPage = 4096;
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
// How long the reading thread waits before it looks for a free block again: about the
// time the record loop takes to split one, and at most a few milliseconds.
constexpr std::chrono::microseconds kShortestPause{200};
constexpr std::chrono::microseconds kLongestPause{6400};

std::size_t wholePages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
}  // namespace

ReadAhead::ReadAhead(ByteSource& source, std::size_t roomBefore, std::size_t blockSize, int blocks)
    : source_(source),
      // The data of each block starts on a page of its own.
      room_(wholePages(roomBefore)),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      blockBytes_(wholePages(room_ + blockSize_ + kSlackAfter)) {
  // Two blocks at least: the reader keeps the one it splits until it has the next.
  const int count = std::max(blocks, 2);
  for (int i = 0; i < count; ++i) {
    // Mapped pages: they are taken from the system only as they are first read into,
    // and go back to it when this ends.
    void* pages = ::mmap(nullptr, blockBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
      for (char* block : blocks_) ::munmap(block, blockBytes_);
      throw std::bad_alloc();
    }
    blocks_.push_back(static_cast<char*>(pages));
    free_.push_back(i);
  }
#if defined(__linux__)
  if (::sched_getaffinity(0, sizeof allowedCores_, &allowedCores_) != 0) CPU_ZERO(&allowedCores_);
#endif
  if (!startThread(thread_, [this] { readAhead(); })) {
    for (char* block : blocks_) ::munmap(block, blockBytes_);
    throw std::system_error(EAGAIN, std::generic_category(), "cannot start the reading thread");
  }
}

ReadAhead::~ReadAhead() {
  stop();
  for (char* block : blocks_) ::munmap(block, blockBytes_);
}

// When the scheduler has put this thread on the core the reader ran on last (a busy
// machine has no idle core to offer), it is asked to run anywhere else the process may:
// the kernel's copy is what this thread takes off the reader's core.
void ReadAhead::keepOffReaderCore() {
#if defined(__linux__)
  const int core = sched_getcpu();
  if (core < 0 || core != readerCore_.load(std::memory_order_relaxed) || CPU_COUNT(&allowedCores_) < 2) return;
  cpu_set_t elsewhere = allowedCores_;
  CPU_CLR(static_cast<std::size_t>(core), &elsewhere);
  ::pthread_setaffinity_np(pthread_self(), sizeof elsewhere, &elsewhere);  // a hint: failing changes nothing
#endif
}

void ReadAhead::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  blocksFreed_.notify_all();
  thread_.join();
  // Nothing more will be read: a reader that asks again is told so rather than kept waiting.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ended_) {
    ended_ = true;
    failure_ = std::make_exception_ptr(RunFailure(source_.name() + ": reading stopped"));
  }
}

void ReadAhead::readAhead() {
  std::chrono::microseconds pause = kShortestPause;
  for (;;) {
    int slot = -1;
    {
      // Once every block is full, look again after a pause instead of being woken by the
      // reader as it gives a block back: the scheduler tends to run a thread woken by
      // another on the waker's core. The pause grows while the reader takes nothing (its
      // output may be slow); a reader that runs out of blocks wakes this thread itself.
      std::unique_lock<std::mutex> lock(mutex_);
      while (free_.empty() && !stopping_.load(std::memory_order_relaxed)) {
        if (blocksFreed_.wait_for(lock, pause) == std::cv_status::timeout && free_.empty()) {
          pause = std::min(pause * 2, kLongestPause);
        }
      }
      if (stopping_.load(std::memory_order_relaxed)) return;
      slot = free_.back();
      free_.pop_back();
    }
    pause = kShortestPause;
    keepOffReaderCore();
    // Fill the block whole, so that a source that gives a few bytes a read is still
    // handed over in large blocks; a regular file fills it in one read.
    char* const data = blocks_[static_cast<std::size_t>(slot)] + room_;
    std::size_t filled = 0;
    bool ended = false;
    std::exception_ptr failure;
    try {
      while (filled < blockSize_ && !stopping_.load(std::memory_order_relaxed)) {
        const std::size_t n = source_.read(data + filled, blockSize_ - filled);
        if (n == 0) {
          ended = true;
          break;
        }
        filled += n;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      try {
        if (filled > 0) filled_.push_back(Block{data, filled, slot});
      } catch (const std::bad_alloc&) {
        failure = std::current_exception();  // the reader fails after the blocks before it
        filled = 0;
      }
      if (filled == 0) free_.push_back(slot);  // never past the room it had for every block
      if (ended || failure) {
        ended_ = true;
        failure_ = failure;
      }
    }
    blockFilled_.notify_one();
    if (ended || failure) return;
  }
}

BlockLender::Block ReadAhead::take() {
  // A stopping signal is seen at every block, as when the source is read directly.
  throwIfInterrupted();
#if defined(__linux__)
  readerCore_.store(sched_getcpu(), std::memory_order_relaxed);
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  if (filled_.empty() && !ended_) blocksFreed_.notify_one();  // the reading thread may be in a long pause
  while (!blockFilled_.wait_for(lock, kWaitSlice, [this] { return !filled_.empty() || ended_; })) {
    throwIfInterrupted();
  }
  if (filled_.empty()) {
    if (failure_) std::rethrow_exception(failure_);
    return Block{};
  }
  const Block block = filled_.front();
  filled_.pop_front();
  return block;
}

void ReadAhead::giveBack(const Block& block) {
  if (block.slot < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(block.slot);
}

std::size_t ReadAhead::read(char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  if (copiedAt_ == copying_.size) {
    giveBack(copying_);
    copying_ = Block{};
    copiedAt_ = 0;
    copying_ = take();
    if (copying_.size == 0) return 0;
  }
  const std::size_t n = std::min(capacity, copying_.size - copiedAt_);
  std::memcpy(buffer, copying_.bytes + copiedAt_, n);
  copiedAt_ += n;
  return n;
}

bool ReadAhead::confirmIntact(int member) {
  stop();
  return source_.confirmIntact(member);
}

}  // namespace tervale
