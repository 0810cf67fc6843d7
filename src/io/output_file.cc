#include "io/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "io/held_bytes.h"
#include "io/interruption.h"
#include "io/run_failure.h"

namespace tervale {

namespace {

constexpr std::size_t kFlushSize = std::size_t{1} << 16;
// Days held in memory until the check of their compressed member, past which they go to
// a temporary file: a station-year's member (about 53 KB of days) stays in memory, a
// larger member's days go to the file in writes of about this size, and a run onto a
// pipe holds no more memory than a few buffers of this size.
constexpr std::size_t kHeldInMemory = std::size_t{64} << 10;
constexpr std::size_t kLongestTemporaryStem = 200;  // leaves room in a 255-byte file name
constexpr long kLockRetryNanoseconds = 10'000'000;
constexpr long kFifoRetryNanoseconds = 10'000'000;
constexpr long kWriteWaitSliceNanoseconds = 100'000'000;
// Slices a piece taken in part may still wait for its rest after a stopping signal.
constexpr int kTornLineGraceSlices = 10;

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

// The length of the next piece of `rest` (whole lines) to write to a descriptor that may
// keep a write waiting: the lines that fit in PIPE_BUF bytes, or one longer line.
std::size_t pieceLength(std::string_view rest) {
  if (rest.size() <= PIPE_BUF) return rest.size();
  const std::size_t lastEnd = rest.rfind('\n', PIPE_BUF - 1);
  if (lastEnd != std::string_view::npos) return lastEnd + 1;
  const std::size_t lineEnd = rest.find('\n', PIPE_BUF);
  return lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1;
}

// A regular file never keeps a write waiting, nor does the null device, which takes
// every byte at once: output thrown away is written in whole buffers, not in pieces
// each waited for. Any other device, a pipe, a terminal or a socket may.
bool mayKeepWriterWaiting(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return true;
  if (S_ISREG(info.st_mode)) return false;
  if (!S_ISCHR(info.st_mode)) return true;  // a pipe, a FIFO, a socket
  struct stat null {};
  if (::stat("/dev/null", &null) != 0 || !S_ISCHR(null.st_mode)) return true;
  return info.st_rdev != null.st_rdev;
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
    removeTemporary();
    closeFolder();
    throw;
  }
  buffer_.reserve(kFlushSize + 4096);
}

OutputFile::OutputFile(int fd, std::string name)
    : name_(std::move(name)), fd_(fd), ownsFd_(false), mayBlock_(mayKeepWriterWaiting(fd)) {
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
  closeFolder();
}

void OutputFile::openInPlace(const Opening& opening) {
  const int flags = O_CREAT | O_CLOEXEC | (opening.append ? O_APPEND : O_TRUNC);
  // An appending run reads a regular file's last byte, where it may; writing is enough.
  struct stat before {};
  const bool regularOrNew = ::stat(name_.c_str(), &before) != 0 || S_ISREG(before.st_mode);
  for (;;) {
    created_ = false;
    fd_ = opening.append && regularOrNew ? openTellingCreation(O_RDWR | flags) : -1;
    if (fd_ < 0 && !regularOrNew && S_ISFIFO(before.st_mode)) openFifoWhenRead();
    if (fd_ < 0) fd_ = opening.append ? openTellingCreation(O_WRONLY | flags) : ::open(name_.c_str(), O_WRONLY | flags, 0666);
    if (fd_ < 0) failRun(name_ + ": cannot open output file: " + errorText(errno));
    mayBlock_ = mayKeepWriterWaiting(fd_);
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;  // a device or a pipe
    if (!opening.append) break;
    lockForAppending(opening);
    // A run that created the file and failed removes it again, while it holds the lock:
    // the file this run waited for may be gone from its path, and is opened anew.
    struct stat named {};
    if (::fstat(fd_, &info) != 0) failRun(name_ + ": cannot open output file: " + errorText(errno));
    if (::stat(name_.c_str(), &named) == 0 && sameFile(named, info)) {
      startSize_ = info.st_size;
      if (!opening.compressed) refuseTornEnd();
      break;
    }
    closeDescriptor();
  }
  sizeAtOpen_ = startSize_;
  cuttable_ = true;
}

// Opens the file `name_` to append to it, creating it when it is missing, and says in
// created_ whether this run made it: a run that fails removes only a file of its own.
int OutputFile::openTellingCreation(int flags) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(name_.c_str(), flags & ~O_CREAT, 0666);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(name_.c_str(), flags | O_EXCL, 0666);
    if (fd >= 0) created_ = true;
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return ::open(name_.c_str(), flags, 0666);  // a dangling symbolic link: made where it points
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
  temporary_ = folderOf(target_) + "/" + temporaryPrefix() + "XXXXXX";
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    failRun(name_ + ": cannot open output file (a temporary file in its folder): " + errorText(error));
  }
  // The lock tells a later run that this temporary file is in use, not left behind.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  // The folder, held open, is where the temporary file is removed from should the
  // rename fail, also when the folder has been renamed meanwhile.
  folderFd_ = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// Writes gather in the buffer until it holds kFlushSize bytes; one of kFlushSize or more
