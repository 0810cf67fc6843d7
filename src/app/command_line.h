// app/command_line.h: the command-line form of a run,
//   tervale-daily [OPTION]... [INPUT]...
// With no argument at all the parameter file configures the run instead. Options follow
// the usual conventions: long options with "--name VALUE" or "--name=VALUE" and any
// unambiguous prefix of their name, short options bundled ("-qo FILE") or with their
// value attached ("-oFILE"), "--" ending the options, and "-" naming standard input.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/daily_format.h"
#include "run/day_selection.h"

namespace tervale {

struct CommandLine {
  bool append = false;    // keep the output's content; a header only when it is empty
  bool strict = false;    // the parameter-file reading rules: 1024-character lines, 68 groups
  bool noHeader = false;  // no header line or row
  bool quiet = false;     // no warnings
  bool stats = false;     // a summary line on standard error at the end
  bool progress = false;  // a status line on standard error when it is a terminal
  bool help = false;
  bool version = false;
  DailyFormat format = DailyFormat::fixed;
  bool formatGiven = false;   // --format was given; otherwise the output's name may choose
  int jobs = 0;               // worker threads; 0: one per online core
  std::size_t chunkSize = 0;  // bytes of the chunks the stream is cut into; 0: the default
  std::string output = "-";         // "-": standard output
  std::vector<std::string> inputs;  // "-": standard input; none given: standard input
  bool keepGoing = false;           // an input that fails is left out and the run goes on
  std::string unwritten;            // the table of station-days not written; empty: none
  // The station-days written: the stations and dates of --station, --from and --to, and
  // the stations of the lists named by --station @FILE (read when the run starts).
  DaySelection selection;
  std::vector<std::string> stationLists;
};

/// A command line that cannot be followed; the run ends with exit status 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

/// Parses the arguments after the program name. Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

/// The text --help prints.
std::string usageText();

}  // namespace tervale
