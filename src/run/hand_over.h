// run/hand_over.h: what one thread hands to another in the threaded run. A bounded
// first-in first-out queue: the giver waits while it is full, the taker while it is
// empty. Every pair of threads of the run meets in one of these: the reader hands the
// chunks to the workers and, in stream order, to the writer; each chunk's worker hands
// its result back in a queue of one; a file read on its own thread hands its chunks to
// the reader. Memory stays bounded by the capacities.
//
// close() says that nothing more will be given: the taker gets what is left, then none.
// cancel() ends the hand-over at once for both sides: what is held is dropped and every
// waiting thread returns, so that a failure or an early end can stop the run.
//
// The places of the queue are had when it is made: handing an item over never needs
// memory, so a thread whose memory runs out can still hand on what it made.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "run/thread_annotations.h"

namespace tervale {

template <class T>
class HandOver {
 public:
  explicit HandOver(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity), items_(capacity_) {}
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  /// Hands `item` over, waiting while the queue is full. False once cancelled or closed:
  /// the item is then dropped.
  bool give(T item) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      while (!cancelled_ && !closed_ && count_ >= capacity_) lock.wait(roomLeft_);
      if (cancelled_ || closed_) return false;
      items_[(first_ + count_) % capacity_].emplace(std::move(item));
      ++count_;
    }
    itemCame_.notify_one();
    return true;
  }

  /// The next item, waiting while there is none; none once cancelled, or once closed
  /// and emptied.
  std::optional<T> take() EXCLUDES(mutex_) {
    std::optional<T> item;
    {
      MutexLock lock(mutex_);
      while (!cancelled_ && !closed_ && count_ == 0) lock.wait(itemCame_);
      if (cancelled_ || count_ == 0) return std::nullopt;
      item.emplace(std::move(*items_[first_]));
      items_[first_].reset();
      first_ = (first_ + 1) % capacity_;
      --count_;
    }
    roomLeft_.notify_one();
    return item;
  }

  /// Nothing more will be given; what is held can still be taken.
  void close() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      closed_ = true;
    }
    itemCame_.notify_all();
    roomLeft_.notify_all();
  }

  /// Drops what is held and wakes every waiting thread; every later call returns at once.
  void cancel() EXCLUDES(mutex_) {
    std::vector<std::optional<T>> dropped;  // let go of outside the lock
    {
      MutexLock lock(mutex_);
      cancelled_ = true;
      dropped.swap(items_);  // no place is used again once cancelled
      count_ = 0;
    }
    itemCame_.notify_all();
    roomLeft_.notify_all();
  }

 private:
  const std::size_t capacity_;
  Mutex mutex_;
  std::condition_variable itemCame_;
  std::condition_variable roomLeft_;
  std::vector<std::optional<T>> items_ GUARDED_BY(mutex_);  // count_ of them from first_ on
  std::size_t first_ GUARDED_BY(mutex_) = 0;
  std::size_t count_ GUARDED_BY(mutex_) = 0;
  bool closed_ GUARDED_BY(mutex_) = false;
  bool cancelled_ GUARDED_BY(mutex_) = false;
};

}  // namespace tervale
