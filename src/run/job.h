// run/job.h: one job of the program: its inputs, its output, whether it appends, the
// reading rules, the format of the daily lines and when the header is written. The
// parameter file and the command line each describe a job; runJob carries out either
// the same way: it opens the first input (so an unreadable input fails before the
// output is touched), refuses an output that is one of the inputs, opens the output,
// writes the header as the job's rule says, runs the record loop, and closes the output.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "day/day_state.h"
#include "io/line_sink.h"
#include "output/daily_format.h"
#include "run/appended_file.h"
#include "run/day_selection.h"
#include "run/record_loop.h"

namespace tervale {

/// When the header line (or row) is written.
enum class HeaderRule {
  // The parameter file's: at once on a new file, before any record is read; never when
  // appending.
  unlessAppending,
  // The command line's: on a new file, or on one appended to that was missing or empty;
  // just before the first daily line, or at the end when none came, so that nothing
  // goes out before the first record has been read.
  whenStartingEmpty,
  none,
};

struct Job {
  std::vector<std::string> inputs;  // read one after another as one stream
  // A gzip-compressed input is inflated, whatever its name. Inputs read as the command
  // line reads them: "-" is standard input, and a file compressed with xz, bzip2 or zstd
  // is refused with a message naming the way to feed it. Otherwise every input is the
  // file of that name.
  bool commandLineInputs = false;
  std::string output;
  bool outputToStandardOutput = false;  // otherwise `output` names the file
  // When set, the daily lines go to this sink (not owned) and no file is opened:
  // `output`, `append` and `allOrNothing` do not apply, and what a failed job leaves in
  // the sink is for its owner to drop.
  LineSink* sink = nullptr;
  bool append = false;                  // keep the output's content
  // The output written as one gzip member (io/gzip_member_sink.h); appending adds a
  // member after those there. Only for outputs written all or nothing.
  bool gzipOutput = false;
  // Appending onto a file with content, the command line's way: a file of the other
  // format, or compressed when the output is not (or the reverse), is refused before
  // anything is written (run/appended_file.h), and `appendsAfter`, when set, is given
  // the last day of each station in the file, before the first day ends.
  bool refuseOtherFormat = false;
  std::function<void(StationLastDays)> appendsAfter;
  // What a failed or stopped job leaves in a named output: nothing new (a new file
  // replaces the old one only at a good end; an appended file is cut back to its start),
  // otherwise the days finished before the failure, as whole lines.
  bool allOrNothing = false;
  ReadingRules readingRules;
  DailyFormat format = DailyFormat::fixed;
  HeaderRule header = HeaderRule::unlessAppending;
  // Threads the records are summarized on (0: one per online core) and the bytes of the
  // chunks the stream is cut into for them (0: the default); neither changes a byte of
  // the output.
  int jobs = 0;
  std::size_t chunkSize = 0;
  // An input that fails (cannot be opened or read, damaged compressed data, a bad
  // record, no hourly record file) is left out whole, as if it had not been named: none
  // of its days are written or told, the day state goes on from where the inputs before
  // it left it, and the run goes on. The job then ends well, naming the inputs left out.
  bool keepGoing = false;
  // The station-days written and told as selected; each keeps the values of a run that
  // writes them all.
  DaySelection selection;
};

/// Told how far the job has come, after every block read.
class JobProgress {
 public:
  struct Counts {
    long long bytesRead = 0;  // bytes taken from the input files (compressed bytes when so)
    long long records = 0;
    long long daysWritten = 0;
    long long summaryRecords = 0;  // summary records stepped over; known at the end
    // With keepGoing, at the end: the error line of each input left out, in input order.
    std::vector<std::string> inputsLeftOut;
    // With keepGoing, while the run goes on: the lines of the days of the input being
    // read, held until it has been read to its end (not among daysWritten yet).
    long long daysHeld = 0;
  };
  virtual ~JobProgress() = default;
  /// False when nothing is shown: the counts are then not gathered.
  virtual bool active() const = 0;
  virtual void update(const Counts& counts) = 0;
  /// Shows a sentence on the progress line: the job is waiting for something.
  virtual void note(const std::string& text) { (void)text; }
};

/// Runs `job` with the day state `day`, telling `days` (when given) of every station-day
/// ended. Returns the counts at the end. Throws RunFailure on a failure of the file layer,
/// Interrupted when SIGINT, SIGTERM or SIGHUP stopped it. The output is settled either
/// way: committed at a good end, otherwise abandoned as its promise says
/// (io/output_file.h).
JobProgress::Counts runJob(DayState& day, const Job& job, JobProgress* progress = nullptr,
                           DayListener* days = nullptr);

}  // namespace tervale
