// app/main.cc: the executable. With no argument it runs the job the parameter file
// describes; with arguments, the job the command line describes. A failure of the file
// layer writes one line to standard error and exits with status 1; a usage error, 2;
// SIGINT, SIGTERM or SIGHUP, one line and 128 + the signal number.
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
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
#include "io/gzip_inflater.h"
#include "io/interruption.h"
#include "io/message_text.h"
#include "io/run_failure.h"

#ifndef TERVALE_VERSION
#define TERVALE_VERSION "0.0.0"
#endif

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;  // a run stopped by signal N exits with 128 + N, as shells do

// Under a limit on address space, the allocator's arenas are kept few. Each thread that
// allocates is given an arena of its own, which reserves 64 MiB of address space
// however little it holds: a few of them would take up a limit that the run's memory
// fits in many times over, and the chunks would find none left. The threads then share
// the arenas there are: slower, the same output.
void keepArenasWithinAddressSpace() {
#if defined(__GLIBC__)
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // A quarter of the limit at most, the first arena besides.
  constexpr rlim_t kArenaReserve = rlim_t{256} << 20;
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<rlim_t>(limit.rlim_cur / kArenaReserve, 1, 64)));
#endif
}

int runCommandLine(const std::vector<std::string>& arguments, tervale::DayState& day) {
  tervale::CommandLine line;
  try {
    line = tervale::parseCommandLine(arguments);
  } catch (const tervale::UsageError& error) {
    std::fprintf(stderr, "tervale-daily: usage error: %s (see tervale-daily --help)\n",
                 tervale::escapeForMessage(error.what()).c_str());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(tervale::usageText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (line.version) {
    // The gzip library that inflates the inputs; a .gz output is always deflated with zlib.
    const bool isal = tervale::defaultInflater() == tervale::InflaterKind::isal;
    std::printf("tervale-daily %s\ngzip input inflated with %s, .gz output deflated with zlib\n", TERVALE_VERSION,
                isal ? "ISA-L" : "zlib");
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  return tervale::runWithCommandLine(day, line);
}

}  // namespace

int main(int argc, char** argv) {
  keepArenasWithinAddressSpace();
  tervale::installInterruptionHandlers();
  try {
    auto day = std::make_unique<tervale::DayState>();
    if (argc <= 1) {
      tervale::runWithParameterFile(*day, tervale::kParameterFilePath);
      return 0;
    }
    return runCommandLine(std::vector<std::string>(argv + 1, argv + argc), *day);
  } catch (const tervale::Interrupted& stop) {
    std::fprintf(stderr, "tervale-daily: %s\n", tervale::escapeForMessage(stop.what()).c_str());
    return kExitSignalBase + stop.signal();
  } catch (const tervale::RunFailure& failure) {
    std::fprintf(stderr, "tervale-daily: error: %s\n", tervale::escapeForMessage(failure.what()).c_str());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tervale-daily: error: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tervale-daily: error: %s\n", tervale::escapeForMessage(e.what()).c_str());
  }
  return kExitFailure;
}
