// run/ordered_writer.h: the writer of the threaded run. It takes the chunks in stream
// order with what their workers made of them from the start state, and writes exactly
// what the single loop writes, holding the true state of the loop from chunk to chunk.
//
// A worker's run of a chunk is true from the start when the true state is the start
// state, which is the case until the stream's first record. Otherwise the writer runs
// the chunk again from the true state (the day left open before it, the carry-over of
// the station's days), line by line, and at every end of a day compares its carry-over
// with the worker's at the same line. From the first end of a day where they are the
// same, the two runs go on identically (run/carry_over.h): the worker's lines, days and
// end state from there are the true ones, and the writer's run stops. Where the station
// changes at the cut, the first end of a day is the chunk's first record, and only the
// day left open before it is ended here; within a station, a day or two are run again;
// where the two runs never meet (a station whose days are never written carries its
// precipitation hours on), the whole chunk is run again here: slower, still exact.
//
// Failures come out as the single loop's: a bad record is named by its file and its
// line in the file, after the days finished before it are written; the reading of the
// stream is stopped first, and a compressed file is asked whether its bytes were
// damaged, which is then the cause to report. Keeping going, a file's lines and days are
// held until its last chunk is written, and a file that fails is left out whole: what it
// made is forgotten, the true state goes back to what it was before the file, and the
// next file's chunks are joined to that.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/day_state.h"
#include "day/record_fault.h"
#include "io/line_sink.h"
#include "run/chunk.h"
#include "run/chunk_worker.h"
#include "run/held_days.h"
#include "run/record_loop.h"

namespace tervale {

class OrderedWriter {
 public:
  /// Writes to `output` from the start state `start`. `stopReading` is called before a
  /// failure is reported: no thread reads the stream's files once it returns. With
  /// `keepGoing`, a file that fails is left out whole (see above).
  OrderedWriter(const DayState& start, LineSink& output, const LoopOutput& how, std::function<void()> stopReading,
                bool keepGoing = false);

  /// Writes the days of `chunk`, the next in stream order, of which `run` is its
  /// worker's run. False when the stream ends with it (the stop record). Throws as the
  /// single loop fails there.
  bool write(const Chunk& chunk, ChunkRun& run);

  /// The stream has ended: ends the day left open, as at the end of the input.
  void finish();

  long long linesRead() const { return state_.linesRead; }
  /// The days written, keeping going those held too (daysHeld()).
  long long daysWritten() const { return state_.daysWritten; }
  /// Keeping going: the days of the file being written, held until it stands.
  long long daysHeld() const { return holding_ ? state_.daysWritten - beforeFile_.daysWritten : 0; }
  /// Bytes of the input files as stored, taken up to the end of the last chunk written.
  long long storedBytes() const { return storedBefore_ + storedInFile_; }
  /// Keeping going: the error line of each file left out, in stream order.
  const std::vector<std::string>& inputsLeftOut() const { return inputsLeftOut_; }

 private:
  // A file that fails while keeping going: why, once its last chunk has come.
  struct FileFailure {
    std::string message;
    bool badRecord = false;  // a bad record: damaged compressed data is then the cause to report
  };

  bool writeChunk(const Chunk& chunk, ChunkRun& run);
  // Runs the chunk again from the true state until it meets the worker's run; the
  // index in run.dayEnds where it did, or none.
  std::optional<std::size_t> runAgain(const Chunk& chunk, const ChunkRun& run, long long base, bool& stopped);
  // Takes the worker's run from its end of a day `from` on (kWhole: all of it).
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  void takeRunFrom(const Chunk& chunk, ChunkRun& run, std::size_t from, long long base);
  // `member`: the compressed member of the bytes read last where reading stopped.
  [[noreturn]] void failWith(const Chunk& chunk, const ChunkRun& run, std::exception_ptr failure, int member);
  [[noreturn]] void failAt(const Chunk& chunk, const ChunkRun& run, long long line, const RecordFault& fault,
                           int member);
  // Where reading stopped short of a file's end: its member is checked to its end, and
  // the output told that its lines are checked when it checks out (io/line_sink.h).
  void confirmStopped(const Chunk& chunk, const ChunkRun& run, int member);
  void keepFileStart();
  // Keeping going: whether the chunks of a file read past its stop record show `member`
  // checked out; whether the file stands, at its last chunk.
  static bool memberChecked(const Chunk& chunk, int member);
  bool stopRecordStands(const Chunk& chunk);
  bool standsStopped();
  void leaveFileOut(const StreamFile& file);

  // Names the days of the writer's own runs: by their file, the one being written or
  // the one the day left open began in.
  class Naming final : public DayListener {
   public:
    explicit Naming(const OrderedWriter& writer) : writer_(writer) {}
    void dayEnded(const DayFacts& facts) override;

   private:
    const OrderedWriter& writer_;
  };
  // The summary records of a chunk are counted by its worker's run, which reads the
  // same lines to the same end.
  LoopOutput ownHow() {
    return LoopOutput{how_.format, how_.listener != nullptr ? &naming_ : nullptr, how_.selection, nullptr, how_.holdIn};
  }
  void keepOpenDay(const OpenDay& open);

  // The true state, and what the loop knows of it beside the day state.
  struct TrueState {
    std::unique_ptr<DayState> day;
    OpenDay open;
    std::string openDayFile;     // the name of the file the open day began in
    bool recordsTaken = false;   // a record has been taken: the state is no longer the start state
    long long linesRead = 0;
    long long daysWritten = 0;
    long long summaryRecords = 0;
  };
  TrueState state_;
  bool fileHasRecord_ = false;  // a record of the current file was taken: its first record was judged
  LineSink& output_;
  LoopOutput how_;
  Naming naming_{*this};
  std::function<void()> stopReading_;
  long long linesBefore_ = 0;  // lines of the current file in the chunks before
  long long storedBefore_ = 0;  // stored bytes of the files written before the current one
  long long storedInFile_ = 0;
  std::size_t currentFile_ = 0;
  int stoppedMember_ = 0;  // the member of the stop record's bytes
  std::string fileName_;  // of the file of the chunk being written

  // Keeping going: where the lines and days of the file being written go until it has
  // stood, and the state before it.
  bool keepGoing_;
  LineSink* sink_;
  DayListener* listener_;
  HeldDays held_;
  TrueState beforeFile_;
  std::optional<FileFailure> failing_;  // the file being written is left out
  bool holding_ = false;                // the days of the file being written are held
  bool stoppingInFile_ = false;         // the stop record came; the file's last chunk is awaited
  std::vector<std::string> inputsLeftOut_;
};

/// Hands `lines` to `output` a few KiB of whole lines at a time, as the single loop hands
/// them over day by day, so that the output flushes and looks for signals as often.
void writeInSlices(LineSink& output, std::string_view lines);

}  // namespace tervale
