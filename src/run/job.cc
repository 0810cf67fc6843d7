#include "run/job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "day/record_fault.h"
#include "decode/record_layout.h"
#include "io/byte_source.h"
#include "io/descriptor_budget.h"
#include "io/gzip_member_sink.h"
#include "io/input_file.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "io/output_file.h"
#include "io/read_ahead.h"
#include "io/run_failure.h"
#include "output/csv_row.h"
#include "run/held_days.h"
#include "run/threaded_run.h"
#include "run/record_loop.h"

namespace tervale {

namespace {

// The inputs in turn, as one stream. A few regular files after the one being read are
// opened ahead of it, so that several compressed inputs inflate at once, each on its own
// thread and a few blocks ahead; the rest are opened as they come near, so any number
// of files may be named and memory stays bounded. A file that cannot be opened or read
// ahead fails only when the stream reaches it, with the message it would have given
// then; standard input, pipes and other files that may keep a reader waiting, and files
// that are not there (yet), are opened only when reached. Files are opened ahead once the
// output is open, and only while a descriptor remains spare beside them (for what a
// failure needs); once one is refused, no more are held ahead than were then, so a run
// never needs more descriptors than the single loop, which opens each file when it
// reaches it.
//
// With `readAhead`, a plain regular file being read is read ahead on a thread of its own
// (io/read_ahead.h), so that the kernel's copy of its bytes leaves the record loop's core.
//
// The bytes taken so far are counted as the blocks come, on whichever thread reads; the
// progress line is told at every block only when `toldAtReads` (one record loop, reading
// on the calling thread), otherwise the writing thread tells it (bytesSoFar()).
class InputSequence {
 public:
  InputSequence(const Job& job, JobProgress* progress, std::size_t filesAhead, bool readAhead = false,
                bool toldAtReads = true)
      : job_(job),
        progress_(progress != nullptr && progress->active() && toldAtReads ? progress : nullptr),
        filesAhead_(filesAhead),
        readAhead_(readAhead) {}

  // The next input, or nullptr after the last. The one before stays open until the next
  // one is (the last one to the end): when opening fails, or a failure comes after the
  // end of the input, the reader can still ask the one it read last whether its bytes
  // were intact.
  ByteSource* next() {
    std::unique_ptr<InputFile> file;
    if (!ahead_.empty()) {
      Opened opened = std::move(ahead_.front());
      ahead_.pop_front();
      if (opened.failure) std::rethrow_exception(opened.failure);
      file = std::move(opened.file);
    } else if (opened_ < job_.inputs.size()) {
      file = open(job_.inputs[opened_++]);
    } else {
      return nullptr;
    }
    bytesBefore_ += currentBytes();
    metered_.reset();
    readingAhead_.reset();
    current_ = std::move(file);
    if (openingAhead_) openAhead();
    ByteSource* source = current_.get();
    if (readAhead_ && current_->plainFile()) {
      try {
        readingAhead_ = std::make_unique<ReadAhead>(*current_, holdLimit(job_.readingRules));
        source = readingAhead_.get();
      } catch (const std::exception&) {
        // No thread or memory to spare (a limit on threads, say): the file is read as the
        // lines come, as it would be on one core.
      }
    }
    metered_ = std::make_unique<Metered>(*this, *source);
    return metered_.get();
  }

  // Closes the input being read, once it is done with: an input read on its own needs
  // its descriptor no longer when the next one is opened.
  void closeCurrent() {
    bytesBefore_ += currentBytes();
    metered_.reset();
    readingAhead_.reset();
    current_.reset();
  }

  // Starts opening files ahead of the stream; called once the output is open.
  void openFilesAhead() {
    openingAhead_ = true;
    openAhead();
  }

  // Where the progress line takes the records read (`recordsBefore` and those of
  // `reader`), the days written and, keeping going, those held.
  void setCounters(const LineReader* reader, const long long* daysWritten, long long recordsBefore = 0,
                   const long long* daysHeld = nullptr) {
    reader_ = reader;
    daysWritten_ = daysWritten;
    recordsBefore_ = recordsBefore;
    daysHeld_ = daysHeld;
  }

  JobProgress::Counts counts() const {
    JobProgress::Counts counts;
    counts.bytesRead = bytesBefore_ + currentBytes();
    counts.records = recordsBefore_ + (reader_ ? reader_->linesRead() : 0);
    counts.daysWritten = daysWritten_ ? *daysWritten_ : 0;
    counts.daysHeld = daysHeld_ ? *daysHeld_ : 0;
    return counts;
  }

