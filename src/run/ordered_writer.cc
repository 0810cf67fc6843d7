#include "run/ordered_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "decode/record_layout.h"
#include "io/byte_source.h"
#include "io/interruption.h"
#include "io/line_reader.h"
#include "io/run_failure.h"
#include "run/carry_over.h"

namespace tervale {

namespace {

// A whole file read again: the bytes its worker kept, then, when they were not all of it,
// the file opened again after them. It ends as the file ended, also with the failure
// that ended its reading.
class WholeFileAgain final : public ByteSource {
 public:
  WholeFileAgain(const StreamFile& file, const ChunkRun& run) : file_(file), run_(run), rest_(run.head) {}
  std::size_t read(char* buffer, std::size_t capacity) override {
    if (!rest_.empty()) {
      // The bytes of one read of the file at most, with what that read said of their check.
      const std::size_t at = run_.head.size() - rest_.size();
      const auto& checks = run_.headChecks;
      last_.earlierChecked = false;  // unless this read begins one of the file's reads
      while (nextCheck_ < checks.size() && checks[nextCheck_].offset <= at) last_ = checks[nextCheck_++].check;
      std::size_t n = std::min(capacity, rest_.size());
      if (nextCheck_ < checks.size() && checks[nextCheck_].offset > at) n = std::min(n, checks[nextCheck_].offset - at);
      std::memcpy(buffer, rest_.data(), n);
      rest_.remove_prefix(n);
      return n;
    }
    if (run_.headIsWhole) {
      if (!run_.headChecks.empty()) last_ = run_.headChecks.back().check;
      if (run_.failure) std::rethrow_exception(run_.failure);
      return 0;
    }
    if (!again_) {
      // Rare: the two runs did not meet within the bytes kept.
      again_ = file_.reopen();
      std::size_t skip = run_.head.size();
      char scratch[4096];
      while (skip > 0) {
        const std::size_t n = again_->read(scratch, std::min(skip, sizeof scratch));
        if (n == 0) return 0;
        skip -= n;
      }
    }
    const std::size_t n = again_->read(buffer, capacity);
    last_ = again_->lastReadCheck();
    return n;
  }
  const std::string& name() const override { return file_.name; }
  ReadCheck lastReadCheck() const override { return last_; }

