// app/command_run.h: a run configured by the command line instead of the parameter
// file: several inputs read as one stream (plain or gzip-compressed, "-" for standard
// input), the daily file to a path or standard output, append and archive modes, and
// the progress line.
#pragma once

#include "app/command_line.h"
#include "day/day_state.h"

namespace tervale {

/// Runs the job `line` describes. Throws RunFailure on a failure of the file layer.
void runWithCommandLine(DayState& day, const CommandLine& line);

}  // namespace tervale
