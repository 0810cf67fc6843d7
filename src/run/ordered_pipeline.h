// run/ordered_pipeline.h: work handed out to a fixed number of threads and handed back
// in the order it was given. At most a fixed number of pieces are in flight (given but
// not yet taken back), so memory stays bounded whatever the amount of work; the giver
// waits while the pipeline is full, the taker while the next piece is unfinished.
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

namespace tervale {

template <class Work, class Result>
class OrderedPipeline {
 public:
  using Task = std::function<Result(Work&)>;

  /// Starts `threads` threads that run `task` on each piece of work.
  OrderedPipeline(int threads, std::size_t maxInFlight, Task task)
      : task_(std::move(task)), maxInFlight_(maxInFlight < 1 ? 1 : maxInFlight) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }

  ~OrderedPipeline() {
    cancel();
    for (std::thread& thread : threads_) thread.join();
  }

  OrderedPipeline(const OrderedPipeline&) = delete;
  OrderedPipeline& operator=(const OrderedPipeline&) = delete;

  /// Hands over the next piece, waiting while the pipeline is full. False once cancelled.
  bool give(Work work) {
    std::unique_lock<std::mutex> lock(mutex_);
    roomLeft_.wait(lock, [this] { return cancelled_ || given_ - taken_ < maxInFlight_; });
    if (cancelled_) return false;
    waiting_.emplace_back(given_++, std::move(work));
    workCame_.notify_one();
    return true;
  }

  /// No more work will be given.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    resultCame_.notify_all();
  }

  /// The result of the next piece in the order given; none once every piece given before
  /// close() has been taken, or once cancelled. Rethrows what a task threw.
  std::optional<Result> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    resultCame_.wait(lock, [this] {
      return cancelled_ || done_.count(taken_) != 0 || (closed_ && taken_ == given_);
    });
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
    for (;;) {
      std::pair<std::uint64_t, Work> piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workCame_.wait(lock, [this] { return cancelled_ || !waiting_.empty(); });
        if (cancelled_) return;
        piece = std::move(waiting_.front());
        waiting_.pop_front();
      }
      Done done;
      try {
        done.result.emplace(task_(piece.second));
      } catch (...) {
        done.failure = std::current_exception();
      }
      piece.second = Work{};  // let go of the work before the result is handed back
      std::lock_guard<std::mutex> lock(mutex_);
      if (cancelled_) continue;
      done_.emplace(piece.first, std::move(done));
      resultCame_.notify_all();
    }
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
  std::vector<std::thread> threads_;
};

}  // namespace tervale