 private:
  const StreamFile& file_;
  const ChunkRun& run_;
  std::string_view rest_;
  std::size_t nextCheck_ = 0;
  ReadCheck last_;
  std::unique_ptr<ByteSource> again_;
};

// Thrown, keeping going, where a file fails: it is left out once its last chunk comes.
struct FileFails {
  std::string message;
  bool badRecord = false;
};

}  // namespace

namespace {

// Hands `lines` to `write` a few KiB of whole lines at a time, with the offset of each
// slice in `lines`.
template <typename Write>
void forEachSlice(std::string_view lines, Write write) {
  constexpr std::size_t kSlice = std::size_t{1} << 14;
  std::size_t offset = 0;
  while (!lines.empty()) {
    const std::size_t lineEnd = lines.size() <= kSlice ? std::string_view::npos : lines.find('\n', kSlice);
    const std::size_t end = lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1;
    write(lines.substr(0, end), offset);
    lines.remove_prefix(end);
    offset += end;
  }
}

}  // namespace

void writeInSlices(LineSink& output, std::string_view lines) {
  forEachSlice(lines, [&output](std::string_view slice, std::size_t) { output.write(slice); });
}

void OrderedWriter::Naming::dayEnded(const DayFacts& facts) {
  DayFacts named = facts;
  named.file = facts.fileIndex == writer_.state_.open.file && facts.fileIndex != writer_.currentFile_
                   ? std::string_view(writer_.state_.openDayFile)
                   : std::string_view(writer_.fileName_);
  writer_.listener_->dayEnded(named);
}

OrderedWriter::OrderedWriter(const DayState& start, LineSink& output, const LoopOutput& how,
                             std::function<void()> stopReading, bool keepGoing)
    : output_(output),
      how_(how),
      stopReading_(std::move(stopReading)),
      keepGoing_(keepGoing),
      sink_(keepGoing ? static_cast<LineSink*>(&held_) : &output),
      listener_(keepGoing && how.listener != nullptr ? static_cast<DayListener*>(&held_) : how.listener),
      held_(how.holdIn) {
  state_.day = std::make_unique<DayState>(start);
}

void OrderedWriter::keepOpenDay(const OpenDay& open) {
  if (open.records > 0 && open.file == currentFile_) state_.openDayFile = fileName_;
  state_.open = open;
}

bool OrderedWriter::write(const Chunk& chunk, ChunkRun& run) {
  const StreamFile& file = *chunk.file;
  if (chunk.piece == 0) {
    storedBefore_ += storedInFile_;
    storedInFile_ = 0;
    linesBefore_ = 0;
    fileHasRecord_ = false;
    currentFile_ = file.index;
    fileName_ = file.name;
    if (keepGoing_) keepFileStart();
  }
  storedInFile_ = std::max({storedInFile_, chunk.storedBytes, run.storedBytes});
  if (!keepGoing_) {
    if (writeChunk(chunk, run)) return true;
    // The stop record leaves the rest of its member unread: its days stand once it checks out.
    output_.flush();
    stopReading_();
    confirmStopped(chunk, run, stoppedMember_);
    return false;
  }
  if (stoppingInFile_) {
    // The stop record came in this file: it stands once the member it stands in checks
    // out, as with one job, whatever the members after it hold.
    if (!chunk.lastOfFile && !memberChecked(chunk, stoppedMember_)) return true;
    stoppingInFile_ = false;
    if (stopRecordStands(chunk)) return standsStopped();
  } else if (!failing_) {
    try {
      if (!writeChunk(chunk, run)) {
        if (!chunk.wholeFile && !chunk.lastOfFile && !memberChecked(chunk, stoppedMember_)) {
          stoppingInFile_ = true;
          return true;
        }
        if (chunk.wholeFile && run.damage) {
          try {
            std::rethrow_exception(run.damage);
          } catch (const RunFailure& damage) {
            throw FileFails{damage.what(), false};
          }
        }
        if (chunk.wholeFile || stopRecordStands(chunk)) return standsStopped();
        if (!failing_) std::rethrow_exception(chunk.failure);
      }
    } catch (const FileFails& fails) {
      failing_ = FileFailure{fails.message, fails.badRecord};
    } catch (const MachineLimit&) {
      throw;
    } catch (const RunFailure& failure) {
      failing_ = FileFailure{failure.what(), false};
    }
  }
  if (!chunk.lastOfFile) return true;
  if (failing_) {
    leaveFileOut(file);
  } else {
    held_.release(output_, how_.listener);  // its days were counted as they were made
    holding_ = false;
  }
  return true;
}

bool OrderedWriter::memberChecked(const Chunk& chunk, int member) {
  // Bytes that need no check (a plain file), or a read of a later member, which comes
  // once every member before it has checked out.
  if (member == 0) return true;
  for (const CheckAt& at : chunk.checks) {
    if (at.check.member > member && at.check.earlierChecked) return true;
  }
  return false;
}

bool OrderedWriter::stopRecordStands(const Chunk& chunk) {
  // The file's last chunk: read to its end, every member checked out. Where its reading
  // failed, nothing reads the file any more, and it tells whether the stop record's
  // member checked out before; damage in that member leaves the file out.
  if (!chunk.failure || memberChecked(chunk, stoppedMember_)) return true;
  try {
    if (chunk.file->input && chunk.file->input->confirmIntact(stoppedMember_)) return true;
    std::rethrow_exception(chunk.failure);
  } catch (const MachineLimit&) {
    throw;
  } catch (const RunFailure& failure) {
    failing_ = FileFailure{failure.what(), false};
  }
  return false;
}

bool OrderedWriter::standsStopped() {
  // The stop record: the file stands up to it, and the stream ends.
  held_.release(output_, how_.listener);
  holding_ = false;
  return false;
}

void OrderedWriter::keepFileStart() {
  beforeFile_.day = std::make_unique<DayState>(*state_.day);
  beforeFile_.open = state_.open;
  beforeFile_.openDayFile = state_.openDayFile;
  beforeFile_.recordsTaken = state_.recordsTaken;
  beforeFile_.linesRead = state_.linesRead;
  beforeFile_.daysWritten = state_.daysWritten;
  beforeFile_.summaryRecords = how_.summaryRecords != nullptr ? *how_.summaryRecords : 0;
  failing_.reset();
  holding_ = true;
}

void OrderedWriter::leaveFileOut(const StreamFile& file) {
  std::string message = failing_->message;
  if (failing_->badRecord && file.input) {
    // Its last chunk has come, so nothing reads the file any more.
    try {
      file.input->confirmIntact(0);  // damaged compressed data is the cause to report
    } catch (const RunFailure& damage) {
      message = damage.what();
    }
  }
  inputsLeftOut_.push_back(std::move(message));
  held_.clear();
  state_.day = std::move(beforeFile_.day);
  state_.open = beforeFile_.open;
  state_.openDayFile = beforeFile_.openDayFile;
  state_.recordsTaken = beforeFile_.recordsTaken;
  state_.linesRead = beforeFile_.linesRead;
  state_.daysWritten = beforeFile_.daysWritten;
  if (how_.summaryRecords != nullptr) *how_.summaryRecords = beforeFile_.summaryRecords;
  failing_.reset();
  holding_ = false;
}

bool OrderedWriter::writeChunk(const Chunk& chunk, ChunkRun& run) {
  const long long base = linesBefore_;
  bool stopped = false;
  // The worker's run is true from the start while no record has been taken, unless the
  // file's first record is still to be judged and the worker, coming after its start,
  // did not judge it.
  std::optional<std::size_t> from;
  if (!state_.recordsTaken && chunk.piece == 0) {
    from = 0;
  } else {
    from = runAgain(chunk, run, base, stopped);
  }
  if (from) {
    takeRunFrom(chunk, run, state_.recordsTaken || chunk.piece > 0 ? *from : kWhole, base);
    stopped = run.stopped;
  }
  state_.linesRead += run.linesRead;
  linesBefore_ += run.linesRead;
  if (how_.summaryRecords != nullptr) *how_.summaryRecords += run.summaryRecords;
  if (!run.dayEnds.empty() || run.stopped) {
    state_.recordsTaken = true;
    fileHasRecord_ = true;
  }
  return !stopped;
}

std::optional<std::size_t> OrderedWriter::runAgain(const Chunk& chunk, const ChunkRun& run, long long base,
                                                   bool& stopped) {
  const StreamFile& file = *chunk.file;
  DayState& day = *state_.day;
  CountingSink output(*sink_);
  RecordLoop loop(day, output, ownHow(), state_.open);
  loop.enterFile(file.index, file.name, !fileHasRecord_);
  std::unique_ptr<ByteSource> source =
      chunk.wholeFile ? std::make_unique<WholeFileAgain>(file, run) : chunk.source();
  LineReader reader(*source, holdLimit(day.readingRules), kChunkReadSize);
  // The reader tells the output where the lines stand with the check of compressed input.
  struct Reporting {
    LineReader& reader;
    ~Reporting() { reader.reportChecksTo(nullptr); }
  } reporting{reader};
  if (!keepGoing_) reader.reportChecksTo(&output);
  std::size_t next = 0;  // the worker's first end of a day not before the line taken
  std::optional<std::size_t> met;
  try {
    std::string_view line;
    bool cut = false;
    while (reader.next(line, cut)) {
      const LineTaken taken = loop.take(line, base + reader.lineNumber());
      if (taken == LineTaken::kStopped) {
        stoppedMember_ = reader.memberRead();
        break;
      }
      if (taken != LineTaken::kNewDay) continue;
      const long long at = reader.lineNumber();
      while (next < run.dayEnds.size() && run.dayEnds[next].line < at) ++next;
      if (next < run.dayEnds.size() && run.dayEnds[next].line == at &&
          carryOverOf(day).sameAs(run.dayEnds[next].carried)) {
        met = next;
        break;
      }
    }
  } catch (const RecordFault& fault) {
    state_.daysWritten += output.linesWritten;
    failAt(chunk, run, base + reader.lineNumber(), fault, reader.memberRead());
  } catch (...) {
    state_.daysWritten += output.linesWritten;
    failWith(chunk, run, std::current_exception(), reader.memberRead());
  }
  state_.daysWritten += output.linesWritten;
  if (!met) {
    keepOpenDay(loop.openDay());
    stopped = loop.stopped();
  }
  return met;
}

void OrderedWriter::takeRunFrom(const Chunk& chunk, ChunkRun& run, std::size_t from, long long base) {
  std::size_t lineBytes = 0;
  std::size_t days = 0;
  long long written = 0;
  long long fromLine = 0;
  if (from != kWhole) {
    lineBytes = run.dayEnds[from].lineBytes;
    days = run.dayEnds[from].days;
    written = run.dayEnds[from].daysWritten;
    fromLine = run.dayEnds[from].line;
  }
  // The lines [begin, end) of the run, with what the output made of them when it was shown
  // them (which it was not while keeping going: the lines are then held first).
  const auto writeLines = [&](std::size_t begin, std::size_t end) {
    const std::string_view lines = std::string_view(run.lines).substr(begin, end - begin);
    if (!run.prepared || sink_ != &output_) return writeInSlices(*sink_, lines);
    forEachSlice(lines, [&](std::string_view slice, std::size_t offset) {
      output_.writePrepared(slice, run.prepared, begin + offset);
    });
  };
  // The lines and the days, and among them the worker's marks of the check of
  // compressed input that came once the line met at was read (those before it, this run
  // has made itself), each where it came among both.
  std::size_t at = lineBytes;
  std::size_t told = days;
  const auto tellUpTo = [&](std::size_t end) {
    for (; listener_ != nullptr && told < end; ++told) listener_->dayEnded(run.days[told].facts(chunk.file->index, fileName_, base));
  };
  if (!keepGoing_) {
    for (const CheckMark& mark : run.marks) {
      if (mark.line < fromLine || mark.offset < at) continue;
      writeLines(at, mark.offset);
      at = mark.offset;
      tellUpTo(std::min(mark.days, run.days.size()));
      if (mark.checked) {
        sink_->checkedSoFar();
      } else {
        sink_->uncheckedFromHere();
      }
    }
  }
  writeLines(at, run.lines.size());
  state_.daysWritten += run.daysWritten - written;
  tellUpTo(run.days.size());
  state_.day = std::move(run.state);
  OpenDay open = run.open;
  if (open.records > 0) open.line += base;
  keepOpenDay(open);
  if (run.fault) failAt(chunk, run, base + run.faultLine, *run.fault, run.lastMember);
  if (run.failure) failWith(chunk, run, run.failure, run.lastMember);
  if (run.stopped) stoppedMember_ = run.lastMember;
}

void OrderedWriter::finish() {
  // Every file has stood or been left out by now: nothing more is held.
  sink_ = &output_;
  listener_ = how_.listener;
  CountingSink output(output_);
  RecordLoop loop(*state_.day, output, ownHow(), state_.open);
  loop.end();
  state_.daysWritten += output.linesWritten;
  output_.flush();
}

void OrderedWriter::failAt(const Chunk& chunk, const ChunkRun& run, long long line, const RecordFault& fault,
                           int member) {
  const StreamFile& file = *chunk.file;
  const std::string message = describeFault(file.name, line, fault);
  if (keepGoing_) {
    // A whole file's worker has asked it whether its bytes were damaged; another file is
    // asked once its last chunk has come.
    if (chunk.wholeFile && run.damage) {
      try {
        std::rethrow_exception(run.damage);
      } catch (const RunFailure& damage) {
        throw FileFails{damage.what(), false};
      }
    }
    throw FileFails{message, !chunk.wholeFile};
  }
  output_.flush();  // the days finished before the bad record stay, as whole lines
  stopReading_();
  confirmStopped(chunk, run, member);  // damaged compressed data is the cause to report
  failRun(message);
}

void OrderedWriter::confirmStopped(const Chunk& chunk, const ChunkRun& run, int member) {
  // A whole file's worker has asked it; another file is asked now that nothing reads it.
  if (chunk.wholeFile) {
    if (run.damage) std::rethrow_exception(run.damage);
    if (run.intact) output_.checkedSoFar();
    return;
  }
  if (chunk.file->input && chunk.file->input->confirmIntact(member)) output_.checkedSoFar();
}

void OrderedWriter::failWith(const Chunk& chunk, const ChunkRun& run, std::exception_ptr failure, int member) {
  const StreamFile& file = *chunk.file;
  try {
    std::rethrow_exception(failure);
  } catch (const MachineLimit&) {
    // A limit of the machine, not a fault of the file: the run ends as it would.
    output_.flush();
    stopReading_();
    throw;
  } catch (const RunFailure& runFailure) {
    if (keepGoing_) throw FileFails{runFailure.what(), false};
    output_.flush();  // the same when the input cannot be read any further
    stopReading_();
    if (file.input && file.input->confirmIntact(member)) output_.checkedSoFar();
    throw;
  } catch (const Interrupted&) {
    // Stopped by a signal: the days of a member known to have checked out stay.
    stopReading_();
    if (!keepGoing_ && file.input && file.input->knownIntact(member)) output_.checkedSoFar();
    throw;
  } catch (...) {
    stopReading_();
    throw;
  }
  (void)run;
}

}  // namespace tervale
