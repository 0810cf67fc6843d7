// io/read_ahead.h: reads a source ahead of its reader, on a thread of its own, so that
// the kernel's copy of a file's bytes runs beside the record loop instead of on its
// path. The bytes go into a small ring of large blocks that the line reader splits in
// place (see BlockLender): nothing is copied on the reader's side but the head of the
// line that runs on from one block into the next.
//
// Whatever reading throws (a failing disk, a stopping signal) is kept and thrown to the
// reader only when it has taken every byte read before: a failure is reported at the
// same byte, with the same message, as when the source is read as the lines come.
// Memory stays bounded: the thread waits while every block is full.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/thread_start.h"

namespace tervale {

class ReadAhead final : public ByteSource, public BlockLender {
 public:
  // 2 MiB in all: the thread refills half of it at a time, well ahead of the reader
  // however late it is woken, and memory stays small.
  static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 18;
  static constexpr int kDefaultBlocks = 8;

  /// Starts reading `source` (not owned; it must outlive this) into `blocks` blocks of
  /// `blockSize` bytes, each with at least `roomBefore` bytes before it. `source` is
  /// read only by the reading thread from now on; it must be one whose bytes need no
  /// confirmation, or whose confirmIntact() may run once reading has stopped. Throws
  /// std::bad_alloc or std::system_error when its blocks or its thread cannot be had.
  ReadAhead(ByteSource& source, std::size_t roomBefore, std::size_t blockSize = kDefaultBlockSize,
            int blocks = kDefaultBlocks);
  /// Stops the reading thread (at most one read of the source later) and waits for it.
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// For a reader that does not borrow blocks: copies the bytes out.
  std::size_t read(char* buffer, std::size_t capacity) override;
  const std::string& name() const override { return source_.name(); }
  /// Stops reading ahead, then asks the source.
  bool confirmIntact(int member) override;
  bool knownIntact(int member) const override { return source_.knownIntact(member); }
  BlockLender* lender() override { return this; }

  std::size_t roomBefore() const override { return room_; }
  Block take() override;
  void giveBack(const Block& block) override;

 private:
  void readAhead();  // the reading thread
  void keepOffReaderCore();
  void stop();

  ByteSource& source_;
  std::size_t room_;
  std::size_t blockSize_;
  std::size_t blockBytes_;  // room_ + blockSize_ + kSlackAfter, whole pages
  std::vector<char*> blocks_;

  // Hand-over between the reading thread and the reader, guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable blockFilled_;  // or reading ended
  std::condition_variable blocksFreed_;  // the reader ran out of blocks, or stopping
  std::vector<int> free_;     // blocks to read into
  std::deque<Block> filled_;  // blocks read, in order
  bool ended_ = false;        // no more blocks will come
  std::exception_ptr failure_;  // why reading ended, when it failed
  std::atomic<bool> stopping_{false};

#if defined(__linux__)
  cpu_set_t allowedCores_;               // where the process may run
  std::atomic<int> readerCore_{-1};      // where the reader took its last block
#endif
  Block copying_;  // the block read() copies from
  std::size_t copiedAt_ = 0;
  Thread thread_;
};

}  // namespace tervale