// (the threaded run's chunk of lines) goes out straight after it, uncopied. So the buffer
// never reaches twice that size, whatever sizes the writes come in.
void OutputFile::write(std::string_view lines) {
  if (holding_ && !cuttable_) return holdBack(lines);
  if (lines.size() >= kFlushSize) {
    flush();
    return writeLines(lines);
  }
  if (buffer_.capacity() < 2 * kFlushSize) buffer_.reserve(2 * kFlushSize);  // once: it never needs more
  buffer_.append(lines);
  if (buffer_.size() >= kFlushSize) flush();
}

// Days of a compressed member before its check: a file of this run's own is written on
// and cut back should the check fail; for any other output (a pipe, a terminal, a file
// written elsewhere than at its end) they are held, in memory up to HeldBytes' bound and
// past that in a temporary file without a name, and written once the check has passed.
// An output whose lines all go when the run fails (a temporary file, a file appended to
// and cut back to its start) holds nothing.
void OutputFile::uncheckedFromHere() {
  if (holding_ || fd_ < 0 || !temporary_.empty() || (promise_ == Promise::kAllOrNothing && cuttable_)) return;
  holding_ = true;
  holdFrom_ = written_ + static_cast<long long>(buffer_.size());
}

void OutputFile::checkedSoFar() {
  if (!holding_) return;
  holding_ = false;
  if (cuttable_ || !held_) return;
  // The days held back go out now that they stand, after the lines buffered before them,
  // straight from the pieces of whole lines they are given back in: however many were
  // held, neither the buffer nor the pieces grow past a piece's size.
  flush();
  held_->release([this](std::string_view lines) { writeLines(lines); }, HeldBytes::Cut::kAtLineEnds);
}

std::string OutputFile::holdingFolder() const {
  const bool inFolder = ownsFd_ && !target_.empty() && !namesADescriptor(target_);
  return inFolder ? folderOf(target_) : std::string();
}

std::unique_ptr<HeldBytes> OutputFile::makeHeldBytes() const {
  return std::make_unique<HeldBytes>(kHeldInMemory, holdingFolder(),
                                     name_ + ": cannot hold the days until the check of a compressed member: ");
}

std::unique_ptr<HeldBytes> OutputFile::placeToHoldDays() const {
  if (fd_ < 0 || !temporary_.empty() || (promise_ == Promise::kAllOrNothing && cuttable_)) return nullptr;
  return makeHeldBytes();
}

void OutputFile::holdBack(std::string_view lines) {
  if (!held_) held_ = makeHeldBytes();
  held_->append(lines);
}

void OutputFile::dropHeld() {
  if (held_) held_->clear();
}

// Waits until the descriptor takes bytes, in slices, with the stopping signals let
// through for the wait alone (the threaded run blocks them on the writing thread), so
// that one ends the wait at once. False when a stopping signal has come and the
// descriptor has not become ready within `grace` more slices; true otherwise, also when
// polling fails (the write then says why).
bool OutputFile::waitUntilWritable(int grace) const {
  sigset_t letThrough;
  pthread_sigmask(SIG_SETMASK, nullptr, &letThrough);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&letThrough, signal);
  const struct timespec noWait {0, 0};
  const struct timespec slice {0, kWriteWaitSliceNanoseconds};
  int sinceSignal = 0;
  for (bool first = true;; first = false) {
    struct pollfd ready {fd_, POLLOUT, 0};
    const int n = ::ppoll(&ready, 1, first ? &noWait : &slice, &letThrough);
    if (n > 0 || (n < 0 && errno != EINTR)) return true;
    if (interruptingSignal() != 0 && sinceSignal++ >= grace) return false;
  }
}

