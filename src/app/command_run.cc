#include "app/command_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/progress.h"
#include "io/run_failure.h"
#include "run/job.h"

namespace tervale {

namespace {

bool isStandardStream(const std::string& path) { return path == "-"; }

// Fails before anything is read or written when a named input does not exist.
long long checkInputs(const std::vector<std::string>& paths) {
  long long total = 0;
  for (const std::string& path : paths) {
    if (isStandardStream(path)) {
      total = -1;
      continue;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) failRun(path + ": cannot open input file: " + std::strerror(errno));
    if (total >= 0) total = S_ISREG(info.st_mode) ? total + info.st_size : -1;
  }
  return total;
}

// Shows the job's progress on the status line.
class MeterProgress final : public JobProgress {
 public:
  MeterProgress(ProgressMeter& meter, long long totalBytes) : meter_(meter), totalBytes_(totalBytes) {}
  bool active() const override { return meter_.active(); }
  void update(const Counts& counts) override {
    meter_.update({counts.bytesRead, totalBytes_, counts.records, counts.daysWritten});
  }

 private:
  ProgressMeter& meter_;
  long long totalBytes_;
};

}  // namespace

void runWithCommandLine(DayState& day, const CommandLine& line) {
  const long long totalBytes = checkInputs(line.inputs);
  Job job;
  job.inputs = line.inputs;
  job.inflateInputs = true;
  job.output = line.output;
  job.outputToStandardOutput = isStandardStream(line.output);
  job.append = line.append;
  // Today's archive files by default; --strict, the parameter file's rules.
  job.readingRules.archive = !line.strict;
  job.readingRules.strictAsked = line.strict;
  job.format = line.format;
  job.header = line.noHeader ? HeaderRule::none : HeaderRule::whenStartingEmpty;

  ProgressMeter meter(line.progress, STDERR_FILENO);
  MeterProgress progress(meter, totalBytes);
  runJob(day, job, &progress);
  meter.finish();
}

}  // namespace tervale
