/*
 * Counts files held ahead against a ceiling that never rises, and probes for a free descriptor by
 * duplicating a standard one.
 */
#include "io/descriptor_budget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tervale {

bool descriptorToSpare() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) {
      ::close(copy);
      return true;
    }
    if (errno == EMFILE || errno == ENFILE) return false;
    // Not open (EBADF): ask another.
  }
  return true;
}

bool DescriptorBudget::tryHold() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_ >= ceiling_) return false;
  ++held_;
  return true;
}

void DescriptorBudget::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --held_;
    // Lets openDue notice a release that came between its failed open and its wait.
    ++releases_;
  }
  released_.notify_all();
}

void DescriptorBudget::shortage() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With 5 still held, the ceiling drops to 5, so tryHold refuses until another release.
  ceiling_ = std::min(ceiling_, held_);
}

}  // namespace tervale
