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
/// exist, or is a regular file compressed with xz, bzip2 or zstd. Returns the bytes of the
/// inputs, or -1 when one of them is not a regular file (standard input, a pipe).
long long checkCommandLineInputs(const std::vector<std::string>& paths);

/// The job `line` describes.
Job commandLineJob(const CommandLine& line);

/// Runs the job `line` describes. Throws RunFailure on a failure of the file layer.
void runWithCommandLine(DayState& day, const CommandLine& line);

}  // namespace tervale
