// io/output_file.h: the daily file, the one place where output bytes are written. Lines
// reach it whole and are written through a large buffer; what is left behind when a
// run cannot finish is decided here, whatever drives the run:
//
// - Finished lines (the parameter file's runs, standard output): days handed over
//   before a failure or a stopping signal stay, as whole lines. A write cut short is
//   completed, or the file is cut back to its last whole line.
// - All or nothing (the command line's -o FILE): the lines go to a temporary file in
//   FILE's folder, synced to the disk and renamed over FILE only by commit(), the folder
//   synced after; abandon() removes it, and an earlier FILE stays exactly as it was.
//   With --append the file is cut back to its size at the start instead, and removed
//   when this run created it. A FIFO or a device so named cannot take lines back: it
//   keeps finished lines.
//
// Either way, the days built from a compressed member are written only once the member
// has checked out (io/line_sink.h): a file that can be cut back is cut back to where the
// member's days began when the run ends before that; for another output (a pipe, a
// terminal, a FIFO or device named by -o FILE, which keeps what was written) the days
// are held, in memory up to a bound and past it in a temporary file without a name, in
// the output's folder or $TMPDIR, and dropped. A layer in front that cannot take back
// what it has handed on (gzip compression) holds them itself, in a place made here.
//
// A file is cut back only while it holds exactly its start content and this run's
// bytes: same file under its path, size as expected. A file that someone else has
// written to or emptied meanwhile is left alone (a cut-back never extends a file, nor
// removes another writer's lines), and the error line says so.
//
// An appending run holds an exclusive advisory lock (flock) on the file while it
// writes, so that two appending runs take turns; it refuses a file whose last byte is
// not a line end: an earlier run was cut short there, and new lines would be glued onto
// its torn one. A non-blocking descriptor that is not ready is waited for (poll), and a
// stopping signal ends a wait for a pipe or terminal that nobody reads: the run is then
// interrupted, having written whole lines.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/held_bytes.h"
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

  /// Where a layer in front of the file that cannot cut its bytes back at a line (the
  /// gzip layer) holds the days of a compressed member until its check, as the file
  /// holds its own: null where a failed run leaves none of this run's bytes in the
  /// output (a temporary file, a file cut back to its start), which then holds nothing.
  std::unique_ptr<HeldBytes> placeToHoldDays() const;
  /// Where bytes held back in front of the file go past what memory holds: the file's
  /// folder, where the room for the file is; "" ($TMPDIR) for standard output, a
  /// descriptor or a /dev/... path.
  std::string holdingFolder() const;

  void write(std::string_view lines) override;
  /// Where the promise is of finished lines, the days written from here on are held back
  /// until checkedSoFar(), and dropped should the run fail first (see above).
  void uncheckedFromHere() override;
  void checkedSoFar() override;
  /// Writes the buffered lines. Throws RunFailure naming the file when a write fails,
  /// after keeping only whole lines where the promise is of finished lines; Interrupted
  /// when a stopping signal comes while the output does not take them.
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
  /// Temporary files that earlier runs into the same file left in its folder (a run
  /// killed before its end leaves one): "" when there are none, otherwise a clause
  /// naming them for the error line ("; temporary files left by earlier runs: ...").
  std::string leftoverTemporaries() const;

 private:
  void openInPlace(const Opening& opening);
  int openTellingCreation(int flags);
  void openReplacement(const struct stat* existing);  // nullptr: no file yet
  void openFifoWhenRead();
  void lockForAppending(const Opening& opening);
  void refuseTornEnd();
  void writeLines(std::string_view lines);
  bool writeOut(std::string_view lines, std::size_t& done, int& error, bool& stopped);
  bool waitUntilWritable(int grace) const;
  std::string cutBackTo(long long size);
  void removeIfMadeEmpty(const std::string& clause);
  std::string temporaryPrefix() const;
  void removeTemporary();
  void closeDescriptor();
  void closeFolder();
  std::unique_ptr<HeldBytes> makeHeldBytes() const;
  void holdBack(std::string_view lines);
  void dropHeld();

  std::string name_;        // as given, for messages
  std::string target_;      // the file renamed over at commit (a symbolic link followed)
  std::string temporary_;   // the temporary file while replacing, else empty
  int folderFd_ = -1;       // ... and its folder, held open
  Promise promise_ = Promise::kFinishedLines;
  int fd_ = -1;
  bool ownsFd_ = true;
  bool mayBlock_ = false;   // a pipe, terminal, socket or device other than the null one: a write may wait
  bool cuttable_ = false;   // a regular file this run writes at its end
  bool created_ = false;    // an appended file that this run created
  long long startSize_ = 0;
  long long sizeAtOpen_ = -1;
  long long written_ = 0;   // bytes this run has put into the file, a partial write included
  bool failed_ = false;     // a write failed: nothing more is written
  bool settled_ = false;    // committed or abandoned
  std::string buffer_;
  bool holding_ = false;    // days of a compressed member not yet checked are written
  long long holdFrom_ = 0;  // ... from this many bytes of this run on
  std::unique_ptr<HeldBytes> held_;  // ... and held here, unless the file can be cut back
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
