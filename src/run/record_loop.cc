#include "run/record_loop.h"

#include <limits>
#include <string>

#include "day/record_fault.h"
#include "day/reporting_practice.h"
#include "decode/additional_data.h"
#include "decode/file_kind.h"
#include "decode/mandatory_section.h"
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
  return (day.obsYear == day.dayYear && day.obsMonth == day.dayMonth && day.obsDay == day.dayDay &&
          sameStationAsDay(day)) ||
         day.loopPassCount == 1;
}

// Only "is this the first line" is asked of the pass count, so it stops at its largest
// value rather than overflow on an input of more than 2^31 lines.
void countPass(DayState& day) {
  if (day.loopPassCount < std::numeric_limits<int32_t>::max()) day.loopPassCount += 1;
}

// The loop over one input, with what it remembers of the day being accumulated for the
// listener: where the day began and how many records it holds.
class RecordLoop {
 public:
  // `input` may be null for a loop that only ends a day with a record read elsewhere.
  RecordLoop(DayState& day, LineReader* input, LineSink& output, const LoopOutput& how)
      : day_(day), input_(input), output_(output), how_(how) {
    if (input_ != nullptr) input_->reportChecksTo(&output_);
  }
  ~RecordLoop() {
    if (input_ != nullptr) input_->reportChecksTo(nullptr);
  }
  RecordLoop(const RecordLoop&) = delete;
  RecordLoop& operator=(const RecordLoop&) = delete;

  // Goes on with a day that the input before left open.
  void resume(const OpenDay& open) {
    dayRecords_ = open.records;
    dayFile_ = open.file;
    dayLine_ = open.line;
  }
  OpenDay open() const { return OpenDay{dayRecords_, dayFile_, dayLine_}; }
  // Keeps a copy of the first record line read in `line`.
  void keepFirstLine(std::string* line) { firstLine_ = line; }
  // Calls `told` once, right after the first day ended by another station's record; the
  // loop is left there when it returns false.
  void tellFirstStationChange(std::function<bool()> told) { atStationChange_ = std::move(told); }
  bool stationChanged() const { return stationChanged_; }

  // The input's first line goes on a file begun before it.
  void continueFile() { continuesFile_ = true; }
  bool stopped() const { return stopped_; }

  // The passes of the loop, until it is left. They run inside this one call, so that
  // what the loop keeps stays at hand from one record to the next.
  void run() {
    for (;;) {
      resetRecordValues(day_);
      countPass(day_);
      std::string_view line;
      if (!nextRecordLine(line)) return;
      if (firstLine_ != nullptr) {
        firstLine_->assign(line);
        firstLine_ = nullptr;
      }
      readRecordHead(line);
      if (isStopRecord(day_)) {
        stopped_ = true;
        return;
      }
      if (!continuesDay(day_)) {
        const bool stationChanges = !sameStationAsDay(day_);
        endDay();
        if (stationChanges && atStationChange_) {
          const std::function<bool()> told = std::move(atStationChange_);
          atStationChange_ = nullptr;
          if (!told()) {
            stationChanged_ = true;
            return;  // left at the record that opens the next station
          }
        }
      }
      if (dayRecords_ == 0 && how_.listener != nullptr) {
        dayFile_.assign(input_->sourceName());
        dayLine_ = input_->lineNumber();
      }
      accumulateRecord(day_);
      ++dayRecords_;
    }
  }

  // The pass of the closing record `line`, read from another input: it ends the day,
  // unless it is bad.
  void closeWith(std::string_view line, bool firstOfFile) {
    resetRecordValues(day_);
    countPass(day_);
    if (day_.readingRules.judgeFirstRecords && firstOfFile) judgeLine(line);
    readRecordHead(line);
    stopped_ = isStopRecord(day_);
    endDay();
  }

  // finishDay, and the facts of the day for the listener.
  void endDay() {
    DayFacts facts;
    facts.station = day_.dayStation;
    facts.wban = day_.dayWban;
    facts.year = day_.dayYear;
    facts.month = day_.dayMonth;
    facts.day = day_.dayDay;
    if (how_.selection != nullptr) {
      facts.selected = how_.selection->holds(facts.station, facts.wban, facts.year, facts.month, facts.day);
    }
    const bool told = how_.listener != nullptr && dayRecords_ > 0;
    finishDay(day_, facts.selected ? &output_ : nullptr, how_.format, told ? &facts : nullptr);
    if (told) {
      facts.file = dayFile_;
      facts.line = dayLine_;
      facts.records = dayRecords_;
      how_.listener->dayEnded(facts);
    }
    dayRecords_ = 0;
  }