// Writes all of `lines`, waiting for a non-blocking descriptor and completing a write
// cut short by a signal. False with `error` set when a write fails, or with `stopped`
// set when a stopping signal came while the descriptor would not take the rest; `done`
// counts the bytes written either way.
//
// A pipe, a terminal or a socket may keep a write waiting for as long as nobody reads:
// such a descriptor is written in pieces of whole lines, of at most PIPE_BUF bytes when
// the lines allow (a write that a pipe takes whole or not at all), each once the
// descriptor is ready, so that a stopping signal ends the wait between two pieces and
// what was written is whole lines. A piece taken only in part is completed for a short
// while longer. Finished lines still go out after a signal as long as the descriptor
// takes them without waiting.
bool OutputFile::writeOut(std::string_view lines, std::size_t& done, int& error, bool& stopped) {
  done = 0;
  stopped = false;
  std::size_t pieceStart = 0;
  std::size_t pieceEnd = mayBlock_ ? pieceLength(lines) : lines.size();
  while (done < lines.size()) {
    if (done == pieceEnd) {
      pieceStart = done;
      pieceEnd = done + pieceLength(lines.substr(done));
    }
    if (mayBlock_ && !waitUntilWritable(done == pieceStart ? 0 : kTornLineGraceSlices)) {
      stopped = true;
      return false;
    }
    const ssize_t n = ::write(fd_, lines.data() + done, pieceEnd - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!mayBlock_) {
        struct pollfd ready {fd_, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
          error = errno;
          return false;
        }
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
  try {
    writeLines(buffer_);
  } catch (...) {
    buffer_.clear();
    throw;
  }
  buffer_.clear();
}

// Writes `lines` to the descriptor now, after the bytes written before; nothing once a
// write has failed.
void OutputFile::writeLines(std::string_view lines) {
  if (fd_ < 0 || failed_ || lines.empty()) return;
  std::size_t done = 0;
  int error = 0;
  bool stopped = false;
  const bool ok = writeOut(lines, done, error, stopped);
  const long long before = startSize_ + written_;
  written_ += static_cast<long long>(done);
  if (ok) return;
  failed_ = true;
  // Nothing more goes to a descriptor that nobody reads; what went is whole lines.
  if (stopped) throw Interrupted(interruptingSignal());
  std::string clause;
  if (promise_ == Promise::kFinishedLines && temporary_.empty()) {
    // Keep the whole lines of the part that was written, drop a torn last one, and the
    // days of a member not yet checked.
    const std::size_t lastEnd = lines.substr(0, done).rfind('\n');
    long long keep = before + (lastEnd == std::string_view::npos ? 0 : static_cast<long long>(lastEnd) + 1);
    if (holding_ && cuttable_) keep = std::min(keep, startSize_ + holdFrom_);
    clause = cutBackTo(keep);
  }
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
  checkedSoFar();  // a run that ended well has read every member to its check
  flush();
  throwIfInterrupted();
  settled_ = true;
  if (fd_ < 0 || !ownsFd_) return;
  const int fd = fd_;
  fd_ = -1;
  // The lines reach the disk before the new file takes the name, so that a crash or a
  // power loss leaves either the earlier file or the whole new one under it.
  if (!temporary_.empty() && ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    removeTemporary();
    failRun(name_ + ": cannot write output file: " + errorText(error));
  }
  if (::close(fd) != 0) {
    const int error = errno;
    removeTemporary();
    failRun(name_ + ": cannot close output file: " + errorText(error));
  }
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    removeTemporary();
    failRun(name_ + ": cannot replace output file: " + errorText(error));
  }
  temporary_.clear();
  // The rename itself is kept by syncing the folder; a file system that cannot sync a
  // folder (EINVAL) keeps it its own way.
  const int folder = folderFd_;
  folderFd_ = -1;
  if (folder >= 0 && ::fsync(folder) != 0 && errno != EINVAL) {
    const int error = errno;
    ::close(folder);
    failRun(name_ + ": cannot write output file (syncing its folder): " + errorText(error));
  }
  if (folder >= 0) ::close(folder);
}

// The temporary file's name starts with this, then six characters of mkostemp's.
std::string OutputFile::temporaryPrefix() const {
  return "." + fileNameOf(target_).substr(0, kLongestTemporaryStem) + ".";
}

// Removes the temporary file from the folder it was made in, wherever that folder now is.
void OutputFile::removeTemporary() {
  if (temporary_.empty()) return;
  if (folderFd_ >= 0) {
    ::unlinkat(folderFd_, fileNameOf(temporary_).c_str(), 0);
  } else {
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
}

std::string OutputFile::leftoverTemporaries() const {
  if (!ownsFd_ || target_.empty()) return "";
  const std::string folder = folderOf(target_);
  const std::string prefix = temporaryPrefix();
  const std::string own = fileNameOf(temporary_);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return "";
  std::vector<std::string> left;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 || name == own) continue;
    // One that another run holds locked is in use; one that nobody holds was left behind.
    const int fd = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) left.push_back(name);
    ::close(fd);
  }
  ::closedir(listing);
  if (left.empty()) return "";
  std::sort(left.begin(), left.end());
  // Shown in the folder as the output was named, unless a symbolic link led elsewhere.
  const std::size_t slash = name_.rfind('/');
  std::string shownFolder = slash == std::string::npos ? "" : name_.substr(0, slash + 1);
  char* const named = ::realpath(folderOf(name_).c_str(), nullptr);
  char* const holding = ::realpath(folder.c_str(), nullptr);
  if (named == nullptr || holding == nullptr || std::strcmp(named, holding) != 0) shownFolder = folder + "/";
  std::free(named);
  std::free(holding);
  constexpr std::size_t kShown = 3;
  std::string clause = "; temporary files left by earlier runs: ";
  for (std::size_t i = 0; i < left.size() && i < kShown; ++i) {
    if (i > 0) clause += ", ";
    clause += shownFolder + left[i];
  }
  if (left.size() > kShown) clause += " and " + std::to_string(left.size() - kShown) + " more";
  return clause;
}

