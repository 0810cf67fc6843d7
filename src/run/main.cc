// run/main.cc: the executable. Runs the job the parameter file describes; on a failure
// of the file layer writes one line to standard error and exits with status 1.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "run/day_state.h"
#include "run/parameter_file.h"
#include "run/run_error.h"

int main() {
  try {
    auto day = std::make_unique<tervale::DayState>();
    tervale::runWithParameterFile(*day, tervale::kParameterFilePath);
    return 0;
  } catch (const tervale::RunFailure& failure) {
    std::fprintf(stderr, "tervale-daily: error: %s\n", failure.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tervale-daily: error: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tervale-daily: error: %s\n", e.what());
  }
  return 1;
}