  // The bytes taken from the inputs so far; safe from any thread.
  long long bytesSoFar() const { return bytesSoFar_.load(std::memory_order_relaxed); }

 private:
  // Reports progress at every block read or taken.
  class Metered final : public ByteSource, public BlockLender {
   public:
    Metered(InputSequence& owner, ByteSource& source)
        : owner_(owner), source_(source), lender_(source.lender()) {}
    std::size_t read(char* buffer, std::size_t capacity) override {
      const std::size_t n = source_.read(buffer, capacity);
      owner_.blockTaken();
      return n;
    }
    const std::string& name() const override { return source_.name(); }
    bool confirmIntact(int member) override { return source_.confirmIntact(member); }
    ReadCheck lastReadCheck() const override { return source_.lastReadCheck(); }
    bool knownIntact(int member) const override { return source_.knownIntact(member); }
    std::optional<PlainFile> plainFile() const override { return source_.plainFile(); }
    BlockLender* lender() override { return lender_ != nullptr ? this : nullptr; }
    std::size_t roomBefore() const override { return lender_->roomBefore(); }
    Block take() override {
      const Block block = lender_->take();
      owner_.blockTaken();
      return block;
    }
    void giveBack(const Block& block) override { lender_->giveBack(block); }

   private:
    InputSequence& owner_;
    ByteSource& source_;
    BlockLender* lender_;
  };

  // An input opened ahead of the stream, or why it could not be.
  struct Opened {
    std::unique_ptr<InputFile> file;
    std::exception_ptr failure;
  };

  std::unique_ptr<InputFile> open(const std::string& path) const {
    return job_.commandLineInputs ? std::make_unique<InputFile>(path)
                                  : std::make_unique<InputFile>(std::make_unique<FileSource>(path), false);
  }

  // A regular file can be opened early: opening it neither waits nor takes bytes that
  // another reader would see.
  bool mayOpenEarly(const std::string& path) const {
    if (job_.commandLineInputs && path == "-") return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  void openAhead() {
    while (ahead_.size() < filesAhead_ && opened_ < job_.inputs.size() && mayOpenEarly(job_.inputs[opened_])) {
      Opened opened;
      try {
        opened.file = open(job_.inputs[opened_]);
        if (!descriptorToSpare()) {
          filesAhead_ = ahead_.size();  // this one is opened again when the stream reaches it
          return;
        }
      } catch (const NoDescriptorLeft&) {
        filesAhead_ = ahead_.size();
        return;
      } catch (...) {
        opened.failure = std::current_exception();  // the stream stops there: none further
      }
      ++opened_;
      const bool failed = opened.failure != nullptr;
      ahead_.push_back(std::move(opened));
      if (failed) return;
    }
  }

  // Bytes taken from the current file: compressed bytes for a compressed one.
  long long currentBytes() const { return current_ ? current_->bytesTaken() : 0; }

  void blockTaken() {
    bytesSoFar_.store(bytesBefore_ + currentBytes(), std::memory_order_relaxed);
    if (progress_ != nullptr) progress_->update(counts());
  }

  const Job& job_;
  JobProgress* progress_;  // null when no progress is shown
  std::size_t filesAhead_;
  bool openingAhead_ = false;
  std::size_t opened_ = 0;  // inputs opened so far, ahead or reached
  std::deque<Opened> ahead_;
  long long bytesBefore_ = 0;
  bool readAhead_;
  std::unique_ptr<InputFile> current_;
  std::unique_ptr<ReadAhead> readingAhead_;  // reads current_ when it is read ahead
  std::unique_ptr<Metered> metered_;
  const LineReader* reader_ = nullptr;
  const long long* daysWritten_ = nullptr;
  const long long* daysHeld_ = nullptr;
  long long recordsBefore_ = 0;
  std::atomic<long long> bytesSoFar_{0};
};

// The job's inputs as the threaded run opens them: ahead of the stream where opening
// neither waits nor takes bytes another reader would see.
class JobInputs final : public StreamInputs {
 public:
  explicit JobInputs(const Job& job) : job_(job) {}
  std::size_t count() const override { return job_.inputs.size(); }
  // A compressed file is inflated by the thread that cuts it into chunks.
  std::unique_ptr<ByteSource> open(std::size_t index) override {
    const std::string& path = job_.inputs[index];
    if (job_.commandLineInputs) return std::make_unique<InputFile>(path, false);
    return std::make_unique<InputFile>(std::make_unique<FileSource>(path), false, false, defaultInflater(), false);
  }
  bool mayOpenEarly(std::size_t index) const override {
    const std::string& path = job_.inputs[index];
    if (isStandardInput(path)) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }
  bool mayReadInPlace(std::size_t index) const override { return !isStandardInput(job_.inputs[index]); }
  std::string path(std::size_t index) const override {
    return isStandardInput(job_.inputs[index]) ? std::string() : job_.inputs[index];
  }

