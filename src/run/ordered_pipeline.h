// run/ordered_pipeline.h: work handed out to a number of threads and handed back in the
// order it was given. At most a fixed number of pieces are in flight (given but not yet
// taken back), so memory stays bounded whatever the amount of work; the giver waits
// while the pipeline is full, the taker while the next piece is unfinished. The threads
// are as many as the system gives, down to none: the taker then runs each piece itself
// when it comes to take it, so the results are the same whatever the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "io/thread_start.h"

namespace tervale {

template <class Work, class Result>
class OrderedPipeline {
 public:
  using Task = std::function<Result(Work&)>;

  /// Starts up to `threads` threads that run `task` on each piece of work (see
  /// startThreads).
  OrderedPipeline(int threads, std::size_t maxInFlight, Task task)
      : task_(std::move(task)), maxInFlight_(maxInFlight < 1 ? 1 : maxInFlight) {
    startThreads(threads);
  }

  ~OrderedPipeline() {
    cancel();
    for (std::thread& thread : threads_) thread.join();
  }

  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  /// Starts up to `more` further threads, stopping at the first the system refuses;
  /// returns how many it started.
  int startThreads(int more) {
    if (more <= 0) return 0;
    threads_.reserve(threads_.size() + static_cast<std::size_t>(more));
    int started = 0;
    for (; started < more; ++started) {
      std::thread thread;
      if (!startThread(thread, [this] { serve(); })) break;
      threads_.push_back(std::move(thread));
      std::lock_guard<std::mutex> lock(mutex_);
      ++serving_;
    }
    return started;
  }

  /// Hands over the next piece, waiting while the pipeline is full. False once cancelled.
  bool give(Work work) {
    std::unique_lock<std::mutex> lock(mutex_);
    roomLeft_.wait(lock, [this] { return cancelled_ || given_ - taken_ < maxInFlight_; });
    if (cancelled_) return false;
    waiting_.emplace_back(given_++, std::move(work));
    workCame_.notify_one();
    if (serving_ == 0) resultCame_.notify_all();  // the taker runs it
    return true;
  }

  /// No more work will be given.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    resultCame_.notify_all();
  }

  /// The result of the next piece in the order given; none once every piece given before
  /// close() has been taken, or once cancelled. Rethrows what a task threw. With no
  /// thread started, runs the next piece itself.
  std::optional<Result> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (cancelled_ || done_.count(taken_) != 0 || (closed_ && taken_ == given_)) break;
      if (serving_ == 0 && !waiting_.empty()) {
        runWaiting(lock);  // the next piece in order: nothing else takes work
      } else {
        resultCame_.wait(lock);
      }
    }
    if (cancelled_ || done_.count(taken_) == 0) return std::nullopt;
    auto node = done_.extract(taken_);
    ++taken_;
    roomLeft_.notify_all();
    lock.unlock();
    if (node.mapped().failure) std::rethrow_exception(node.mapped().failure);
    return std::move(node.mapped().result);
  }

  /// Drops the work not yet started and wakes every waiting thread; results of work
  /// in progress are dropped when it ends.
  void cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    waiting_.clear();
    workCame_.notify_all();
    roomLeft_.notify_all();
    resultCame_.notify_all();
  }

 private:
  struct Done {
    std::optional<Result> result;
    std::exception_ptr failure;
  };

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      workCame_.wait(lock, [this] { return cancelled_ || !waiting_.empty(); });
      if (cancelled_) return;
      runWaiting(lock);
    }
  }

  // Runs the first waiting piece and files its result; `lock` is let go meanwhile.
  void runWaiting(std::unique_lock<std::mutex>& lock) {
    std::pair<std::uint64_t, Work> piece = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    Done done;
    try {
      done.result.emplace(task_(piece.second));
    } catch (...) {
      done.failure = std::current_exception();
    }
    piece.second = Work{};  // let go of the work before the result is handed back
    lock.lock();
    if (cancelled_) return;
    done_.emplace(piece.first, std::move(done));
    resultCame_.notify_all();
  }

  Task task_;
  const std::size_t maxInFlight_;
  std::mutex mutex_;
  std::condition_variable workCame_;
  std::condition_variable roomLeft_;
  std::condition_variable resultCame_;
  std::deque<std::pair<std::uint64_t, Work>> waiting_;
  std::map<std::uint64_t, Done> done_;
  std::uint64_t given_ = 0;
  std::uint64_t taken_ = 0;
  bool closed_ = false;
  bool cancelled_ = false;
  int serving_ = 0;  // threads started
  std::vector<std::thread> threads_;
};

}  // namespace tervale
