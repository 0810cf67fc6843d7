#include "run/record_loop.h"

#include <limits>
#include <string>

#include "day/record_fault.h"
#include "day/reporting_practice.h"
#include "decode/additional_data.h"
#include "decode/file_kind.h"
#include "decode/hourly_record.h"
#include "decode/mandatory_section.h"
#include "decode/record_layout.h"
#include "io/interruption.h"
#include "io/run_failure.h"
#include "output/csv_row.h"
#include "output/daily_line.h"
#include "output/daily_record.h"
#include "precip/precipitation_total.h"
#include "summary/accumulate_hour.h"
#include "summary/plausibility_limits.h"
#include "summary/summarize_day.h"

namespace tervale {

namespace {

// The common case, the same station and date, is asked first.
bool continuesDay(const DayState& day) {
  return (day.record.obsYear == day.dayYear && day.record.obsMonth == day.dayMonth && day.record.obsDay == day.dayDay &&
          sameStationAsDay(day)) ||
         day.loopPassCount == 1;
}

// Only "is this the first line" is asked of the pass count, so it stops at its largest
// value rather than overflow on an input of more than 2^31 lines.
void countPass(DayState& day) {
  if (day.loopPassCount < std::numeric_limits<int32_t>::max()) day.loopPassCount += 1;
}

void readRecordHead(DayState& day, std::string_view line) {
  readHourlyRecord(day, line);
  decodeControlSection(day);
  classifyReportingPractice(day);
}

}  // namespace

RecordLoop::RecordLoop(DayState& day, LineSink& output, const LoopOutput& how, const OpenDay& open,
                       std::string_view openDayFile)
    : day_(day), output_(output), how_(how), open_(open) {
  if (open_.records > 0) {
    dayFileName_.assign(openDayFile);
    dayFileNamed_ = open_.file;
  }
}

void RecordLoop::enterFile(std::size_t index, std::string_view name, bool fromStart) {
  file_ = index;
  fileName_ = name;
  judgeNext_ = fromStart && day_.readingRules.judgeFirstRecords;
}

LineTaken RecordLoop::take(std::string_view line, long long lineNumber) {
  if (line.empty()) return LineTaken::kNoRecord;
  if (judgeNext_) {
    // The first line of a file that is not empty must look like a record, also when it
    // is then stepped over.
    judgeNext_ = false;
    judgeLine(line);
  }
  // A summary record is none to read (a line shorter than the fixed sections is left to
  // the reading, which refuses it).
  if (skipsRecord(day_.readingRules, line)) {
    if (how_.summaryRecords != nullptr) ++*how_.summaryRecords;
    return LineTaken::kNoRecord;
  }
  resetRecordValues(day_);
  countPass(day_);
  readRecordHead(day_, line);
  if (isStopRecord(day_)) {
    stopped_ = true;
    endDay();
    return LineTaken::kStopped;
  }
  LineTaken taken = LineTaken::kSameDay;
  if (!continuesDay(day_)) {
    endDay();
    taken = LineTaken::kNewDay;
  }
  if (open_.records == 0) {
    open_.file = file_;
    open_.line = lineNumber;
    if (how_.listener != nullptr && dayFileNamed_ != file_) {
      dayFileName_.assign(fileName_);
      dayFileNamed_ = file_;
    }
  }
  accumulateRecord(day_);
  ++open_.records;
  return taken;
}

void RecordLoop::end() {
  if (stopped_) return;
  // The pass that finds the input ended: its observation values are reset to missing,
  // and the last record read closes the day.
  resetRecordValues(day_);
  countPass(day_);
  endDay();
}

void RecordLoop::endDay() {
  DayFacts facts;
  facts.station = day_.dayStation;
  facts.wban = day_.dayWban;
  facts.year = day_.dayYear;
  facts.month = day_.dayMonth;
  facts.day = day_.dayDay;
  if (how_.selection != nullptr) {
    facts.selected = how_.selection->holds(facts.stationIdentity(), facts.year, facts.month, facts.day);
  }
  const bool told = how_.listener != nullptr && open_.records > 0;
  finishDay(day_, facts.selected ? &output_ : nullptr, how_.format, told ? &facts : nullptr);
  if (told) {
    facts.fileIndex = open_.file;
    facts.file = dayFileNamed_ == open_.file ? std::string_view(dayFileName_) : std::string_view();
    facts.line = open_.line;
    facts.records = open_.records;
    how_.listener->dayEnded(facts);
  }
  open_.records = 0;
}

void RecordLoop::judgeLine(std::string_view line) const {
  const std::string found = notAnHourlyRecord(line);
  if (!found.empty()) failLine("not an hourly record file (" + found + ")");
}

bool finishDay(DayState& day, LineSink* output, DailyFormat format, DayFacts* facts) {
  const bool stationChanges = !sameStationAsDay(day);
  const int32_t tempCount = day.tempCount;  // before a refused mean clears it
  summarizeDay(day);
  day.precipFlagChar = precipFlagLetter(day.precip);
  const bool qualifies = dayQualifies(day);
  const bool written = qualifies && output != nullptr;
  if (written) {
    if (format == DailyFormat::csv) {
      CsvRow row;
      output->write(formatCsvRow(day, row));
    } else if (format == DailyFormat::record) {
      const DailyRecord record = dailyRecord(day);
      output->write(std::string_view(reinterpret_cast<const char*>(&record), sizeof record));
    } else {
      DailyLine line;
      output->write(formatDailyLine(day, line));
    }
  }
  if (qualifies) carryPrecipitationOver(day);
  if (facts != nullptr) {
    facts->written = written;
    facts->tempCount = tempCount;
    if (!qualifies && day.refusedMeanTemp != kMissingTemp) {
      facts->refusedMeanTemp = day.refusedMeanTemp;
      facts->brokenLimit = brokenMeanTemperatureLimit(day.refusedMeanTemp, day.dayLatitude, day.dayMonth);
    }
  }
  resetDay(day);
  // A station's first day starts from what a run starts with, whatever station came
  // before it and whether or not that station's last day was written.
  if (stationChanges) restartCarriedPrecipitation(day.precip);
  return written;
}

bool isStopRecord(const DayState& day) {
  // Field by field, which the compiler makes one comparison of both adjacent fields.
  return day.record.stationNumber == kStopRecordStation.station && day.record.wbanNumber == kStopRecordStation.wban;
}

void accumulateRecord(DayState& day) {
  decodeMandatorySection(day);
  scanAdditionalData(day);
  accumulateHour(day);
}

void confirmStoppedInput(LineReader& input, LineSink& output) {
  if (input.confirmSourceIntact()) output.checkedSoFar();
}

void runRecordLoop(DayState& day, LineReader& input, LineSink& output, const LoopOutput& how) {
  RecordLoop loop(day, output, how);
  // The reader tells the output where the lines stand with the check of compressed input.
  struct Reporting {
    LineReader& input;
    ~Reporting() { input.reportChecksTo(nullptr); }
  } reporting{input};
  input.reportChecksTo(&output);
  long long source = 0;  // the ordinal of the source of the lines taken
  try {
    std::string_view line;
    bool cut = false;  // the kept head of a cut line is enough for the reading rules to judge it
    while (input.next(line, cut)) {
      if (input.sourceOrdinal() != source) {
        source = input.sourceOrdinal();
        loop.enterFile(static_cast<std::size_t>(source - 1), input.sourceName(), true);
      }
      if (loop.take(line, input.lineNumber()) == LineTaken::kStopped) break;
    }
  } catch (const RecordFault& fault) {
    const std::string message = describeFault(input.sourceName(), input.lineNumber(), fault);
    output.flush();  // the days finished before the bad record stay, as whole lines
    confirmStoppedInput(input, output);  // damaged compressed data is the cause to report
    failRun(message);
  } catch (const RunFailure&) {
    output.flush();  // the same when the input cannot be read any further
    confirmStoppedInput(input, output);
    throw;
  } catch (const Interrupted&) {
    // Stopped by a signal: the days of a member known to have checked out stay.
    if (input.sourceKnownIntact()) output.checkedSoFar();
    throw;
  }
  loop.end();
  // The stop record leaves the rest of its member unread: its days stand once it checks out.
  if (loop.stopped()) confirmStoppedInput(input, output);
  output.flush();
}

}  // namespace tervale
