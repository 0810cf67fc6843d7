// run/ahead_budget.h: the memory that whole files run ahead of the writer may hold. A
// large compressed file is run whole by one worker (run/chunk_worker.h), which inflates
// it and keeps what the record loop made of it (its daily lines, the facts and ends of
// its days) until the writer reaches it: so several such files are inflated at once, one
// on each core. Every whole file ahead takes that memory from one budget, so that what
// is held ahead stays bounded whatever the number and the size of the files: a run that
// finds the budget spent waits until the writer has let go of what the files before it
// made, or until the writer waits for it. The file the writer waits for never waits
// here, so the run always goes on. When the run ends early, or memory runs short and the
// writer runs the chunks left itself, every run ahead stops. Safe from any thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <utility>
#include <vector>

#include "run/thread_annotations.h"

namespace tervale {

class AheadBudget {
 public:
  /// A budget of `bytes` for the runs of at most `runs` threads at once.
  AheadBudget(std::size_t bytes, std::size_t runs) : bound_(bytes) { waiting_.reserve(runs); }
  AheadBudget(const AheadBudget&) = delete;
  AheadBudget& operator=(const AheadBudget&) = delete;

  /// Bytes now held by a run; what a run took may go past the bound by what it made
  /// since it last looked.
  void take(std::size_t bytes) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    used_ += bytes;
  }
  /// Bytes given back: a run waiting for room may go on.
  void giveBack(std::size_t bytes) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      used_ -= bytes;
    }
    changed_.notify_all();
  }

  /// Waits until `bytes` more fit in the budget (or nothing is held), and no file before
  /// it waits for room, unless the writer has reached the file of stream place `file`;
  /// then takes them. False once the runs ahead are to stop (end()).
  bool admit(std::size_t file, std::size_t bytes) EXCLUDES(mutex_) {
    bool waited = false;
    bool goOn = false;
    {
      MutexLock lock(mutex_);
      const auto fits = [&]() REQUIRES(mutex_) { return used_ == 0 || used_ + bytes <= bound_; };
      if (!goesOn(file, fits())) {
        waiting_.push_back(file);  // within the places reserved: one for each run
        while (!goesOn(file, fits())) lock.wait(changed_);
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), file));
        waited = true;
      }
      used_ += bytes;
      goOn = !ending_;
    }
    if (waited) changed_.notify_all();  // the next file in line may have room too
    return goOn;
  }

  /// What a run of a file of `stored` bytes is expected to hold, from the runs so far.
  std::size_t expected(long long stored) const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    const double ratio = storedSeen_ > 0 ? heldSeen_ / storedSeen_ : kFirstRatio;
    return static_cast<std::size_t>(static_cast<double>(stored) * ratio * kMargin);
  }
  /// A run of a file of `stored` bytes held `held` in the end.
  void learn(long long stored, std::size_t held) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    storedSeen_ += static_cast<double>(stored);
    heldSeen_ += static_cast<double>(held);
  }

  /// Waits while the budget is spent, or while a file before it waits for room, unless
  /// the writer has reached the file of stream place `file`: the room left goes to the
  /// files the writer comes to first. False once the runs ahead are to stop (end()).
  bool waitForRoom(std::size_t file) EXCLUDES(mutex_) {
    bool goOn = false;
    {
      MutexLock lock(mutex_);
      if (goesOn(file, used_ < bound_)) return !ending_;
      waiting_.push_back(file);  // within the places reserved: one for each run
      while (!goesOn(file, used_ < bound_)) lock.wait(changed_);
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), file));
      goOn = !ending_;
    }
    changed_.notify_all();  // the next file in line may have room too
    return goOn;
  }
  /// The writer waits for (or writes) the file at stream place `file`: its run, and
  /// those of the files before it, take what they need.
  void reach(std::size_t file) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (reached_ && file <= front_) return;
      reached_ = true;
      front_ = file;
    }
    changed_.notify_all();
  }
  /// The run ends, or memory has run short and the writer runs the chunks left itself:
  /// nothing waits here any more, and every run ahead stops.
  void end() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
  }

  std::size_t used() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return used_;
  }

 private:
  // A run ahead expects to hold this much of its file's size as stored until one has
  // ended (a compressed file's daily lines and days: about a fifth), and a little more
  // than the runs so far held.
  static constexpr double kFirstRatio = 0.2;
  static constexpr double kMargin = 1.125;

  // The run of `file` may go on, given whether what it asks for fits.
  bool goesOn(std::size_t file, bool fits) const REQUIRES(mutex_) {
    if (ending_ || (reached_ && file <= front_)) return true;
    if (!fits) return false;
    for (const std::size_t other : waiting_) {
      if (other < file) return false;
    }
    return true;
  }

  const std::size_t bound_;
  mutable Mutex mutex_;
  std::condition_variable changed_;
  std::size_t used_ GUARDED_BY(mutex_) = 0;
  std::size_t front_ GUARDED_BY(mutex_) = 0;
  bool reached_ GUARDED_BY(mutex_) = false;
  bool ending_ GUARDED_BY(mutex_) = false;
  std::vector<std::size_t> waiting_ GUARDED_BY(mutex_);  // the files whose runs wait for room
  double storedSeen_ GUARDED_BY(mutex_) = 0;  // bytes as stored of the files whose runs ended
  double heldSeen_ GUARDED_BY(mutex_) = 0;    // and what those runs held
};

/// A run's share of an AheadBudget, given back when the run is let go of.
class AheadShare {
 public:
  AheadShare() = default;
  explicit AheadShare(AheadBudget* budget) : budget_(budget) {}
  ~AheadShare() { giveBack(); }
  AheadShare(AheadShare&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  AheadShare& operator=(AheadShare&& other) noexcept {
    if (this != &other) {
      giveBack();
      budget_ = std::exchange(other.budget_, nullptr);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  AheadShare(const AheadShare&) = delete;
  AheadShare& operator=(const AheadShare&) = delete;

  /// Takes `bytes` to begin with, as AheadBudget::admit; false once the run is ending.
  bool admit(std::size_t file, std::size_t bytes) {
    if (budget_ == nullptr) return true;
    const bool goesOn = budget_->admit(file, bytes);
    bytes_ += bytes;
    return goesOn;
  }
  /// The share now holds at least `bytes` in all.
  void holdInAll(std::size_t bytes) {
    if (budget_ == nullptr || bytes <= bytes_) return;
    budget_->take(bytes - bytes_);
    bytes_ = bytes;
  }
  /// The share now holds `bytes` in all, giving back what it held past them.
  void holdExactly(std::size_t bytes) {
    if (budget_ == nullptr) return;
    if (bytes < bytes_) {
      budget_->giveBack(bytes_ - bytes);
      bytes_ = bytes;
    }
    holdInAll(bytes);
  }
  std::size_t bytes() const { return bytes_; }
  AheadBudget* budget() const { return budget_; }

 private:
  void giveBack() {
    if (budget_ != nullptr && bytes_ > 0) budget_->giveBack(bytes_);
    bytes_ = 0;
  }
  AheadBudget* budget_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace tervale
