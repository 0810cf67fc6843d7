// app/main.cc: the executable. With no argument it runs the job the parameter file
// describes; with arguments, the job the command line describes. A failure of the file
// layer writes one line to standard error and exits with status 1; a usage error, 2.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command_run.h"
#include "app/parameter_file.h"
#include "day/day_state.h"
#include "io/run_failure.h"

#ifndef TERVALE_VERSION
#define TERVALE_VERSION "0.0.0"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int runCommandLine(const std::vector<std::string>& arguments, tervale::DayState& day) {
  tervale::CommandLine line;
  try {
    line = tervale::parseCommandLine(arguments);
  } catch (const tervale::UsageError& error) {
    std::fprintf(stderr, "tervale-daily: usage error: %s (see tervale-daily --help)\n", error.what());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(tervale::usageText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (line.version) {
    std::printf("tervale-daily %s\n", TERVALE_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  tervale::runWithCommandLine(day, line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    auto day = std::make_unique<tervale::DayState>();
    if (argc <= 1) {
      tervale::runWithParameterFile(*day, tervale::kParameterFilePath);
      return 0;
    }
    return runCommandLine(std::vector<std::string>(argv + 1, argv + argc), *day);
  } catch (const tervale::RunFailure& failure) {
    std::fprintf(stderr, "tervale-daily: error: %s\n", failure.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tervale-daily: error: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tervale-daily: error: %s\n", e.what());
  }
  return kExitFailure;
}