std::string OutputFile::abandon() noexcept {
  if (settled_) return "";
  settled_ = true;
  std::string clause;
  if (!temporary_.empty()) {
    closeDescriptor();
    removeTemporary();
    closeFolder();
    return "";
  }
  if (promise_ == Promise::kAllOrNothing && cuttable_) {
    clause = cutBackTo(startSize_);
    removeIfMadeEmpty(clause);
  } else {
    // Finished lines, also for a FIFO or a device named by -o, which cannot take back
    // what it was given: what is buffered stands, held days do not.
    if (holding_) {
      // The days of a member whose check failed, or never came, do not stay.
      holding_ = false;
      if (!cuttable_) {
        dropHeld();
      } else if (holdFrom_ >= written_) {
        buffer_.resize(static_cast<std::size_t>(holdFrom_ - written_));
      } else {
        buffer_.clear();
        clause = cutBackTo(startSize_ + holdFrom_);
      }
    }
    try {
      flush();
    } catch (const RunFailure& failure) {
      clause += std::string("; ") + failure.what();
    } catch (...) {
    }
  }
  closeDescriptor();
  return clause;
}

// An appending run that created its file and wrote nothing that stays removes the file
// again, while it still holds the lock, unless the path now names another file.
void OutputFile::removeIfMadeEmpty(const std::string& clause) {
  if (!created_ || !clause.empty() || fd_ < 0) return;
  struct stat now {};
  struct stat named {};
  if (::fstat(fd_, &now) != 0 || now.st_size != 0) return;
  if (::stat(target_.c_str(), &named) != 0 || !sameFile(named, now)) return;
  ::unlink(target_.c_str());
}

void OutputFile::closeDescriptor() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  fd_ = -1;
}

void OutputFile::closeFolder() {
  if (folderFd_ >= 0) ::close(folderFd_);
  folderFd_ = -1;
}

void writeThenCommit(OutputFile& output, const std::function<void()>& body) {
  try {
    body();
    output.commit();
  } catch (const RunFailure& failure) {
    const std::string clause = output.abandon();
    failRun(failure.what() + clause + output.leftoverTemporaries());
  } catch (const Interrupted& stop) {
    const std::string clause = output.abandon();
    throw Interrupted(stop.signal(), clause + output.leftoverTemporaries());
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
