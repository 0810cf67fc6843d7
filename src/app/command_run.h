// app/command_run.h: a run configured by the command line instead of the parameter
// file: several inputs read as one stream (plain or gzip-compressed, "-" for standard
// input; other compressors and files that are no hourly record files refused), today's
// archive files read by default, the daily file in either format to a path or standard
// output, and what the run tells on standard error: warnings, the --stats line and the
// progress line.
#pragma once

#include "app/command_line.h"
#include "day/day_state.h"

namespace tervale {

/// Runs the job `line` describes. Throws RunFailure on a failure of the file layer.
/// Returns the exit status: 0, or 1 when --keep-going left inputs out.
int runWithCommandLine(DayState& day, const CommandLine& line);

}  // namespace tervale
