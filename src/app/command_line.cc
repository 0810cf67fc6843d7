#include "app/command_line.h"

namespace tervale {

namespace {

struct Flag {
  const char* name;
  bool CommandLine::*field;
};

constexpr Flag kFlags[] = {
    {"--append", &CommandLine::append},     {"--archive", &CommandLine::archive},
    {"--progress", &CommandLine::progress}, {"--help", &CommandLine::help},
    {"-h", &CommandLine::help},             {"--version", &CommandLine::version},
};

bool setFlag(CommandLine& line, const std::string& argument) {
  for (const Flag& flag : kFlags) {
    if (argument == flag.name) {
      line.*flag.field = true;
      return true;
    }
  }
  return false;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  bool outputGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      line.inputs.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-o" || argument == "--output") {
      if (i + 1 == arguments.size()) throw UsageError("option " + argument + " needs a file name");
      if (outputGiven) throw UsageError("only one output may be given");
      line.output = arguments[++i];
      outputGiven = true;
    } else if (argument.rfind("--output=", 0) == 0) {
      if (outputGiven) throw UsageError("only one output may be given");
      line.output = argument.substr(9);
      outputGiven = true;
    } else if (!setFlag(line, argument)) {
      throw UsageError("unknown option '" + argument + "'");
    }
  }
  if (line.inputs.empty()) line.inputs.push_back("-");
  return line;
}

std::string usageText() {
  return "Usage: tervale-daily [--append] [--archive] [--progress] [-o OUTPUT] [INPUT...]\n"
         "       tervale-daily\n"
         "\n"
         "Turns hourly surface weather observations into fixed-column daily station summaries.\n"
         "\n"
         "With no arguments the run is configured by the parameter file Tervale/Param.txt under\n"
         "the working directory: line 1 the input path, line 2 the output path, and an optional\n"
         "line 3 'APPEND' to append to the output instead of emptying it and writing the header.\n"
         "\n"
         "With arguments the parameter file is not read:\n"
         "  INPUT...        hourly files read one after another as one stream; '-' or none is\n"
         "                  standard input; gzip-compressed files are recognised and inflated\n"
         "  -o, --output F  write the daily file to F ('-', the default, is standard output)\n"
         "  --append        keep F's content and append, without a header line\n"
         "  --archive       read today's archive files: lines of any length, additional-data\n"
         "                  counts above 919, and every group of the record format stepped over\n"
         "  --progress      show a status line on standard error when it is a terminal\n"
         "  -h, --help      print this text\n"
         "  --version       print the version\n"
         "\n"
         "Exit status: 0 success, 1 a file could not be read or written or a record is\n"
         "malformed (one error line on standard error), 2 a usage error.\n";
}

}  // namespace tervale
