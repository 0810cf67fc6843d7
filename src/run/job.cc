#include "run/job.h"

#include <unistd.h>

#include <memory>

#include "io/byte_source.h"
#include "io/input_file.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "io/output_file.h"
#include "output/csv_row.h"
#include "run/chunked_run.h"
#include "run/record_loop.h"

namespace tervale {

namespace {

// The inputs in turn, each opened when it is reached, so any number of files may be named.
class InputSequence {
 public:
  InputSequence(const Job& job, JobProgress* progress)
      : job_(job), progress_(progress != nullptr && progress->active() ? progress : nullptr) {}

  ByteSource* next() {
    bytesBefore_ += currentBytes();
    plainBytes_ = 0;
    inflating_ = nullptr;
    metered_.reset();
    current_.reset();
    if (index_ == job_.inputs.size()) return nullptr;
    const std::string& path = job_.inputs[index_++];
    auto file = job_.commandLineInputs ? std::make_unique<InputFile>(path)
                                       : std::make_unique<InputFile>(std::make_unique<FileSource>(path), false);
    inflating_ = file.get();
    current_ = std::move(file);
    metered_ = std::make_unique<Metered>(*this, *current_);
    return metered_.get();
  }

  void setCounters(const LineReader* reader, const long long* daysWritten) {
    reader_ = reader;
    daysWritten_ = daysWritten;
  }

  JobProgress::Counts counts() const {
    JobProgress::Counts counts;
    counts.bytesRead = bytesBefore_ + currentBytes();
    counts.records = reader_ ? reader_->linesRead() : 0;
    counts.daysWritten = daysWritten_ ? *daysWritten_ : 0;
    return counts;
  }

 private:
  // Counts the bytes of a plain input and reports progress at every block read.
  class Metered final : public ByteSource {
   public:
    Metered(InputSequence& owner, ByteSource& source) : owner_(owner), source_(source) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
      const std::size_t n = source_.read(buffer, capacity);
      owner_.plainBytes_ += static_cast<long long>(n);
      if (owner_.progress_ != nullptr) owner_.progress_->update(owner_.counts());
      return n;
    }
    const std::string& name() const override { return source_.name(); }
    void confirmIntact() override { source_.confirmIntact(); }

   private:
    InputSequence& owner_;
    ByteSource& source_;
  };

  // Bytes taken from the current file: compressed bytes for a compressed one.
  long long currentBytes() const { return inflating_ ? inflating_->bytesTaken() : plainBytes_; }

  const Job& job_;
  JobProgress* progress_;  // null when no progress is shown
  std::size_t index_ = 0;
  long long bytesBefore_ = 0;
  long long plainBytes_ = 0;
  std::unique_ptr<ByteSource> current_;
  InputFile* inflating_ = nullptr;  // current_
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

// Writes the header just before the first daily line, or when asked at the end: nothing
// goes out before the first record has been read, so an input that is no hourly record
// file leaves standard output empty.
class HeaderFirstSink final : public LineSink {
 public:
  HeaderFirstSink(LineSink& inner, std::string_view header) : inner_(inner), header_(header) {}
  void write(std::string_view lines) override {
    writeHeader();
    inner_.write(lines);
  }
  void flush() override { inner_.flush(); }
  void writeHeader() {
    if (header_.empty()) return;
    inner_.write(header_);
    header_ = {};
  }

 private:
  LineSink& inner_;
  std::string_view header_;
};

std::unique_ptr<OutputFile> openOutput(const Job& job, JobProgress* progress) {
  if (job.outputToStandardOutput) return std::make_unique<OutputFile>(STDOUT_FILENO, "standard output");
  OutputFile::Opening opening;
  opening.append = job.append;
  opening.promise = job.allOrNothing ? OutputFile::Promise::kAllOrNothing : OutputFile::Promise::kFinishedLines;
  if (progress != nullptr) opening.waitingForLock = [progress](const std::string& text) { progress->note(text); };
  return std::make_unique<OutputFile>(job.output, opening);
}

}  // namespace

namespace {

// The job on several threads: the stream cut into chunks at changes of station.
JobProgress::Counts runChunkedJob(DayState& day, const Job& job, int jobs, InputSequence& inputs,
                                  ByteSource& first, JobProgress* progress, DayListener* days) {
  ChunkedRunOptions options;
  options.jobs = jobs;
  if (job.chunkSize > 0) options.chunkSize = job.chunkSize;
  ChunkedRecordLoop loop(day, first, [&inputs] { return inputs.next(); }, options);

  std::unique_ptr<OutputFile> file = openOutput(job, progress);
  const std::string_view header = headerFor(job.format);
  const bool headerLater =
      job.header == HeaderRule::whenStartingEmpty && (!job.append || file->sizeAtOpen() == 0);
  HeaderFirstSink headed(*file, headerLater ? header : std::string_view());
  ChunkedRunCounts counts;
  writeThenCommit(*file, [&] {
    if (job.header == HeaderRule::unlessAppending && !job.append) file->write(header);
    LoopOutput how;
    how.format = job.format;
    how.listener = days;
    counts = loop.run(headed, how);
    headed.writeHeader();
  });
  JobProgress::Counts result = inputs.counts();
  result.records = counts.records;
  result.daysWritten = counts.daysWritten;
  return result;
}

}  // namespace

JobProgress::Counts runJob(DayState& day, const Job& job, JobProgress* progress, DayListener* days) {
  day.readingRules = job.readingRules;
  // Before anything is read: an output that is also an input would lose its records.
  refuseOutputOverInput(job.outputToStandardOutput ? "-" : job.output, job.inputs);
  InputSequence inputs(job, progress);
  ByteSource* first = inputs.next();
  if (const int jobs = job.jobs > 0 ? job.jobs : onlineCores(); jobs > 1) {
    return runChunkedJob(day, job, jobs, inputs, *first, progress, days);
  }
  LineReader reader(*first, day.readingRules.holdLimit());
  reader.setFollowingSources([&inputs] { return inputs.next(); });
  reader.prime();  // an unreadable input fails before the output is created or emptied

  std::unique_ptr<OutputFile> file = openOutput(job, progress);
  const std::string_view header = headerFor(job.format);
  const bool headerLater =
      job.header == HeaderRule::whenStartingEmpty && (!job.append || file->sizeAtOpen() == 0);
  HeaderFirstSink headed(*file, headerLater ? header : std::string_view());
  CountingSink output(headed);
  writeThenCommit(*file, [&] {
    if (job.header == HeaderRule::unlessAppending && !job.append) file->write(header);
    inputs.setCounters(&reader, &output.linesWritten);
    LoopOutput how;
    how.format = job.format;
    how.listener = days;
    runRecordLoop(day, reader, output, how);
    headed.writeHeader();
  });
  return inputs.counts();
}

}  // namespace tervale
