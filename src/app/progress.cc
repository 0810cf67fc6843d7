/*
 * Keeps one terminal line up to date by returning to its start, erasing it and writing the new
 * text. update limits how often that happens, note writes at once, and either finish ends the
 * display. The shown_ flag ties them together: it tells whether a line is there for the destructor
 * to erase.
 */
#include "app/progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace tervale {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Loops because write may accept only part of the text.
void writeAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n <= 0) return;  // a status line that cannot be shown is no failure of the run
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}
}  // namespace

ProgressMeter::ProgressMeter(bool wanted, int fd)
    : active_(wanted && ::isatty(fd) == 1),
      fd_(fd),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

// Erases a line left by a run that ended early; after finish with a last line, shown_ is false and
// that line stays.
ProgressMeter::~ProgressMeter() { finish(); }

std::string ProgressMeter::statusText(const Counts& counts, double seconds) {
  char text[224];
  const double megabytes = static_cast<double>(counts.bytesRead) / 1e6;
  const double rate = seconds > 0.0 ? static_cast<double>(counts.records) / seconds : 0.0;
  // An unknown total (-1) and an empty one (0) both take the form without a percentage, which
  // avoids dividing by zero. 25 MB read of 100 MB shows "25.0 of 100.0 MB (25%)".
  if (counts.totalBytes > 0) {
    const double percent = 100.0 * static_cast<double>(counts.bytesRead) / static_cast<double>(counts.totalBytes);
    std::snprintf(text, sizeof text, "%.1f of %.1f MB (%.0f%%), %.0f records/s, %lld station-days written",
                  megabytes, static_cast<double>(counts.totalBytes) / 1e6, percent, rate, counts.daysWritten);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB, %.0f records/s, %lld station-days written", megabytes, rate,
                  counts.daysWritten);
  }
  std::string status = text;
  // Keeping going, the days of an input wait until it has been read to its end.
  if (counts.daysHeld > 0) status += ", " + std::to_string(counts.daysHeld) + " held until their input ends";
  return status;
}

void ProgressMeter::update(const Counts& counts) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first update draws at once, as nothing is shown yet.
  if (shown_ && now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  shown_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  writeAll(fd_, "\r\033[K" + statusText(counts, seconds));
}

void ProgressMeter::note(const std::string& text) {
  if (!active_) return;
  shown_ = true;
  // Restarting the interval keeps the note visible for at least 100 ms before update may replace
  // it.
  lastDrawn_ = std::chrono::steady_clock::now();
  writeAll(fd_, "\r\033[K" + text);
}

void ProgressMeter::finish(const std::string& lastLine) {
  if (!active_) return;
  writeAll(fd_, "\r\033[K" + lastLine);
  shown_ = false;
}

void ProgressMeter::finish() {
  if (!active_ || !shown_) return;
  writeAll(fd_, "\r\033[K");
  shown_ = false;
}

}  // namespace tervale
