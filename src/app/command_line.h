// app/command_line.h: the command-line form of a run,
//   tervale-daily [--append] [--archive] [--progress] [-o OUTPUT] [INPUT...]
// With no argument at all the parameter file configures the run instead.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tervale {

struct CommandLine {
  bool append = false;    // keep the output's content and write no header
  bool archive = false;   // lines of any length; every group of the format stepped over
  bool progress = false;  // a status line on standard error when it is a terminal
  bool help = false;
  bool version = false;
  std::string output = "-";         // "-": standard output
  std::vector<std::string> inputs;  // "-": standard input; none given: standard input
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
