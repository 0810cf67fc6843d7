// run/job.h: one job of the program: its inputs, its output, whether it appends, and
// the reading rules. The parameter file and the command line each describe a job;
// runJob carries out either the same way: it opens the first input (so an unreadable
// input fails before the output is touched), refuses an output that is one of the
// inputs, opens the output and writes the header unless appending, runs the record
// loop, and closes the output.
#pragma once

#include <string>
#include <vector>

#include "day/day_state.h"

namespace tervale {

struct Job {
  std::vector<std::string> inputs;  // read one after another as one stream
  // Inputs read as the command line reads them: gzip-compressed files inflated, "-"
  // standard input. Otherwise every input is a plain file of that name.
  bool inflateInputs = false;
  std::string output;
  bool outputToStandardOutput = false;  // otherwise `output` names the file
  bool append = false;                  // keep the output's content, write no header
  ReadingRules readingRules;
};

/// Told how far the job has come, after every block read.
class JobProgress {
 public:
  struct Counts {
    long long bytesRead = 0;  // bytes taken from the input files (compressed bytes when so)
    long long records = 0;
    long long daysWritten = 0;
  };
  virtual ~JobProgress() = default;
  /// False when nothing is shown: the counts are then not gathered.
  virtual bool active() const = 0;
  virtual void update(const Counts& counts) = 0;
};

/// Runs `job` with the day state `day`. Throws RunFailure on a failure of the file layer.
void runJob(DayState& day, const Job& job, JobProgress* progress = nullptr);

}  // namespace tervale
