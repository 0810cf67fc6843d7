#include "io/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "io/interruption.h"
#include "io/run_failure.h"

namespace tervale {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 16;
constexpr std::size_t kLongestTemporaryStem = 200;  // leaves room in a 255-byte file name
constexpr long kLockRetryNanoseconds = 10'000'000;
constexpr long kFifoRetryNanoseconds = 10'000'000;

std::string errorText(int error) { return std::strerror(error); }

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t creationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// /dev/stdout, /proc/self/fd/3 and the like name a descriptor the caller has opened:
// written in place, not replaced by a new file.
bool namesADescriptor(const std::string& path) {
  return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

OutputFile::OutputFile(std::string path, const Opening& opening)
    : name_(std::move(path)), target_(name_), promise_(opening.promise) {
  try {
    struct stat existing {};
    const bool exists = ::stat(name_.c_str(), &existing) == 0;
    if (!opening.append && promise_ == Promise::kAllOrNothing && (!exists || S_ISREG(existing.st_mode)) &&
        !namesADescriptor(name_)) {
      openReplacement(exists ? &existing : nullptr);
    } else {
      openInPlace(opening);
    }
  } catch (...) {
    closeDescriptor();
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    throw;
  }
  buffer_.reserve(kFlushSize + 4096);
}

OutputFile::OutputFile(int fd, std::string name) : name_(std::move(name)), fd_(fd), ownsFd_(false) {
  buffer_.reserve(kFlushSize + 4096);
  // Standard output redirected to the end of a regular file can be cut back to its
  // last whole line like a file of our own.
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;
  sizeAtOpen_ = info.st_size;
  const int flags = ::fcntl(fd_, F_GETFL);
  const bool appending = flags >= 0 && (flags & O_APPEND) != 0;
  if (appending || ::lseek(fd_, 0, SEEK_CUR) == info.st_size) {
    cuttable_ = true;
    startSize_ = info.st_size;
  }
}

OutputFile::~OutputFile() {
  if (!settled_) abandon();
}

void OutputFile::openInPlace(const Opening& opening) {
  const int flags = O_CREAT | O_CLOEXEC | (opening.append ? O_APPEND : O_TRUNC);
  // An appending run reads a regular file's last byte, where it may; writing is enough.
  struct stat before {};
  const bool regularOrNew = ::stat(name_.c_str(), &before) != 0 || S_ISREG(before.st_mode);
  fd_ = opening.append && regularOrNew ? ::open(name_.c_str(), O_RDWR | flags, 0666) : -1;
  if (fd_ < 0 && !regularOrNew && S_ISFIFO(before.st_mode)) openFifoWhenRead();
  if (fd_ < 0) fd_ = ::open(name_.c_str(), O_WRONLY | flags, 0666);
  if (fd_ < 0) failRun(name_ + ": cannot open output file: " + errorText(errno));
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;  // a device or a pipe
  if (opening.append) {
    lockForAppending(opening);
    if (::fstat(fd_, &info) != 0) failRun(name_ + ": cannot open output file: " + errorText(errno));
    startSize_ = info.st_size;
    if (!opening.compressed) refuseTornEnd();
  }
  sizeAtOpen_ = startSize_;
  cuttable_ = true;
}

// A FIFO opens for writing only once it has a reader. Asking without blocking, in short
// sleeps, keeps a stopping signal effective until a reader comes.
void OutputFile::openFifoWhenRead() {
  const struct timespec pause {0, kFifoRetryNanoseconds};
  for (;;) {
    throwIfInterrupted();
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ >= 0) break;
    if (errno != ENXIO) return;  // the plain open below says why
    ::nanosleep(&pause, nullptr);
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

void OutputFile::openReplacement(const struct stat* existing) {
  // A file that may not be written is not replaced either, though its folder allows it.
  if (existing != nullptr && ::access(name_.c_str(), W_OK) != 0) {
    failRun(name_ + ": cannot open output file: " + errorText(errno));
  }
  // Replace what the path finally names, so that a symbolic link stays a link.
  if (char* resolved = ::realpath(name_.c_str(), nullptr)) {
    target_ = resolved;
    std::free(resolved);
  }
  std::string stem = fileNameOf(target_).substr(0, kLongestTemporaryStem);
  temporary_ = folderOf(target_) + "/." + stem + ".XXXXXX";
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    failRun(name_ + ": cannot open output file (a temporary file in its folder): " + errorText(error));
  }
  const mode_t mode = existing ? static_cast<mode_t>(existing->st_mode & 07777) : creationMode();
  if (::fchmod(fd_, mode) != 0) {
    // The file keeps mkostemp's owner-only mode; the lines are no less right.
  }
  cuttable_ = false;  // removed whole when abandoned
  sizeAtOpen_ = 0;
}

void OutputFile::lockForAppending(const Opening& opening) {
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
  if (errno != EWOULDBLOCK) return;  // the file system has no locks: append unlocked
  if (opening.waitingForLock) {
    opening.waitingForLock("waiting for another run to finish appending to " + name_);
  }
  // Waiting in short sleeps keeps a stopping signal effective while another run writes.
  const struct timespec pause {0, kLockRetryNanoseconds};
  for (;;) {
    ::nanosleep(&pause, nullptr);
    throwIfInterrupted();
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  }
}

void OutputFile::refuseTornEnd() {
  if (startSize_ == 0) return;
  char last = 0;
  const ssize_t n = ::pread(fd_, &last, 1, static_cast<off_t>(startSize_ - 1));
  if (n < 0 && errno == EBADF) return;  // opened for writing only: the end cannot be seen
  if (n < 0) failRun(name_ + ": cannot read the end of the output file: " + errorText(errno));
  if (n == 1 && last != '\n') {
    failRun(name_ + ": output file ends in a partial line, probably from an earlier run that was cut "
                    "short: repair or remove it first");
  }
}

void OutputFile::write(std::string_view lines) {
  buffer_.append(lines);
  if (buffer_.size() >= kFlushSize) flush();
}

// Writes the whole buffer, waiting for a non-blocking descriptor and completing a write
// cut short by a signal. False with `error` set when a write fails; `done` counts the
// bytes written either way.
bool OutputFile::writeOut(std::size_t& done, int& error) {
  done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready {fd_, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        error = errno;
        return false;
      }
      continue;
    }
    error = n == 0 ? EIO : errno;
    return false;
  }
  return true;
}

