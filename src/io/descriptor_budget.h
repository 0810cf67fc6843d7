// io/descriptor_budget.h: input files opened ahead of the stream, each holding a
// descriptor, under a limit on open files (ulimit -n). Opening ahead is only a way to
// read sooner: it goes on while descriptors remain, and a file that cannot be opened
// ahead for want of one is opened when the stream reaches it, as the single loop opens
// it. So a run with several threads needs no more descriptors than a run with one.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include "io/byte_source.h"

namespace tervale {

/// True when the process can open at least one more descriptor now (one of its own is
/// duplicated and closed again); also true when it cannot tell.
bool descriptorToSpare();

/// The files that helper threads hold open ahead of the stream. Any number at first;
/// once an open fails for want of a descriptor, at most as many as were held then, and
/// one fewer each time the file the stream has reached cannot be opened, so that the
/// next descriptor a helper lets go is left to the stream. Safe from any thread.
class DescriptorBudget {
 public:
  /// True when a helper may open one more file ahead now; it then holds it until
  /// release(). False: the file is left for the stream to open when it reaches it.
  bool tryHold();
  /// A file held ahead was closed, or could not be opened.
  void release();
  /// A helper's open failed for want of a descriptor, after release() of its hold.
  void shortage();

  /// Opens the file the stream has reached with `open` (which throws NoDescriptorLeft
  /// when no descriptor is left): waits for a helper to let a file go and tries again,
  /// as long as helpers hold files; once none does, the failure is the stream's own,
  /// after a few tries more: the C library takes a descriptor for a moment on a thread
  /// of its own (the allocator reads a count of cores, or a setting of the kernel), which
  /// a limit that one job just fits in has no room for.
  template <class Open>
  auto openDue(Open open) -> decltype(open()) {
    int momentsLeft = kMomentaryTries;
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen = releases_;
      }
      try {
        return open();
      } catch (const NoDescriptorLeft&) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_ == 0 && releases_ == seen) {
          if (momentsLeft-- == 0) throw;
          released_.wait_for(lock, kMoment, [&] { return releases_ != seen; });
          continue;
        }
        if (held_ > 0) ceiling_ = std::min(ceiling_, held_ - 1);
        released_.wait(lock, [&] { return releases_ != seen; });
      }
    }
  }

 private:
  static constexpr int kMomentaryTries = 20;
  static constexpr std::chrono::milliseconds kMoment{1};
  std::mutex mutex_;
  std::condition_variable released_;
  int held_ = 0;
  int ceiling_ = std::numeric_limits<int>::max();
  std::uint64_t releases_ = 0;
};

}  // namespace tervale
