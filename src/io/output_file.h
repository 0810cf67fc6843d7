// io/output_file.h: the daily file, the one place where output bytes are written. Lines
// reach it whole and are written through a large buffer; what is left behind when a
// run cannot finish is decided here, whatever drives the run:
//
// - Finished lines (the parameter file's runs, standard output): days handed over
//   before a failure or a stopping signal stay, as whole lines. A write cut short is
//   completed, or the file is cut back to its last whole line.
// - All or nothing (the command line's -o FILE): the lines go to a temporary file in
//   FILE's folder, renamed over FILE only by commit(); abandon() removes it, and an
//   earlier FILE stays exactly as it was. With --append the file is cut back to its
//   size at the start instead.
//
// A file is cut back only while it holds exactly its start content and this run's
// bytes: same file under its path, size as expected. A file that someone else has
// written to or emptied meanwhile is left alone (a cut-back never extends a file, nor
// removes another writer's lines), and the error line says so.
//
// An appending run holds an exclusive advisory lock (flock) on the file while it
// writes, so that two appending runs take turns; it refuses a file whose last byte is
// not a line end: an earlier run was cut short there, and new lines would be glued onto
// its torn one. A non-blocking descriptor that is not ready is waited for (poll).
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/line_sink.h"

namespace tervale {

class OutputFile final : public LineSink {
 public:
  enum class Promise { kFinishedLines, kAllOrNothing };

  struct Opening {
    bool append = false;  // keep the content and write after it; otherwise create or replace
    Promise promise = Promise::kFinishedLines;
    /// The file holds gzip members: its last byte ends a member's trailer, not a line,
    /// so an appending run does not look for a line end there.
    bool compressed = false;
    /// Called once, with a sentence to show, when another run holds the file's lock.
    std::function<void(const std::string&)> waitingForLock;
  };

  /// Opens `path` as `opening` says. Throws RunFailure when it cannot be opened or is
  /// refused, Interrupted when a stopping signal comes while it waits for the lock.
  OutputFile(std::string path, const Opening& opening);
  /// Writes to the inherited descriptor `fd` (standard output), named `name` in
  /// messages, with the promise of finished lines; not closed here.
  OutputFile(int fd, std::string name);
  /// Abandons the output unless commit() or abandon() was called.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// The size of a regular file once opened (and locked, when appending): 0 for a new
  /// or replaced one; -1 for a pipe, terminal or device.
  long long sizeAtOpen() const { return sizeAtOpen_; }

  void write(std::string_view lines) override;
  /// Writes the buffered lines. Throws RunFailure naming the file when a write fails,
  /// after keeping only whole lines where the promise is of finished lines.
  void flush() override;
  /// The run has ended well: writes the rest and settles the file (renames the
  /// temporary file over the target, closes, releases the lock). Throws RunFailure, or
  /// Interrupted when a stopping signal has come before the file was settled; the
  /// caller then abandons.
  void commit();
  /// The run has failed or was stopped: keeps the finished lines, or removes the
  /// temporary file, or cuts the file back to its start size, as the promise says.
  /// Returns "" when that went as promised, otherwise a clause to add to the error
  /// line ("; daily.txt not cut back: ...").
  std::string abandon() noexcept;

 private:
  void openInPlace(const Opening& opening);
  void openReplacement(const struct stat* existing);  // nullptr: no file yet
  void openFifoWhenRead();
  void lockForAppending(const Opening& opening);
  void refuseTornEnd();
  bool writeOut(std::size_t& done, int& error);
  std::string cutBackTo(long long size);
  void closeDescriptor();

  std::string name_;        // as given, for messages
  std::string target_;      // the file renamed over at commit (a symbolic link followed)
  std::string temporary_;   // the temporary file while replacing, else empty
  Promise promise_ = Promise::kFinishedLines;
  int fd_ = -1;
  bool ownsFd_ = true;
  bool cuttable_ = false;   // a regular file this run writes at its end
  long long startSize_ = 0;
  long long sizeAtOpen_ = -1;
  long long written_ = 0;   // bytes this run has put into the file, a partial write included
  bool failed_ = false;     // a write failed: nothing more is written
  bool settled_ = false;    // committed or abandoned
  std::string buffer_;
};

/// Runs `body`, which writes to `output`, then commits the output. When anything
/// throws, abandons the output, adds what abandon() says to the failure and throws it
/// on: a RunFailure or Interrupted with its clause, anything else unchanged.
void writeThenCommit(OutputFile& output, const std::function<void()>& body);

/// Fails before the output is touched when `output` (a path, or "-" for standard
/// output) is the same file as one of `inputs` or as what descriptor 0 reads: emptying or appending to a file that is still being read would
/// lose its records. Only regular files are compared.
void refuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace tervale
