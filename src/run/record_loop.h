// run/record_loop.h: the record loop over the one DayState. Each pass resets the
// record's observation values, reads the next line that holds a record to read (empty
// lines and, under the archive rules, summary records are stepped over), decodes the
// control section, classifies the reporting practice, ends at the stop record, and on a
// change of station or date summarizes and writes the finished day before the record
// is decoded further and accumulated into the new day. The last day is summarized and
// written at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "day/day_state.h"
#include "decode/hourly_record.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "output/daily_line.h"
#include "run/day_selection.h"

namespace tervale {

/// What the loop knows of a station-day when it ends it.
struct DayFacts {
  std::string_view file;  // the file its first record stands in; valid during the call
  long long line = 0;     // the line number of that record in its file
  int32_t station = 0, wban = 0;
  int32_t year = 0, month = 0, day = 0;
  long long records = 0;  // records accumulated into the day
  bool written = false;   // its daily line was written
  bool selected = true;   // the run's selection holds it (run/day_selection.h)
  int32_t tempCount = 0;  // hourly temperatures counted for it
  // Of a day not written with four temperatures or more: the mean temperature the
  // plausibility limits refused, and the limit it lies beyond (degrees Fahrenheit).
  float refusedMeanTemp = kMissingTemp;
  float brokenLimit = kMissingTemp;
};

/// Told of every station-day the loop ends, in stream order.
class DayListener {
 public:
  virtual ~DayListener() = default;
  virtual void dayEnded(const DayFacts& facts) = 0;
};

/// How the loop hands on its days.
struct LoopOutput {
  DailyFormat format = DailyFormat::fixed;
  DayListener* listener = nullptr;  // not owned; none when null
  // The days whose lines are written; every day when null. Not owned.
  const DaySelection* selection = nullptr;
  // Counts the summary records the reading rules step over (day/reading_rules.h); not
  // owned, none when null. The threaded runs add to it on the calling thread.
  long long* summaryRecords = nullptr;
};

/// Runs the loop from `input` to `output`, by the reading rules of `day`. A bad record
/// ends the run with a RunFailure naming the input, the line, the columns and the
/// character; the days finished before it have been handed to `output` whole, the day
/// being accumulated has not. The loops tell `output` where its lines stand with the
/// check of compressed input (io/line_sink.h).
void runRecordLoop(DayState& day, LineReader& input, LineSink& output, const LoopOutput& how = {});

/// Where reading stopped short of the input's end (a failure, the stop record): checks
/// the compressed member of the bytes read last to its end, and tells `output` that its
/// lines are checked when it checks out; throws RunFailure when it is damaged.
void confirmStoppedInput(LineReader& input, LineSink& output);

/// Where a chunk of a stream cut at changes of station (run/chunked_run.h) meets the
/// chunks beside it.
struct ChunkEdges {
  /// The next chunk's first line, the closing record of the chunk's last day.
  struct Closing {
    LineReader* reader = nullptr;  // reads that line; null when the chunk ends the stream
    bool startsFile = false;       // the line is the first line of its file
  };
  bool continuesFile = false;  // the chunk's first line is not the first line of its file
  // Called when the chunk's lines have ended, which is when its end is known.
  std::function<Closing()> closing;
};

/// The loop over one chunk, from the start state of a run, exactly as runRecordLoop runs
/// over the same lines of the whole stream: at the end of the chunk its last day is
/// ended by the closing record, or as at the end of the stream when there is none. A
/// bad record escapes as the RecordFault itself and nothing is flushed; a bad closing
/// record leaves the last day open, for the next chunk reports it. True when the stop
/// record came.
bool runChunkLoop(DayState& day, LineReader& input, LineSink& output, const LoopOutput& how,
                  const ChunkEdges& edges);

/// A day an input left open at its end, for the first record of the next input to end
/// or to go on with: what the loop knows of it for the listener.
struct OpenDay {
  long long records = 0;  // records accumulated into it; 0: no day open
  std::string file;       // where its first record stands
  long long line = 0;
};

/// The loop over one input of several, from `day` as it stands (the start state of a run,
/// or the state an input before left with its day `open`), leaving the input's last day
/// open in `open` instead of ending it. When `firstLine` is given, the first record line
/// read is copied there; `atFirstStationChange`, when given, is called right after the
/// first day that a record of another station ended. A bad record escapes as the
/// RecordFault itself. True when the stop record came; every day is ended then.
bool runInputLeavingDayOpen(DayState& day, OpenDay& open, LineReader& input, LineSink& output,
                            const LoopOutput& how, std::string* firstLine = nullptr,
                            const std::function<void()>& atFirstStationChange = {});

/// Where runInputToStationChange left its input.
enum class InputEnd { kStationChange, kEndOfInput, kStopRecord };

/// As runInputLeavingDayOpen, but leaves the input at its first change of station, once
/// the day the record of the other station ends is ended; from there on the days do not
/// depend on the state the input began with.
InputEnd runInputToStationChange(DayState& day, OpenDay& open, LineReader& input, LineSink& output,
                                 const LoopOutput& how);

/// Ends the day left `open` with `line`, the first record of the next file, as the
/// closing record (judged as a file's first record, decoded, classified), as the single
/// loop does when that record belongs to another station. A bad record escapes as the
/// RecordFault itself and the day stays open. True when `line` is the stop record.
bool closeOpenDay(DayState& day, OpenDay& open, std::string_view line, LineSink& output, const LoopOutput& how);

/// Ends the day left `open` as at the end of the stream.
void endOpenDay(DayState& day, OpenDay& open, LineSink& output, const LoopOutput& how);

/// Ends the station-day: summarizes it, writes its daily line (in `format`) when it
/// qualifies and then carries its precipitation over, and resets the day whether or not
/// a line was written. True when the line was written.
bool finishDay(DayState& day, LineSink& output, DailyFormat format = DailyFormat::fixed);

/// finishDay for a day that is not to be written even when it qualifies when `output` is
/// null: its precipitation is carried over all the same, so that the station's next day
/// is what it would be. Tells `facts` (when given) what became of the day.
bool finishDay(DayState& day, LineSink* output, DailyFormat format, DayFacts* facts);

/// Decodes the rest of the current record and folds it into the day.
void accumulateRecord(DayState& day);

/// True for the stop record: station 999999 with WBAN 99999.
bool isStopRecord(const DayState& day);

}  // namespace tervale