 private:
  bool isStandardInput(const std::string& path) const { return job_.commandLineInputs && path == "-"; }
  const Job& job_;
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
  std::shared_ptr<const PreparedLines> prepare(std::string_view lines) override { return inner_.prepare(lines); }
  void writePrepared(std::string_view lines, const std::shared_ptr<const PreparedLines>& prepared,
                     std::size_t offset) override {
    writeHeader();
    inner_.writePrepared(lines, prepared, offset);
  }
  void flush() override { inner_.flush(); }
  void uncheckedFromHere() override { inner_.uncheckedFromHere(); }
  void checkedSoFar() override { inner_.checkedSoFar(); }
  void writeHeader() {
    if (header_.empty()) return;
    inner_.write(header_);
    header_ = {};
  }
  // Bytes that go out as they are, ahead of the header still to come.
  void writeRaw(std::string_view bytes) { inner_.write(bytes); }

 private:
  LineSink& inner_;
  std::string_view header_;
};

std::unique_ptr<OutputFile> openOutput(const Job& job, JobProgress* progress) {
  if (job.outputToStandardOutput) return std::make_unique<OutputFile>(STDOUT_FILENO, "standard output");
  OutputFile::Opening opening;
  opening.append = job.append;
  opening.promise = job.allOrNothing ? OutputFile::Promise::kAllOrNothing : OutputFile::Promise::kFinishedLines;
  opening.compressed = job.gzipOutput;
  if (progress != nullptr) opening.waitingForLock = [progress](const std::string& text) { progress->note(text); };
  // Plain lines after gzip members, or a member after plain lines, would read as
  // neither: refused before the file is opened, whose end is looked at for a line end.
  if (job.append && job.refuseOtherFormat) refuseOtherCompression(job.output, job.gzipOutput);
  return std::make_unique<OutputFile>(job.output, opening);
}

// The job's output: the file, with the gzip layer in front of it when the job asks, or
// the sink the job was given; the header as the job's rule says, and what an appending
// run checks of the file first.
class JobOutput {
 public:
  JobOutput(const Job& job, JobProgress* progress)
      : job_(job), file_(job.sink == nullptr ? openOutput(job, progress) : nullptr) {
    startedEmpty_ = !job.append || !file_ || file_->sizeAtOpen() == 0;
    if (job.gzipOutput && file_) {
      gzip_ = std::make_unique<GzipMemberSink>(*file_);
      // An output that keeps what a failed run wrote has the gzip layer hold the days of
      // an input member until its check.
      gzip_->holdUncheckedIn(file_->placeToHoldDays());
    }
    LineSink& lines = gzip_ ? static_cast<LineSink&>(*gzip_) : file_ ? static_cast<LineSink&>(*file_) : *job.sink;
    const bool headerLater = job.header == HeaderRule::whenStartingEmpty && startedEmpty_;
    headed_ = std::make_unique<HeaderFirstSink>(lines, headerLater ? headerFor(job.format) : std::string_view());
    if (file_) holdIn_ = file_->holdingFolder();
  }

  /// Runs `body`, which writes the daily lines to the sink it is given (the header goes
  /// before the first of them) as `how` says: after the checks of an appending run and
  /// the parameter file's header, and before the header of a run without days and the
  /// end of the gzip member. A file is then committed, or, when `body` throws, its gzip
  /// member cut short (what stays of it inflates to whole days) and the file abandoned
  /// (io/output_file.h). What a failed job leaves in a sink is for the sink's owner to
  /// drop. `how` counts the summary records in `summaryRecords`.
  void write(DayListener* days, long long& summaryRecords,
             const std::function<void(LineSink& lines, const LoopOutput& how)>& body) {
    if (!file_) return writeLines(days, summaryRecords, body);
    writeThenCommit(*file_, [&] {
      try {
        writeLines(days, summaryRecords, body);
      } catch (...) {
        if (gzip_) gzip_->cutShort();
        throw;
      }
    });
  }

