#include "app/command_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/progress.h"
#include "decode/hourly_record.h"
#include "io/input_file.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "io/run_failure.h"
#include "output/daily_line.h"
#include "run/record_loop.h"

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

// The inputs in turn, each opened when it is reached, so any number of files may be named.
class InputSequence {
 public:
  InputSequence(const std::vector<std::string>& paths, ProgressMeter& meter, long long totalBytes)
      : paths_(paths), meter_(meter), counts_{0, totalBytes, 0, 0} {}

  ByteSource* next() {
    if (current_) bytesBefore_ += current_->bytesTaken();
    current_.reset();
    if (index_ == paths_.size()) return nullptr;
    current_ = std::make_unique<InputFile>(paths_[index_++]);
    metered_ = std::make_unique<Metered>(*this, *current_);
    return metered_.get();
  }

  void setCounters(const LineReader* reader, const long long* daysWritten) {
    reader_ = reader;
    daysWritten_ = daysWritten;
  }

  void finish() { meter_.finish(); }

 private:
  // Reports progress at every block read.
  class Metered final : public ByteSource {
   public:
    Metered(InputSequence& owner, InputFile& file) : owner_(owner), file_(file) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
      const std::size_t n = file_.read(buffer, capacity);
      owner_.report();
      return n;
    }
    const std::string& name() const override { return file_.name(); }

   private:
    InputSequence& owner_;
    InputFile& file_;
  };

  void report() {
    if (!meter_.active()) return;
    counts_.bytesRead = bytesBefore_ + (current_ ? current_->bytesTaken() : 0);
    counts_.records = reader_ ? reader_->linesRead() : 0;
    counts_.daysWritten = daysWritten_ ? *daysWritten_ : 0;
    meter_.update(counts_);
  }

  const std::vector<std::string>& paths_;
  ProgressMeter& meter_;
  ProgressMeter::Counts counts_;
  std::size_t index_ = 0;
  long long bytesBefore_ = 0;
  std::unique_ptr<InputFile> current_;
  std::unique_ptr<Metered> metered_;
  const LineReader* reader_ = nullptr;
  const long long* daysWritten_ = nullptr;
};

// Counts the daily lines handed to the output.
class CountingSink final : public LineSink {
 public:
  explicit CountingSink(LineSink& inner) : inner_(inner) {}
  void write(std::string_view lines) override {
    inner_.write(lines);
    ++linesWritten;
  }
  void flush() override { inner_.flush(); }
  long long linesWritten = 0;

 private:
  LineSink& inner_;
};

std::unique_ptr<FileSink> openOutput(const CommandLine& line) {
  if (isStandardStream(line.output)) return std::make_unique<FileSink>(STDOUT_FILENO, "standard output");
  refuseOutputOverInput(line.output, line.inputs);
  return std::make_unique<FileSink>(line.output, line.append);
}

}  // namespace

void runWithCommandLine(DayState& day, const CommandLine& line) {
  day.readingRules.archive = line.archive;
  const long long totalBytes = checkInputs(line.inputs);

  ProgressMeter meter(line.progress, STDERR_FILENO);
  InputSequence inputs(line.inputs, meter, totalBytes);
  ByteSource* first = inputs.next();
  LineReader reader(*first, day.readingRules.holdLimit());
  reader.setFollowingSources([&inputs] { return inputs.next(); });
  reader.prime();  // an unreadable input fails before the output is created or emptied

  std::unique_ptr<FileSink> file = openOutput(line);
  if (!line.append) file->write(headerLine());
  CountingSink output(*file);
  inputs.setCounters(&reader, &output.linesWritten);
  runRecordLoop(day, reader, output);
  file->close();
  inputs.finish();
}

}  // namespace tervale
