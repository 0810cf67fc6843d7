#include "run/job.h"

#include <unistd.h>

#include <memory>

#include "io/byte_source.h"
#include "io/input_file.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "output/daily_line.h"
#include "run/record_loop.h"

namespace tervale {

namespace {

// The inputs in turn, each opened when it is reached, so any number of files may be named.
class InputSequence {
 public:
  InputSequence(const Job& job, JobProgress* progress)
      : job_(job), progress_(progress != nullptr && progress->active() ? progress : nullptr) {}

  ByteSource* next() {
    if (inflating_) bytesBefore_ += inflating_->bytesTaken();
    inflating_ = nullptr;
    metered_.reset();
    current_.reset();
    if (index_ == job_.inputs.size()) return nullptr;
    const std::string& path = job_.inputs[index_++];
    if (job_.inflateInputs) {
      auto file = std::make_unique<InputFile>(path);
      inflating_ = file.get();
      current_ = std::move(file);
    } else {
      current_ = std::make_unique<FileSource>(path);
    }
    if (progress_ == nullptr) return current_.get();
    metered_ = std::make_unique<Metered>(*this, *current_);
    return metered_.get();
  }

  void setCounters(const LineReader* reader, const long long* daysWritten) {
    reader_ = reader;
    daysWritten_ = daysWritten;
  }

 private:
  // Reports progress at every block read.
  class Metered final : public ByteSource {
   public:
    Metered(InputSequence& owner, ByteSource& source) : owner_(owner), source_(source) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
      const std::size_t n = source_.read(buffer, capacity);
      owner_.report();
      return n;
    }
    const std::string& name() const override { return source_.name(); }

   private:
    InputSequence& owner_;
    ByteSource& source_;
  };

  void report() {
    counts_.bytesRead = bytesBefore_ + (inflating_ ? inflating_->bytesTaken() : 0);
    counts_.records = reader_ ? reader_->linesRead() : 0;
    counts_.daysWritten = daysWritten_ ? *daysWritten_ : 0;
    progress_->update(counts_);
  }

  const Job& job_;
  JobProgress* progress_;  // null when no progress is shown
  JobProgress::Counts counts_;
  std::size_t index_ = 0;
  long long bytesBefore_ = 0;
  std::unique_ptr<ByteSource> current_;
  InputFile* inflating_ = nullptr;  // current_, when it is read as the command line reads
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

std::unique_ptr<FileSink> openOutput(const Job& job) {
  if (job.outputToStandardOutput) return std::make_unique<FileSink>(STDOUT_FILENO, "standard output");
  refuseOutputOverInput(job.output, job.inputs);
  return std::make_unique<FileSink>(job.output, job.append);
}

}  // namespace

void runJob(DayState& day, const Job& job, JobProgress* progress) {
  day.readingRules = job.readingRules;
  InputSequence inputs(job, progress);
  ByteSource* first = inputs.next();
  LineReader reader(*first, day.readingRules.holdLimit());
  reader.setFollowingSources([&inputs] { return inputs.next(); });
  reader.prime();  // an unreadable input fails before the output is created or emptied

  std::unique_ptr<FileSink> file = openOutput(job);
  if (!job.append) file->write(headerLine());
  CountingSink output(*file);
  inputs.setCounters(&reader, &output.linesWritten);
  runRecordLoop(day, reader, output);
  file->close();
}

}  // namespace tervale
