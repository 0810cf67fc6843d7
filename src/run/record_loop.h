// run/record_loop.h: the record loop over the one DayState. Each pass resets the
// record's observation values, reads and decodes the control section, classifies the
// reporting practice, ends at the stop record, and on a change of station or date
// summarizes and writes the finished day before the record is decoded further and
// accumulated into the new day. The last day is summarized and written at the end.
#pragma once

#include "day/day_state.h"
#include "decode/hourly_record.h"
#include "io/line_reader.h"
#include "io/line_sink.h"

namespace tervale {

/// Runs the loop from `input` to `output`, by the reading rules of `day`. A bad record ends the run with a RunFailure
/// naming the input, the line, the columns and the character; the days finished
/// before it have been handed to `output` whole, the day being accumulated has not.
void runRecordLoop(DayState& day, LineReader& input, LineSink& output);

/// Ends the station-day: summarizes it, writes its daily line when it qualifies and then
/// carries its precipitation over, and resets the day whether or not a line was written.
void finishDay(DayState& day, LineSink& output);

/// Decodes the rest of the current record and folds it into the day.
void accumulateRecord(DayState& day);

/// True for the stop record: station 999999 with WBAN 99999.
bool isStopRecord(const DayState& day);

}  // namespace tervale
