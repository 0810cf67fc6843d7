#include "run/record_loop.h"

#include <limits>

#include "day/record_fault.h"
#include "day/reporting_practice.h"
#include "decode/additional_data.h"
#include "decode/mandatory_section.h"
#include "io/run_failure.h"
#include "output/daily_line.h"
#include "precip/precipitation_total.h"
#include "summary/accumulate_hour.h"
#include "summary/summarize_day.h"

namespace tervale {

namespace {

bool continuesDay(const DayState& day) {
  return day.loopPassCount == 1 ||
         (day.obsYear == day.dayYear && day.obsMonth == day.dayMonth && day.obsDay == day.dayDay &&
          sameStationAsDay(day));
}

// Only "is this the first line" is asked of the pass count, so it stops at its largest
// value rather than overflow on an input of more than 2^31 lines.
void countPass(DayState& day) {
  if (day.loopPassCount < std::numeric_limits<int32_t>::max()) day.loopPassCount += 1;
}

// One pass of the loop; false when the loop is left.
bool processNextRecord(DayState& day, LineReader& input, LineSink& output) {
  resetRecordValues(day);
  countPass(day);
  std::string_view line;
  bool cut = false;  // the kept head of a cut line is enough for the reading rules to judge it
  // An empty line holds no record; it still counts in the line numbers.
  do {
    if (!input.next(line, cut)) return false;
  } while (line.empty());
  readHourlyRecord(day, line);
  decodeControlSection(day);
  classifyReportingPractice(day);
  if (isStopRecord(day)) return false;
  if (!continuesDay(day)) finishDay(day, output);
  accumulateRecord(day);
  return true;
}

}  // namespace

void finishDay(DayState& day, LineSink& output) {
  const bool stationChanges = !sameStationAsDay(day);
  summarizeDay(day);
  day.precipFlagChar = precipFlagLetter(day.precip);
  if (dayQualifies(day)) {
    DailyLine line;
    output.write(formatDailyLine(day, line));
    carryPrecipitationOver(day);
  }
  resetDay(day);
  // A station's first day starts from what a run starts with, whatever station came
  // before it and whether or not that station's last day was written.
  if (stationChanges) restartCarriedPrecipitation(day.precip);
}

bool isStopRecord(const DayState& day) {
  return day.stationNumber == kUnnumberedStation && day.wbanNumber == 99999;
}

void accumulateRecord(DayState& day) {
  decodeMandatorySection(day);
  scanAdditionalData(day);
  accumulateHour(day);
}

void runRecordLoop(DayState& day, LineReader& input, LineSink& output) {
  try {
    while (processNextRecord(day, input, output)) {
    }
  } catch (const RecordFault& fault) {
    const std::string message = describeFault(input.sourceName(), input.lineNumber(), fault);
    output.flush();  // the days finished before the bad record stay, as whole lines
    failRun(message);
  } catch (const RunFailure&) {
    output.flush();  // the same when the input cannot be read any further
    throw;
  }
  finishDay(day, output);
  output.flush();
}

}  // namespace tervale