void OutputFile::flush() {
  if (fd_ < 0 || failed_ || buffer_.empty()) return;
  std::size_t done = 0;
  int error = 0;
  const bool ok = writeOut(done, error);
  const long long before = startSize_ + written_;
  written_ += static_cast<long long>(done);
  if (ok) {
    buffer_.clear();
    return;
  }
  failed_ = true;
  std::string clause;
  if (promise_ == Promise::kFinishedLines && temporary_.empty()) {
    // Keep the whole lines of the part that was written, drop a torn last one.
    const std::size_t lastEnd = std::string_view(buffer_.data(), done).rfind('\n');
    const long long keep = before + (lastEnd == std::string_view::npos ? 0 : static_cast<long long>(lastEnd) + 1);
    clause = cutBackTo(keep);
  }
  buffer_.clear();
  failRun(name_ + ": cannot write output file: " + errorText(error) + clause);
}

std::string OutputFile::cutBackTo(long long size) {
  if (!cuttable_ || fd_ < 0) return "";
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return "; " + name_ + " not cut back: " + errorText(errno);
  if (now.st_size != startSize_ + written_) {
    return "; " + name_ + " not cut back: another process has changed its size";
  }
  if (size >= now.st_size) return "";  // nothing to cut; a file is never extended
  struct stat named {};
  if (ownsFd_ && (::stat(target_.c_str(), &named) != 0 || !sameFile(named, now))) {
    return "; " + name_ + " not cut back: the path now names another file";
  }
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    return "; " + name_ + " not cut back: " + errorText(errno);
  }
  written_ = size - startSize_;
  return "";
}

void OutputFile::commit() {
  flush();
  throwIfInterrupted();
  settled_ = true;
  if (fd_ < 0 || !ownsFd_) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    failRun(name_ + ": cannot close output file: " + errorText(error));
  }
  if (!temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    failRun(name_ + ": cannot replace output file: " + errorText(error));
  }
}

std::string OutputFile::abandon() noexcept {
  if (settled_) return "";
  settled_ = true;
  std::string clause;
  if (!temporary_.empty()) {
    closeDescriptor();
    ::unlink(temporary_.c_str());
    return "";
  }
  if (promise_ == Promise::kAllOrNothing) {
    clause = cutBackTo(startSize_);
  } else {
    try {
      flush();
    } catch (const RunFailure& failure) {
      clause = std::string("; ") + failure.what();
    } catch (...) {
    }
  }
  closeDescriptor();
  return clause;
}

void OutputFile::closeDescriptor() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
}

void writeThenCommit(OutputFile& output, const std::function<void()>& body) {
  try {
    body();
    output.commit();
  } catch (const RunFailure& failure) {
    failRun(failure.what() + output.abandon());
  } catch (const Interrupted& stop) {
    throw Interrupted(stop.signal(), output.abandon());
  } catch (...) {
    output.abandon();
    throw;
  }
}

void refuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  const bool standardOutput = output == "-";
  if ((standardOutput ? ::fstat(STDOUT_FILENO, &out) : ::stat(output.c_str(), &out)) != 0 || !S_ISREG(out.st_mode)) {
    return;
  }
  const std::string shownOutput = standardOutput ? "standard output" : output;
  struct stat in {};
  if (::fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) && sameFile(in, out)) {
    failRun(shownOutput + ": output file is the file on standard input");
  }
  for (const std::string& input : inputs) {
    if (::stat(input.c_str(), &in) == 0 && sameFile(in, out)) {
      failRun(shownOutput + ": output file is the input file " + input);
    }
  }
}

}  // namespace tervale
