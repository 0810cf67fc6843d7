#include "app/command_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "app/day_report.h"
#include "app/progress.h"
#include "io/input_file.h"
#include "io/run_failure.h"
#include "run/job.h"

namespace tervale {

namespace {

bool isStandardStream(const std::string& path) { return path == "-"; }

// Fails when the regular file `path` begins with the magic bytes of a compressor that is
// not inflated here.
void refuseOtherCompressor(const std::string& path) {
  unsigned char head[6];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // reported when the file is reached
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  const char* compressor = n > 0 ? otherCompressor(head, static_cast<std::size_t>(n)) : nullptr;
  if (compressor != nullptr) failRun(compressedWithMessage(path, compressor, false));
}

// Fails before anything is read or written when a named input does not exist, or is a
// regular file of a compressed kind that is not read.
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
    if (S_ISREG(info.st_mode)) refuseOtherCompressor(path);
  }
  return total;
}

void writeToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more can be told
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Shows the job's progress on the status line.
class MeterProgress final : public JobProgress {
 public:
  MeterProgress(ProgressMeter& meter, long long totalBytes) : meter_(meter), totalBytes_(totalBytes) {}
  bool active() const override { return meter_.active(); }
  void update(const Counts& counts) override {
    meter_.update({counts.bytesRead, totalBytes_, counts.records, counts.daysWritten});
  }
  void note(const std::string& text) override { meter_.note(text); }

 private:
  ProgressMeter& meter_;
  long long totalBytes_;
};

}  // namespace

void runWithCommandLine(DayState& day, const CommandLine& line) {
  const long long totalBytes = checkInputs(line.inputs);
  Job job;
  job.inputs = line.inputs;
  job.commandLineInputs = true;
  job.output = line.output;
  job.outputToStandardOutput = isStandardStream(line.output);
  job.append = line.append;
  job.allOrNothing = true;
  // Today's archive files by default; --strict, the parameter file's rules.
  job.readingRules.archive = !line.strict;
  job.readingRules.strictAsked = line.strict;
  job.readingRules.judgeFirstRecords = true;
  job.format = line.format;
  job.header = line.noHeader ? HeaderRule::none : HeaderRule::whenStartingEmpty;
  job.jobs = line.jobs;
  job.chunkSize = line.chunkSize;

  const auto start = std::chrono::steady_clock::now();
  ProgressMeter meter(line.progress, STDERR_FILENO);
  MeterProgress progress(meter, totalBytes);
  // A warning takes the status line's place; the line is drawn again below it.
  DayWarnings warnings([&meter](std::string_view text) {
    meter.finish();
    writeToStandardError(text);
  });
  RunStats stats;
  DayListeners listeners;
  if (!line.quiet) listeners.add(warnings);
  const bool summarise = line.stats || meter.active();
  if (summarise) listeners.add(stats);

  JobProgress::Counts counts;
  try {
    counts = runJob(day, job, &progress, &listeners);
  } catch (const RunFailure&) {
    meter.finish();
    if (!line.quiet) warnings.finish(false);
    throw;
  }
  if (!line.quiet) warnings.finish(true, counts.summaryRecords);
  if (!summarise) return meter.finish();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::optional<long long> summaryRecords;
  if (job.readingRules.skipsSummaryRecords()) summaryRecords = counts.summaryRecords;
  const std::string summary = "tervale-daily: " + stats.summary(counts.bytesRead, seconds, summaryRecords) + "\n";
  // The status line ends with the summary instead of vanishing; --stats alone writes it.
  if (meter.active()) {
    meter.finish(summary);
  } else {
    writeToStandardError(summary);
  }
}

}  // namespace tervale
