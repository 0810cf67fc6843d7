// run/record_loop.h: the record loop over the one DayState. Each pass resets the
// record's observation values, reads and decodes the control section, classifies the
// reporting practice, ends at the stop record, and on a change of station or date
// summarizes and writes the finished day before the record is decoded further and
// accumulated into the new day. The last day is summarized and written at the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "day/day_state.h"
#include "decode/hourly_record.h"
#include "io/line_reader.h"
#include "io/line_sink.h"
#include "output/daily_line.h"

namespace tervale {

/// What the loop knows of a station-day when it ends it.
struct DayFacts {
  std::string_view file;  // the file its first record stands in; valid during the call
  long long line = 0;     // the line number of that record in its file
  int32_t station = 0, wban = 0;
  int32_t year = 0, month = 0, day = 0;
  long long records = 0;  // records accumulated into the day
  bool written = false;   // its daily line was written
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
};

/// Runs the loop from `input` to `output`, by the reading rules of `day`. A bad record
/// ends the run with a RunFailure naming the input, the line, the columns and the
/// character; the days finished before it have been handed to `output` whole, the day
/// being accumulated has not.
void runRecordLoop(DayState& day, LineReader& input, LineSink& output, const LoopOutput& how = {});

/// Ends the station-day: summarizes it, writes its daily line (in `format`) when it
/// qualifies and then carries its precipitation over, and resets the day whether or not
/// a line was written. True when the line was written.
bool finishDay(DayState& day, LineSink& output, DailyFormat format = DailyFormat::fixed);

/// Decodes the rest of the current record and folds it into the day.
void accumulateRecord(DayState& day);

/// True for the stop record: station 999999 with WBAN 99999.
bool isStopRecord(const DayState& day);

}  // namespace tervale