 private:
  // The next line that holds a record to read. An empty line holds none, and a summary
  // record is none to read (a line shorter than the fixed sections is left to the
  // reading, which refuses it); both still count in the line numbers. A file's first
  // line is judged as such even when it is then stepped over.
  bool nextRecordLine(std::string_view& line) {
    bool cut = false;  // the kept head of a cut line is enough for the reading rules to judge it
    for (;;) {
      if (!input_->next(line, cut)) return false;
      if (line.empty()) continue;
      if (day_.readingRules.judgeFirstRecords) judgeFirstRecordOfFile(line);
      if (!day_.readingRules.skipsRecord(line)) return true;
      if (how_.summaryRecords != nullptr) ++*how_.summaryRecords;
    }
  }

  // The first record of a file must look like one, whatever empty lines stand before it.
  void judgeFirstRecordOfFile(std::string_view line) {
    const long long source = input_->sourceOrdinal();
    if (source == lastSource_) return;  // a later record of the same file
    const bool firstOfFile = !(lastSource_ == 0 && continuesFile_);
    lastSource_ = source;
    if (firstOfFile) judgeLine(line);
  }

  void judgeLine(std::string_view line) {
    const std::string found = notAnHourlyRecord(line);
    if (!found.empty()) failLine("not an hourly record file (" + found + ")");
  }

  void readRecordHead(std::string_view line) {
    readHourlyRecord(day_, line);
    decodeControlSection(day_);
    classifyReportingPractice(day_);
  }

  DayState& day_;
  LineReader* input_;
  LineSink& output_;
  const LoopOutput& how_;
  long long dayRecords_ = 0;
  std::string dayFile_;
  long long dayLine_ = 0;
  long long lastSource_ = 0;  // the source ordinal of the last record judged; 0 before the first
  bool continuesFile_ = false;
  bool stopped_ = false;
  std::string* firstLine_ = nullptr;
  std::function<bool()> atStationChange_;
  bool stationChanged_ = false;
};

}  // namespace

bool finishDay(DayState& day, LineSink& output, DailyFormat format) { return finishDay(day, &output, format, nullptr); }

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
  return day.stationNumber == kUnnumberedStation && day.wbanNumber == 99999;
}

void accumulateRecord(DayState& day) {
  decodeMandatorySection(day);
  scanAdditionalData(day);
  accumulateHour(day);
}

bool runChunkLoop(DayState& day, LineReader& input, LineSink& output, const LoopOutput& how,
                  const ChunkEdges& edges) {
  RecordLoop loop(day, &input, output, how);
  if (edges.continuesFile) loop.continueFile();
  loop.run();
  const ChunkEdges::Closing closing = loop.stopped() || !edges.closing ? ChunkEdges::Closing{} : edges.closing();
  if (closing.reader == nullptr) {
    loop.endDay();
    return loop.stopped();
  }
  std::string_view line;
  bool cut = false;
  if (!closing.reader->next(line, cut)) return false;
  try {
    loop.closeWith(line, closing.startsFile);
  } catch (const RecordFault&) {
    // The day the single loop was building there is not ended either.
  }
  return loop.stopped();
}

bool runInputLeavingDayOpen(DayState& day, OpenDay& open, LineReader& input, LineSink& output,
                            const LoopOutput& how, std::string* firstLine,
                            const std::function<void()>& atFirstStationChange) {
  RecordLoop loop(day, &input, output, how);
  loop.resume(open);
  loop.keepFirstLine(firstLine);
  if (atFirstStationChange) {
    loop.tellFirstStationChange([&atFirstStationChange] {
      atFirstStationChange();
      return true;
    });
  }
  loop.run();
  if (loop.stopped()) loop.endDay();
  open = loop.open();
  return loop.stopped();
}

InputEnd runInputToStationChange(DayState& day, OpenDay& open, LineReader& input, LineSink& output,
                                 const LoopOutput& how) {
  RecordLoop loop(day, &input, output, how);
  loop.resume(open);
  loop.tellFirstStationChange([] { return false; });
  loop.run();
  if (loop.stopped()) {
    loop.endDay();
    open = loop.open();
    return InputEnd::kStopRecord;
  }
  open = loop.open();
  return loop.stationChanged() ? InputEnd::kStationChange : InputEnd::kEndOfInput;
}

bool closeOpenDay(DayState& day, OpenDay& open, std::string_view line, LineSink& output, const LoopOutput& how) {
  RecordLoop loop(day, nullptr, output, how);
  loop.resume(open);
  loop.closeWith(line, true);
  open = loop.open();
  return loop.stopped();
}

void endOpenDay(DayState& day, OpenDay& open, LineSink& output, const LoopOutput& how) {
  RecordLoop loop(day, nullptr, output, how);
  loop.resume(open);
  loop.endDay();
  open = loop.open();
}

void confirmStoppedInput(LineReader& input, LineSink& output) {
  if (input.confirmSourceIntact()) output.checkedSoFar();
}

void runRecordLoop(DayState& day, LineReader& input, LineSink& output, const LoopOutput& how) {
  RecordLoop loop(day, &input, output, how);
  try {
    loop.run();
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
  loop.endDay();
  // The stop record leaves the rest of its member unread: its days stand once it checks out.
  if (loop.stopped()) confirmStoppedInput(input, output);
  output.flush();
}

}  // namespace tervale
