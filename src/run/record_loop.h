// run/record_loop.h: the record loop over the one DayState, as an object that its
// caller drives line by line. Empty lines and, under the archive rules, summary records
// are stepped over; each other line resets the record's observation values, is read and
// its control section decoded, its reporting practice classified; the stop record ends
// the loop; on a change of station or date the finished day is summarized and written
// before the record is decoded further and accumulated into the new day. At the end of
// the input the last day is summarized and written.
//
// Three callers drive it: the single loop over a line reader (runRecordLoop below), a
// worker of the threaded run over one chunk, and the threaded run's writer where it
// summarizes a chunk again from the true state (run/ordered_writer.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "day/day_state.h"
#include "day/station_identity.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "output/csv_row.h"
#include "output/daily_format.h"
#include "run/day_selection.h"

namespace tervale {

/// What the loop knows of a station-day when it ends it: the day as summarized
/// (output/csv_row.h), where it began and what became of it. Copied whole wherever it
/// is kept, its view of the file's name cleared or set anew.
struct DayFacts : SummarizedDay {
  std::string_view file;      // the name of the file its first record stands in; valid during the call
  std::size_t fileIndex = 0;  // that file's place in the stream, from 0
  long long line = 0;         // the line number of that record in its file
  StationIdentity stationIdentity() const { return {station, wban}; }
  bool written = false;   // its daily line was written
  bool selected = true;   // the run's selection holds it (run/day_selection.h)
};

/// Told of every station-day the loop ends, in stream order; and, as the daily output
/// is (io/line_sink.h), where the days stand with the check of compressed input, so that
/// a listener that writes of them can hold back the days of a member until it checks out.
class DayListener {
 public:
  virtual ~DayListener() = default;
  virtual void dayEnded(const DayFacts& facts) = 0;
  /// The days ended from here on may be built from bytes whose check is still to come.
  virtual void daysUncheckedFromHere() {}
  /// Every day ended so far is built from bytes that have checked out.
  virtual void daysCheckedSoFar() {}
};

/// Passes the daily lines on to `lines`, and where they stand with the check of
/// compressed input to `days` (when given) as well: the days told are held as the lines are.
class ChecksToDays final : public LineSink {
 public:
  ChecksToDays(LineSink& lines, DayListener* days) : lines_(lines), days_(days) {}
  void write(std::string_view lines) override { lines_.write(lines); }
  std::shared_ptr<const PreparedLines> prepare(std::string_view lines) override { return lines_.prepare(lines); }
  void writePrepared(std::string_view lines, const std::shared_ptr<const PreparedLines>& prepared,
                     std::size_t offset) override {
    lines_.writePrepared(lines, prepared, offset);
  }
  void flush() override { lines_.flush(); }
  void uncheckedFromHere() override {
    lines_.uncheckedFromHere();
    if (days_ != nullptr) days_->daysUncheckedFromHere();
  }
  void checkedSoFar() override {
    lines_.checkedSoFar();
    if (days_ != nullptr) days_->daysCheckedSoFar();
  }

 private:
  LineSink& lines_;
  DayListener* days_;
};

/// How the loop hands on its days.
struct LoopOutput {
  DailyFormat format = DailyFormat::fixed;
  DayListener* listener = nullptr;  // not owned; none when null
  // The days whose lines are written; every day when null. Not owned.
  const DaySelection* selection = nullptr;
  // Counts the summary records the reading rules step over (day/reading_rules.h); not
  // owned, none when null. The threaded run adds to it on the calling thread.
  long long* summaryRecords = nullptr;
  // Keeping going, where the days of an input held until its end go past what memory
  // holds (run/held_days.h): a folder, $TMPDIR when empty. Not owned.
  std::string_view holdIn;
};

/// The day being accumulated, as the loop knows it beside the day state: where its
/// first record stands and how many records it holds.
struct OpenDay {
  long long records = 0;  // 0: no record yet
  std::size_t file = 0;
  long long line = 0;
};

/// What a line did.
enum class LineTaken {
  kNoRecord,  // an empty line or a summary record stepped over: it only counts in the line numbers
  kSameDay,   // a record of the day being accumulated (or the first record of all)
  kNewDay,    // a record that ended the day before it and opened a new one
  kStopped,   // the stop record: the last day is ended, and the loop with it
};

class RecordLoop {
 public:
  /// The loop over `day`, by its reading rules, going on with `open` (the day the state
  /// holds, when a loop before this one left it open), whose first record stands in the
  /// file named `openDayFile`.
  RecordLoop(DayState& day, LineSink& output, const LoopOutput& how, const OpenDay& open = {},
             std::string_view openDayFile = {});
  RecordLoop(const RecordLoop&) = delete;
  RecordLoop& operator=(const RecordLoop&) = delete;

  /// The lines taken from now on come from file `index` of the stream, named `name`,
  /// from its first line (`fromStart`: its first record is judged as a file's first when
  /// the reading rules ask for it) or from further in it.
  void enterFile(std::size_t index, std::string_view name, bool fromStart);

  /// Takes one line of the input (without its line end), numbered `lineNumber` in its
  /// file. Throws RecordFault for a bad record; a day it ended before the fault stays
  /// ended, the day it opens is not. No line may be taken after the stop record.
  LineTaken take(std::string_view line, long long lineNumber);

  /// The input has ended: the last day is ended as at the end of the stream (nothing
  /// after the stop record).
  void end();

  const OpenDay& openDay() const { return open_; }
  /// The name of the file the open day began in, as far as the loop was told it.
  std::string_view openDayFile() const { return dayFileName_; }
  bool stopped() const { return stopped_; }

 private:
  void endDay();
  void judgeLine(std::string_view line) const;

  DayState& day_;
  LineSink& output_;
  const LoopOutput how_;
  OpenDay open_;
  std::size_t file_ = 0;
  std::string_view fileName_;
  std::string dayFileName_;         // the name of the open day's file, for the listener
  std::size_t dayFileNamed_ = SIZE_MAX;  // the file dayFileName_ names
  bool judgeNext_ = false;
  bool stopped_ = false;
};

/// The single loop: runs the record loop from `input` to `output`, by the reading rules
/// of `day`. A bad record ends the run with a RunFailure naming the input, the line, the
/// columns and the character; the days finished before it have been handed to `output`
/// whole, the day being accumulated has not. The loop tells `output` where its lines
/// stand with the check of compressed input (io/line_sink.h).
void runRecordLoop(DayState& day, LineReader& input, LineSink& output, const LoopOutput& how = {});

/// Where reading stopped short of the input's end (a failure, the stop record): checks
/// the compressed member of the bytes read last to its end, and tells `output` that its
/// lines are checked when it checks out; throws RunFailure when it is damaged.
void confirmStoppedInput(LineReader& input, LineSink& output);

/// Ends the station-day: summarizes it, writes its daily line (in `format`) to `output`
/// when it qualifies and then carries its precipitation over, and resets the day
/// whether or not a line was written. With `output` null the day is not written even
/// when it qualifies, and its precipitation is carried over all the same, so that the
/// station's next day is what it would be. Tells `facts` (when given) what became of
/// the day. True when the line was written.
bool finishDay(DayState& day, LineSink* output, DailyFormat format = DailyFormat::fixed, DayFacts* facts = nullptr);

/// Decodes the rest of the current record and folds it into the day.
void accumulateRecord(DayState& day);

/// True for the stop record: station 999999 with WBAN 99999.
bool isStopRecord(const DayState& day);

}  // namespace tervale
