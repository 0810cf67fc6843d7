// io/byte_source.h: where the hourly records come from. The record loop reads bytes
// through this interface so that tests and the fuzzer can supply input in memory;
// the executable reads files.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "io/run_failure.h"

namespace tervale {

/// An input file could not be opened for want of a descriptor (the process or the
/// system has none left): the failure of any open, with its message, which a reader
/// that opens files ahead of the stream takes as a sign to hold fewer open at once.
class NoDescriptorLeft final : public MachineLimit {
 public:
  using MachineLimit::MachineLimit;
};

/// A source that reads ahead on a thread of its own lends the reader the buffers it
/// reads into, so that lines are split where the kernel put the bytes instead of being
/// copied once more. Each block lent has roomBefore() writable bytes before its data,
/// where the reader puts the head of a line carried over from the block before, and
/// kSlackAfter writable bytes after it, for a search that reads a whole word past the
/// last byte. A block taken is the reader's until it gives it back.
class BlockLender {
 public:
  static constexpr std::size_t kSlackAfter = 64;
  struct Block {
    char* bytes = nullptr;  // the first byte of data
    std::size_t size = 0;   // 0: the source has ended
    int slot = -1;          // which of the lender's blocks
  };
  virtual std::size_t roomBefore() const = 0;
  /// The next block of the source, waited for; a block of size 0 at its end. Throws what
  /// reading the source threw once every byte read before the failure has been lent, and
  /// Interrupted after a stopping signal (io/interruption.h).
  virtual Block take() = 0;
  /// Hands back a block taken before, to be read into again.
  virtual void giveBack(const Block& block) = 0;

 protected:
  ~BlockLender() = default;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `capacity` bytes into `buffer`; returns 0 at the end of the input.
  /// Throws RunFailure naming the source when the read fails.
  virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
  /// The name used in error messages (the path of a file).
  virtual const std::string& name() const = 0;
  /// What the last read() says of the check of the bytes given: `member` is the
  /// compressed member they belong to (counted from 1; 0 for bytes that need no check),
  /// `earlierChecked` that every byte given before them has checked out. A compressed
  /// member checks out at its end: its first bytes come with every earlier member
  /// checked, and a read that gives nothing, at the end of the source, with all of them.
  struct ReadCheck {
    int member = 0;
    bool earlierChecked = true;
  };
  virtual ReadCheck lastReadCheck() const { return {}; }

  /// Called before a failure met in this source's bytes is reported, or when reading
  /// stops short of the end: a source that can tell whether the bytes it gave were
  /// damaged (a compressed file) checks `member` (0: the member of the bytes given last)
  /// to its end, and throws RunFailure naming the damage, which is then the cause to
  /// report. True when the bytes given are known sound, false when their check could
  /// not be made (reading failed first).
  virtual bool confirmIntact(int member) {
    (void)member;
    return true;
  }
  /// Without waiting: whether `member` (0: the member of the bytes given last) is known
  /// to have checked out already. For a run stopped by a signal, whose days of members
  /// that checked out stay.
  virtual bool knownIntact(int member) const {
    (void)member;
    return true;
  }

  /// A plain regular file, whose bytes may also be read in place at their offsets, from
  /// any thread: its descriptor, and the offset of the byte read() gives next.
  struct PlainFile {
    int fd = -1;
    long long nextOffset = 0;
  };
  /// The source as a plain regular file; none for a pipe, a compressed file or memory.
  virtual std::optional<PlainFile> plainFile() const { return std::nullopt; }

  /// The lender of the blocks this source reads ahead into, when it does; the reader
  /// then takes its bytes from it instead of calling read().
  virtual BlockLender* lender() { return nullptr; }

  /// Asks, from another thread, that a read waiting for bytes give up soon (it then
  /// fails): the run that reads is ending.
  virtual void stopReading() {}

  /// Called once read() has returned 0: the source may let go of its descriptor and its
  /// buffers, so that many sources read to their end hold none while they wait to be
  /// destroyed. Nothing is read after it.
  virtual void releaseAtEnd() {}
};

/// An input file read with large block reads. A pipe, terminal or other descriptor
/// that may keep the reader waiting is polled before it is read, so that a
/// non-blocking descriptor that has no bytes yet is waited for, and a stopping signal
/// (io/interruption.h) or a stop request ends the wait: read() then throws.
class FileSource final : public ByteSource {
 public:
  /// Opens `path` for reading; throws RunFailure when it cannot be opened,
  /// NoDescriptorLeft when that is for want of a descriptor.
  explicit FileSource(std::string path);
  /// Reads the open descriptor `fd` (standard input), named `name`; not closed here.
  FileSource(int fd, std::string name);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  /// Throws Interrupted after a stopping signal, RunFailure when the read fails or
  /// `stop` (see setStopRequest) was set while waiting for bytes.
  std::size_t read(char* buffer, std::size_t capacity) override;
  const std::string& name() const override { return path_; }
  std::optional<PlainFile> plainFile() const override;
  /// A flag, set by another thread, that ends a wait for bytes; nullptr: none.
  void setStopRequest(const std::atomic<bool>* stop) { stop_ = stop; }
  /// Closes the descriptor (one this opened) once the file has been read to its end.
  void releaseAtEnd() override;

 private:
  void waitForBytes();

  std::string path_;
  int fd_ = -1;
  bool ownsFd_ = true;
  bool mayWait_ = false;  // not a regular file: a read may wait for a writer
  const std::atomic<bool>* stop_ = nullptr;
};

/// Bytes held in memory, handed out at most `chunk` bytes per read, so tests can show
/// that block boundaries never change a result.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string_view data, std::string name = "input", std::size_t chunk = 1 << 20)
      : data_(data), name_(std::move(name)), chunk_(chunk == 0 ? 1 : chunk) {}
  std::size_t read(char* buffer, std::size_t capacity) override;
  const std::string& name() const override { return name_; }

 private:
  std::string_view data_;
  std::string name_;
  std::size_t chunk_;
};

}  // namespace tervale
