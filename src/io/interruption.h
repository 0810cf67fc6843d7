// io/interruption.h: SIGINT, SIGTERM and SIGHUP end a run at a whole line. The handler
// only records the signal; whoever reads input asks for it between blocks and while it
// waits for bytes, and throws Interrupted, so a run stops where a read failure would
// stop it: every line handed to the output is whole, and the output decides what stays
// (see io/output_file.h). SIGXFSZ is ignored, so a write over the file-size limit fails
// with EFBIG and takes the ordinary error path instead of killing the process.
//
// A program that runs the engine inside itself (the Python package) keeps its own
// handlers and learns of a stopping signal its own way; it hands the stop on with
// HostedRun::interrupt(), which every run then meets where the signal would have
// stopped the program: waiting for input, for room in a pipe, for an output's reader or
// lock, or between blocks.
#pragma once

#include <exception>
#include <string>

namespace tervale {

/// The run was asked to stop by a signal.
class Interrupted : public std::exception {
 public:
  /// `clause` is added to the text, e.g. what could not be undone.
  explicit Interrupted(int signal, const std::string& clause = "")
      : signal_(signal), text_("interrupted by " + signalName(signal) + clause) {}
  int signal() const { return signal_; }
  /// "interrupted by SIGTERM", then the clause.
  const char* what() const noexcept override { return text_.c_str(); }
  /// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
  static std::string signalName(int signal);

 private:
  int signal_;
  std::string text_;
};

/// Installs the handler of SIGINT, SIGTERM and SIGHUP and ignores SIGXFSZ. Signals that
/// were ignored when the program started (nohup, background jobs) stay ignored.
void installInterruptionHandlers();

/// The first stopping signal received, 0 while none was. Safe from any thread.
int interruptingSignal();

/// Throws Interrupted when a stopping signal has been received.
void throwIfInterrupted();

/// One run of the engine in a program that installs no handler of ours. While any
/// such run lasts, interrupt() stops the runs as `signal` stops the program; once the
/// last of them has ended the stop is forgotten, so the run after goes normally. Runs
/// that begin before the runs stopped have all ended are stopped too: one stop request
/// for every run of the process, as one signal is.
class HostedRun {
 public:
  HostedRun();
  ~HostedRun();
  HostedRun(const HostedRun&) = delete;
  HostedRun& operator=(const HostedRun&) = delete;

  /// Stops the hosted runs going on as `signal` would stop the program; none when none
  /// is. Safe from any thread, not from a signal handler.
  static void interrupt(int signal);
};

}  // namespace tervale
