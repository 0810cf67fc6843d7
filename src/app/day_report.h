// app/day_report.h: what the command line tells of a run besides its daily lines, built
// from the facts the record loop reports of each station-day, in stream order:
//   - DayWarnings: a station-day whose records come back after other records (so the
//     day is summarised twice), a station whose dates go backwards, a first day
//     appended that is not after the appended file's last day of its station, and a
//     run that wrote no station-day at all. At most 10 lines, then one line counting
//     the rest.
//   - RunStats: records read, summary records skipped, station-days written and not
//     written, stations, and the summary line of --stats and of the progress line's end.
//   - UnwrittenRows: the table of --unwritten, a row for each station-day summarised
//     and not written.
// Under a selection of stations or dates, only the days selected are warned of, counted
// as written or not, and given a row; every record read counts.
// All three are small serial listeners: whoever runs the record loop, over one stream or
// over chunks of it, feeds them each station-day's facts in stream order and gets the
// same lines. Memory is bounded whatever the input: a fixed table of the latest date of
// at most 98304 stations (1 MiB; stations beyond are not remembered, so their returns
// go unnoticed) with a bitset of the stations it holds (151 KB), and for the stats a
// fixed bitset of every possible station (151 KB).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/station_identity.h"
#include "io/line_sink.h"
#include "run/appended_file.h"
#include "run/record_loop.h"

namespace tervale {

/// One number per station as StationIdentity::sameStation tells them apart, below
/// kStationKeys, so that a bitset can hold every station.
uint32_t stationKey(const StationIdentity& id);
inline constexpr uint32_t kStationKeys = 1099999u + 110000u;

class DayWarnings final : public DayListener {
 public:
  static constexpr int kShown = 10;

  /// Hands each warning line (with its LF) to `emit` as soon as it is known.
  explicit DayWarnings(std::function<void(std::string_view line)> emit);

  void dayEnded(const DayFacts& facts) override;

  /// The run appends to `output`, whose last day of each station is in `lastDays`: the
  /// first day written is to come after the file's last day of its station.
  void appendsAfter(StationLastDays lastDays, std::string output);

  /// Ends the run: the line counting the warnings not shown, and after a whole run
  /// (`complete`) the warning of a run that wrote no station-day, which tells of the
  /// `summaryRecords` skipped when they were all the input held.
  void finish(bool complete, long long summaryRecords = 0);

  long long warnings() const { return warnings_; }

 private:
  // Latest date (yyyymmdd) of each station seen, by open addressing; key 0 is free.
  struct Slot {
    uint32_t keyPlusOne = 0;
    int32_t date = 0;
  };
  static constexpr std::size_t kSlots = std::size_t{1} << 17;
  static constexpr std::size_t kMaxStations = kSlots / 4 * 3;

  static std::size_t firstSlot(uint32_t key);
  Slot* find(uint32_t key, bool insert);
  void warn(const DayFacts& facts, const std::string& what);

  std::function<void(std::string_view)> emit_;
  // Zeroed pages straight from the allocator: a slot is free while its key is 0, and
  // the pages a run never reaches are never touched.
  struct FreeSlots {
    void operator()(Slot* slots) const { std::free(slots); }
  };
  std::unique_ptr<Slot[], FreeSlots> slots_;  // allocated when a second station appears
  // A bit per station key, set once the table holds the station (allocated with it).
  static constexpr std::size_t kRememberedWords = (kStationKeys + 63) / 64;
  struct FreeWords {
    void operator()(uint64_t* words) const { std::free(words); }
  };
  std::unique_ptr<uint64_t[], FreeWords> remembered_;
  std::size_t stations_ = 0;
  bool havePrevious_ = false;
  uint32_t previousKey_ = 0;
  int32_t previousDate_ = 0;
  // The appended file's last days, until the first day is written.
  bool appending_ = false;
  StationLastDays appendedDays_;
  std::string appendedTo_;
  long long warnings_ = 0;
  long long allDays_ = 0;
  long long days_ = 0;  // selected
  long long written_ = 0;
};

class RunStats final : public DayListener {
 public:
  RunStats();
  void dayEnded(const DayFacts& facts) override;

  long long records() const { return records_; }
  long long daysWritten() const { return written_; }
  long long daysNotWritten() const { return notWritten_; }
  long long stations() const { return stations_; }

  /// The summary line (without a prefix or LF), with the throughput of `bytesRead`
  /// input bytes in `seconds`, and the number of summary records stepped over when the
  /// reading steps over them.
  std::string summary(long long bytesRead, double seconds,
                      std::optional<long long> summaryRecords = std::nullopt) const;

 private:
  std::vector<uint64_t> seen_;  // a bit per station key
  long long records_ = 0;
  long long written_ = 0;
  long long notWritten_ = 0;
  long long stations_ = 0;
};

/// Writes a row to `output` for each station-day selected, summarised and not written
/// (output/csv_row.h), after the header row it writes first.
class UnwrittenRows final : public DayListener {
 public:
  explicit UnwrittenRows(LineSink& output);
  void dayEnded(const DayFacts& facts) override;
  // The rows of the days of a compressed member are held as their daily lines are.
  void daysUncheckedFromHere() override { output_.uncheckedFromHere(); }
  void daysCheckedSoFar() override { output_.checkedSoFar(); }

 private:
  LineSink& output_;
};

/// Hands every station-day to each listener in turn.
class DayListeners final : public DayListener {
 public:
  void add(DayListener& listener) { listeners_.push_back(&listener); }
  void dayEnded(const DayFacts& facts) override {
    for (DayListener* listener : listeners_) listener->dayEnded(facts);
  }
  void daysUncheckedFromHere() override {
    for (DayListener* listener : listeners_) listener->daysUncheckedFromHere();
  }
  void daysCheckedSoFar() override {
    for (DayListener* listener : listeners_) listener->daysCheckedSoFar();
  }

 private:
  std::vector<DayListener*> listeners_;
};

}  // namespace tervale