 private:
  void writeLines(DayListener* days, long long& summaryRecords,
                  const std::function<void(LineSink& lines, const LoopOutput& how)>& body) {
    if (job_.append && job_.refuseOtherFormat && file_ && file_->sizeAtOpen() > 0) {
      AppendedFile appended = readAppendedFile(job_.output, job_.format);
      refuseOtherFormat(job_.output, appended, job_.format);
      if (job_.appendsAfter) job_.appendsAfter(std::move(appended.lastDays));
    }
    if (job_.header == HeaderRule::unlessAppending && !job_.append) headed_->writeRaw(headerFor(job_.format));
    LoopOutput how;
    how.format = job_.format;
    how.listener = days;
    how.summaryRecords = &summaryRecords;
    if (!job_.selection.all()) how.selection = &job_.selection;
    how.holdIn = holdIn_;
    body(*headed_, how);
    headed_->writeHeader();
    if (gzip_) gzip_->finish(startedEmpty_);
  }

  const Job& job_;
  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<GzipMemberSink> gzip_;
  std::unique_ptr<HeaderFirstSink> headed_;
  std::string holdIn_;  // where days held back go past memory
  bool startedEmpty_ = true;
};

}  // namespace

namespace {

// The job on several threads: every file cut into chunks at ends of station-days, the
// chunks summarized side by side and written in stream order.
JobProgress::Counts runThreadedJob(DayState& day, const Job& job, int jobs, JobProgress* progress,
                                   DayListener* days) {
  JobInputs inputs(job);
  ThreadedRunOptions options;
  options.jobs = jobs;
  if (job.chunkSize > 0) options.sizes.inMemory = options.sizes.inPlace = job.chunkSize;
  options.keepGoing = job.keepGoing;
  ThreadedRun run(day, inputs, options);  // an unreadable input fails before the output is touched

  ThreadedRunCounts counts;
  long long summaryRecords = 0;
  JobOutput(job, progress).write(days, summaryRecords, [&](LineSink& lines, const LoopOutput& how) {
    ThreadedRun::Progress shown;
    if (progress != nullptr && progress->active()) {
      shown = [progress](const ThreadedRunCounts& sofar) {
        JobProgress::Counts shownCounts;
        shownCounts.bytesRead = sofar.storedBytes;
        shownCounts.records = sofar.records;
        shownCounts.daysWritten = sofar.daysWritten;
        shownCounts.daysHeld = sofar.daysHeld;
        progress->update(shownCounts);
      };
    }
    ChecksToDays checked(lines, how.listener);  // the days told are held as their lines are
    counts = run.run(checked, how, shown);
  });
  JobProgress::Counts result;
  result.bytesRead = counts.storedBytes;
  result.records = counts.records;
  result.daysWritten = counts.daysWritten;
  result.inputsLeftOut = std::move(counts.inputsLeftOut);
  result.summaryRecords = summaryRecords;
  return result;
}

// The error line of the failure being handled in `input`, the file being read: a bad
// record named by its file and line, or damaged compressed data when the file's bytes
// turn out damaged, as the single loop reports them. Other failures are thrown on.
std::string failedInputMessage(LineReader& input) {
  std::string message;
  try {
    throw;
  } catch (const RecordFault& fault) {
    message = describeFault(input.sourceName(), input.lineNumber(), fault);
  } catch (const RunFailure& failure) {
    message = failure.what();
  }
  try {
    input.confirmSourceIntact();
  } catch (const RunFailure& damage) {
    message = damage.what();
  }
  return message;
}

// One record loop over the inputs, each a whole that stands or falls: its daily lines and
// days are held until it has been read to its end, then written and told; an input that
// fails is left out, the day state going back to where the inputs before it left it.
JobProgress::Counts runKeepingGoing(DayState& day, const Job& job, InputSequence& inputs, JobProgress* progress,
                                    DayListener* days) {
  JobProgress::Counts counts;
  long long summaryRecords = 0;
  JobOutput(job, progress).write(days, summaryRecords, [&](LineSink& lines, const LoopOutput& how) {
    inputs.openFilesAhead();
    // What an input makes is held until it has been read to its end; its days are
    // counted as the record loop writes them, one a write.
    HeldDays held(how.holdIn);
    CountingSink heldLines(held);  // counted for the progress line while held
    long long daysWritten = 0;
    long long inputSummaryRecords = 0;
    LoopOutput heldHow = how;
    heldHow.summaryRecords = &inputSummaryRecords;
    if (days != nullptr) heldHow.listener = &held;
    OpenDay open;
    std::string openFile;  // the name of the file the open day began in
    const auto before = std::make_unique<DayState>();
    long long records = 0;
    bool stopped = false;
    for (std::size_t index = 0; !stopped; ++index) {
      ByteSource* source = nullptr;
      try {
        source = inputs.next();
      } catch (const MachineLimit&) {
        throw;  // not a fault of the file: the run ends as it would
      } catch (const RunFailure& failure) {
        counts.inputsLeftOut.emplace_back(failure.what());  // it cannot be opened
        continue;
      }
      if (source == nullptr) break;
      *before = day;
      const OpenDay openBefore = open;
      const std::string openFileBefore = openFile;
      LineReader reader(*source, holdLimit(day.readingRules));
      inputs.setCounters(&reader, &daysWritten, records, &heldLines.linesWritten);
      std::optional<std::string> failed;
      RecordLoop loop(day, heldLines, heldHow, open, openFile);
      try {
        std::string_view line;
        bool cut = false;
        bool entered = false;
        while (!stopped && reader.next(line, cut)) {
          if (!entered) loop.enterFile(index, reader.sourceName(), true);
          entered = true;
          stopped = loop.take(line, reader.lineNumber()) == LineTaken::kStopped;
        }
        open = loop.openDay();
        openFile = loop.openDayFile();
        if (stopped) confirmStoppedInput(reader, held);  // the stop record's member checks out
      } catch (const RecordFault&) {
        failed = failedInputMessage(reader);
      } catch (const RunFailure&) {
        failed = failedInputMessage(reader);
      }
      inputs.setCounters(nullptr, &daysWritten, records);
      inputs.closeCurrent();
      if (failed) {
        held.clear();
        heldLines.linesWritten = 0;
        inputSummaryRecords = 0;
        day = *before;
        open = openBefore;
        openFile = openFileBefore;
        stopped = false;
        counts.inputsLeftOut.push_back(std::move(*failed));
        continue;
      }
      records += reader.linesRead();
      held.release(lines, days);
      daysWritten += heldLines.linesWritten;
      heldLines.linesWritten = 0;
      summaryRecords += inputSummaryRecords;
      inputSummaryRecords = 0;
    }
    inputs.setCounters(nullptr, &daysWritten, records);
    if (!stopped) {
      CountingSink lastLines(lines);
      RecordLoop last(day, lastLines, how, open, openFile);
      last.end();
      daysWritten += lastLines.linesWritten;
    }
    lines.flush();
    const JobProgress::Counts read = inputs.counts();
    counts.bytesRead = read.bytesRead;
    counts.records = read.records;
    counts.daysWritten = read.daysWritten;
  });
  counts.summaryRecords = summaryRecords;
  return counts;
}

}  // namespace

JobProgress::Counts runJob(DayState& day, const Job& job, JobProgress* progress, DayListener* days) {
  day.readingRules = job.readingRules;
  // Before anything is read: an output that is also an input would lose its records.
  if (job.sink == nullptr) refuseOutputOverInput(job.outputToStandardOutput ? "-" : job.output, job.inputs);
  const int jobs = job.jobs > 0 ? job.jobs : onlineCores();
  if (jobs > 1) return runThreadedJob(day, job, jobs, progress, days);
  // One record loop reads its files ahead when another core can take the reading.
  const bool readAhead = onlineCores() > 1;
  InputSequence inputs(job, progress, 0, readAhead);
  if (job.keepGoing) return runKeepingGoing(day, job, inputs, progress, days);
  ByteSource* first = inputs.next();
  LineReader reader(*first, holdLimit(day.readingRules));
  reader.setFollowingSources([&inputs] { return inputs.next(); });
  reader.prime();  // an unreadable input fails before the output is created or emptied

  JobProgress::Counts counts;
  long long summaryRecords = 0;
  JobOutput(job, progress).write(days, summaryRecords, [&](LineSink& lines, const LoopOutput& how) {
    ChecksToDays checked(lines, how.listener);  // the days told are held as their lines are
    CountingSink counted(checked);
    inputs.setCounters(&reader, &counted.linesWritten);
    runRecordLoop(day, reader, counted, how);
    counts = inputs.counts();
    inputs.setCounters(&reader, nullptr);  // the count it pointed at ends here
  });
  counts.summaryRecords = summaryRecords;
  return counts;
}

}  // namespace tervale
