// app/command_run.h: a run configured by the command line instead of the parameter
// file: several inputs read as one stream (plain or gzip-compressed, "-" for standard
// input; other compressors and files that are no hourly record files refused), today's
// archive files read by default, the daily file in either format to a path or standard
// output, and what the run tells on standard error: warnings, the --stats line and the
// progress line.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "day/day_state.h"
#include "run/job.h"

namespace tervale {

/// Fails (RunFailure) before anything is read or written when a named input does not
/// exist, or is a regular file compressed with xz, bzip2 or zstd; keeping going, such an
/// input is left out when its turn comes instead. Returns the bytes of the inputs when
/// all are regular files, else -1.
long long checkCommandLineInputs(const std::vector<std::string>& paths, bool keepGoing);

/// The job `line` describes: its output's format and compression by the output's name
/// unless --format says otherwise, the stations of its station lists read (throws
/// RunFailure when one cannot be read).
Job commandLineJob(const CommandLine& line);

/// --format fixed given for an output named as CSV (*.csv, *.csv.gz): worth a warning.
bool formatAgainstOutputName(const CommandLine& line);

/// Runs the job `line` describes. Throws RunFailure on a failure of the file layer.
/// Returns the exit status: 0, or 1 when --keep-going left inputs out.
int runWithCommandLine(DayState& day, const CommandLine& line);

}  // namespace tervale
