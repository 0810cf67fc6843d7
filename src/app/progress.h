// app/progress.h: the self-updating status line of --progress: bytes read of the total
// when it is known, records per second and station-days written, refreshed at most ten
// times a second on standard error, and replaced at the end by the run's summary line
// (erased when the run fails). Silent unless standard error is a terminal.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tervale {

class ProgressMeter {
 public:
  struct Counts {
    long long bytesRead = 0;
    long long totalBytes = -1;  // -1: not known
    long long records = 0;
    long long daysWritten = 0;
    long long daysHeld = 0;  // summarised, held until their input has been read to its end
  };

  /// Shows the line on file descriptor `fd` when `wanted` and `fd` is a terminal.
  ProgressMeter(bool wanted, int fd);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  bool active() const { return active_; }
  /// Redraws the line when a tenth of a second has passed since the last redraw.
  void update(const Counts& counts);
  /// Shows `text` on the line at once, until the next redraw.
  void note(const std::string& text);
  /// Erases the line.
  void finish();
  /// Replaces the line by `lastLine` (ended by LF), which stays.
  void finish(const std::string& lastLine);

  /// The text of the status line for `counts` after `seconds`.
  static std::string statusText(const Counts& counts, double seconds);

 private:
  bool active_;
  int fd_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace tervale
