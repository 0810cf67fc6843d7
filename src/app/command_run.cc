#include "app/command_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/day_report.h"
#include "app/progress.h"
#include "io/gzip_member_sink.h"
#include "io/input_file.h"
#include "io/message_text.h"
#include "io/output_file.h"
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

// The stations of a list named by --station @FILE, one USAF-WBAN a line; blank lines and
// the blanks around a station are let be.
void addStationList(DaySelection& selection, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) failRun(path + ": cannot open station list: " + std::strerror(errno));
  std::string line;
  long long number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const std::string item = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    const std::optional<StationIdentity> id = parseStationIdentity(item);
    if (!id) failRun(path + ": line " + std::to_string(number) + ": not a station as USAF-WBAN (725300-94846): '" + item + "'");
    selection.addStation(*id);
  }
  if (in.bad()) failRun(path + ": cannot read station list: " + std::strerror(errno));
}

// What an output's name says of it: *.gz is written gzip-compressed, and *.csv or
// *.csv.gz holds CSV rows. The endings are taken in any case.
struct OutputName {
  bool gzip = false;
  bool csv = false;
};

bool endsWith(const std::string& name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    const char c = name[name.size() - ending.size() + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != ending[i]) return false;
  }
  return true;
}

OutputName outputName(const std::string& output) {
  OutputName name;
  if (isStandardStream(output)) return name;
  name.gzip = endsWith(output, ".gz");
  name.csv = endsWith(output, name.gzip ? ".csv.gz" : ".csv");
  return name;
}

// The table of --unwritten: all or nothing as the daily file, to a path, or to standard
// output when the daily lines go to a file; gzip-compressed when its name says so, as
// the daily file is.
class UnwrittenTable {
 public:
  explicit UnwrittenTable(const CommandLine& line) : file_(openFile(line)) {
    if (!outputName(line.unwritten).gzip) return;
    gzip_ = std::make_unique<GzipMemberSink>(*file_);
    gzip_->holdUncheckedIn(file_->placeToHoldDays());  // a FIFO keeps whole rows
  }
  /// A table not committed is abandoned: a FIFO keeps the rows written, in a gzip
  /// member cut short at a whole row.
  ~UnwrittenTable() {
    if (gzip_ && !committed_) gzip_->cutShort();
  }
  UnwrittenTable(const UnwrittenTable&) = delete;
  UnwrittenTable& operator=(const UnwrittenTable&) = delete;

  LineSink& rows() { return gzip_ ? static_cast<LineSink&>(*gzip_) : *file_; }

  void commit() {
    committed_ = true;
    if (gzip_) gzip_->finish(true);
    file_->commit();
  }

 private:
  static std::unique_ptr<OutputFile> openFile(const CommandLine& line) {
    if (isStandardStream(line.unwritten)) return std::make_unique<OutputFile>(STDOUT_FILENO, "standard output");
    refuseOutputOverInput(line.unwritten, line.inputs);
    // Both are renamed into place at the end: one would replace the other.
    const auto place = [](const std::string& path) {
      std::error_code ignored;
      return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored);
    };
    if (!isStandardStream(line.output) && place(line.unwritten) == place(line.output)) {
      failRun(line.unwritten + ": the table of --unwritten cannot be the daily file");
    }
    OutputFile::Opening opening;
    opening.promise = OutputFile::Promise::kAllOrNothing;
    return std::make_unique<OutputFile>(line.unwritten, opening);
  }

  std::unique_ptr<OutputFile> file_;     // declared first: abandoned after the member is cut short
  std::unique_ptr<GzipMemberSink> gzip_;
  bool committed_ = false;
};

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
    meter_.update({counts.bytesRead, totalBytes_, counts.records, counts.daysWritten, counts.daysHeld});
  }
  void note(const std::string& text) override { meter_.note(text); }

 private:
  ProgressMeter& meter_;
  long long totalBytes_;
};

}  // namespace

long long checkCommandLineInputs(const std::vector<std::string>& paths, bool keepGoing) {
  long long total = 0;
  for (const std::string& path : paths) {
    if (isStandardStream(path)) {
      total = -1;
      continue;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      if (keepGoing) continue;
      failRun(path + ": cannot open input file: " + std::strerror(errno));
    }
    if (total >= 0) total = S_ISREG(info.st_mode) ? total + info.st_size : -1;
    if (S_ISREG(info.st_mode) && !keepGoing) refuseOtherCompressor(path);
  }
  return total;
}

Job commandLineJob(const CommandLine& line) {
  const OutputName named = outputName(line.output);
  DailyFormat format = line.format;
  if (!line.formatGiven && named.csv) format = DailyFormat::csv;
  Job job;
  job.inputs = line.inputs;
  job.commandLineInputs = true;
  job.output = line.output;
  job.outputToStandardOutput = isStandardStream(line.output);
  job.append = line.append;
  job.allOrNothing = true;
  job.gzipOutput = named.gzip;
  job.refuseOtherFormat = true;
  // Today's archive files by default; --strict, the parameter file's rules.
  job.readingRules.archive = !line.strict;
  job.readingRules.strictAsked = line.strict;
  job.readingRules.judgeFirstRecords = true;
  job.format = format;
  job.header = line.noHeader ? HeaderRule::none : HeaderRule::whenStartingEmpty;
  job.jobs = line.jobs;
  job.chunkSize = line.chunkSize;
  job.keepGoing = line.keepGoing;
  job.selection = line.selection;
  for (const std::string& list : line.stationLists) addStationList(job.selection, list);
  return job;
}

bool formatAgainstOutputName(const CommandLine& line) {
  return line.formatGiven && outputName(line.output).csv && line.format != DailyFormat::csv;
}

int runWithCommandLine(DayState& day, const CommandLine& line) {
  const long long totalBytes = checkCommandLineInputs(line.inputs, line.keepGoing);
  if (formatAgainstOutputName(line) && !line.quiet) {
    writeToStandardError("tervale-daily: warning: " + escapeForMessage(line.output) +
                         ": --format fixed writes fixed-column lines into a file named as CSV\n");
  }
  Job job = commandLineJob(line);
  std::optional<UnwrittenTable> unwrittenTable;
  if (!line.unwritten.empty()) unwrittenTable.emplace(line);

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
  if (!line.quiet) {
    listeners.add(warnings);
    job.appendsAfter = [&warnings, &line](StationLastDays lastDays) {
      warnings.appendsAfter(std::move(lastDays), line.output);
    };
  }
  const bool summarise = line.stats || meter.active();
  if (summarise) listeners.add(stats);
  std::optional<UnwrittenRows> unwritten;
  if (unwrittenTable) listeners.add(unwritten.emplace(unwrittenTable->rows()));

  JobProgress::Counts counts;
  try {
    counts = runJob(day, job, &progress, &listeners);
    if (unwrittenTable) unwrittenTable->commit();
  } catch (const RunFailure&) {
    meter.finish();
    if (!line.quiet) warnings.finish(false);
    throw;
  }
  if (!line.quiet) warnings.finish(true, counts.summaryRecords);
  if (summarise) {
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
  } else {
    meter.finish();
  }
  // Keeping going, the run ends with the error line of each input left out.
  for (const std::string& failure : counts.inputsLeftOut) {
    writeToStandardError("tervale-daily: error: " + escapeForMessage(failure) + "\n");
  }
  return counts.inputsLeftOut.empty() ? 0 : 1;
}

}  // namespace tervale
