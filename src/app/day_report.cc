/*
 * Turns the facts of each station-day, taken in stream order, into warnings, run totals and rows
 * for unwritten days. DayWarnings compares a day with the one before it, and at a change of
 * station with the table of dates where earlier stations ended. Both it and RunStats number
 * stations through stationKey, which indexes their bitsets. Out-of-order days would yield false
 * warnings, and finish comes after the last day because it judges the final counts.
 */
#include "app/day_report.h"

#include <cstdio>
#include <new>

#include "io/message_text.h"
#include "output/csv_row.h"

namespace tervale {

namespace {

// Packs the date as yyyymmdd, 7 March 2024 giving 20240307, so that a plain integer comparison
// orders days.
int32_t dateNumber(const DayFacts& facts) { return facts.year * 10000 + facts.month * 100 + facts.day; }

std::string dateText(const DayFacts& facts) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", facts.year, facts.month, facts.day);
  return text;
}

// Undoes dateNumber: 20240307 / 10000 is 2024, 20240307 / 100 % 100 is 3, and 20240307 % 100 is 7.
std::string dateText(int32_t date) {
  DayFacts facts;
  facts.year = date / 10000;
  facts.month = date / 100 % 100;
  facts.day = date % 100;
  return dateText(facts);
}

std::string stationText(const DayFacts& facts) { return facts.stationIdentity().text(); }

}  // namespace

uint32_t stationKey(const StationIdentity& id) {
  // Fixed-width fields with an optional sign: station -99999..999999, WBAN -9999..99999.
  auto within = [](int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; };
  // Unnumbered stations are keyed by WBAN above the range of the numbered ones, so the two kinds
  // never collide: WBAN 3812 gives 1099999 + 13811 = 1113810, while station 725300 gives 825299.
  // Clamping keeps even an out-of-range field below kStationKeys, hence inside the bitsets.
  if (id.unnumbered()) return 1099999u + static_cast<uint32_t>(within(id.wban, -9999, 99999) + 9999);
  return static_cast<uint32_t>(within(id.station, -99999, 999998) + 99999);
}

DayWarnings::DayWarnings(std::function<void(std::string_view line)> emit) : emit_(std::move(emit)) {}

// Multiplicative hashing, wrapping at 32 bits; the mask works as a modulo only because kSlots is a
// power of two. The multiplier is odd, so keys that differ in their low 17 bits start at different
// slots: key 1 starts at 96689, and so does key 131073.
std::size_t DayWarnings::firstSlot(uint32_t key) { return (key * 2654435761u) & (kSlots - 1); }

// Linear probing from firstSlot. Returns null for a station not held, or when inserting a new one
// into a full table; stations already held are still found then. A new slot has date 0 until the
// caller sets it.
DayWarnings::Slot* DayWarnings::find(uint32_t key, bool insert) {
  if (!slots_) {
    slots_.reset(static_cast<Slot*>(std::calloc(kSlots, sizeof(Slot))));
    remembered_.reset(static_cast<uint64_t*>(std::calloc(kRememberedWords, sizeof(uint64_t))));
    if (!slots_ || !remembered_) throw std::bad_alloc();
  }
  // Most stations come once: the bit spares their look-up a miss in the large table.
  const uint64_t bit = uint64_t{1} << (key % 64);
  uint64_t& word = remembered_[key / 64];
  if (!insert && (word & bit) == 0) return nullptr;
  std::size_t at = firstSlot(key);
  for (;;) {
    Slot& slot = slots_[at];
    // Keys are stored plus one because key 0 is a valid station and 0 marks a free slot.
    if (slot.keyPlusOne == key + 1) return &slot;
    if (slot.keyPlusOne == 0) {
      // Stopping at three quarters full also guarantees a free slot, without which the probe for
      // an absent key would never end.
      if (!insert || stations_ == kMaxStations) return nullptr;
      ++stations_;
      slot.keyPlusOne = key + 1;
      word |= bit;
      return &slot;
    }
    at = (at + 1) & (kSlots - 1);
  }
}

void DayWarnings::warn(const DayFacts& facts, const std::string& what) {
  if (!facts.selected) return;
  // Counted even past the limit, since finish derives the number not shown from it: 12 warnings
  // show 10 lines, then "2 more warnings".
  ++warnings_;
  if (warnings_ > kShown) return;
  std::string line = "tervale-daily: warning: ";
  line.append(escapeForMessage(facts.file)).append(": line ").append(std::to_string(facts.line)).append(": ");
  line.append(what).push_back('\n');
  emit_(line);
}

void DayWarnings::appendsAfter(StationLastDays lastDays, std::string output) {
  appending_ = true;
  appendedDays_ = std::move(lastDays);
  appendedTo_ = std::move(output);
}

void DayWarnings::dayEnded(const DayFacts& facts) {
  // A day not selected is remembered all the same: a selected station's records may
  // come back after its records.
  ++allDays_;
  if (facts.selected) ++days_;
  if (facts.written) ++written_;
  const uint32_t key = stationKey(facts.stationIdentity());
  const int32_t date = dateNumber(facts);
  // Only the first day written is checked against the appended file, whether or not the file knows
  // its station; the table of last days is then released.
  if (appending_ && facts.written) {
    // Running the same input twice, or an overlapping one, appends its days again.
    appending_ = false;
    if (const std::optional<LineDay> last = appendedDays_.lastDayOf(facts.stationIdentity())) {
      const int32_t lastDate = last->year * 10000 + last->month * 100 + last->day;
      if (date <= lastDate) {
        warn(facts, "station " + stationText(facts) + " " + dateText(facts) + ", the first day appended to " +
                        escapeForMessage(appendedTo_) + ", is not after the file's last day of the station, " +
                        dateText(lastDate) + ": those days may already be there");
      }
    }
    appendedDays_ = StationLastDays();
  }
  if (havePrevious_ && key == previousKey_) {
    if (date < previousDate_) {
      warn(facts, "station " + stationText(facts) + " goes back from " + dateText(previousDate_) + " to " +
                      dateText(facts));
    }
  } else {
    // A change of station: remember where the last one ended, and look up this one.
    if (havePrevious_) {
      // Stored only now, once the station's run of records has ended, so the slot holds the last
      // date of that run. With 20240105 stored, a return on 20240105 is a day summarised twice, on
      // 20240103 a step back, and on 20240106 nothing to warn of.
      if (Slot* last = find(previousKey_, true)) last->date = previousDate_;
      if (const Slot* seen = find(key, false)) {
        if (date == seen->date) {
          warn(facts, "station " + stationText(facts) + " " + dateText(facts) +
                          " comes back after other records: its records are not together, so the day is "
                          "summarised twice");
        } else if (date < seen->date) {
          warn(facts, "station " + stationText(facts) + " goes back from " + dateText(seen->date) + " to " +
                          dateText(facts) + " after other records");
        }
      }
    }
    havePrevious_ = true;
    previousKey_ = key;
    // The station's latest date goes into its slot when the next station comes: fetch
    // the slot meanwhile.
    if (slots_) __builtin_prefetch(&slots_[firstSlot(key)], 1);
  }
  previousDate_ = date;
}

void DayWarnings::finish(bool complete, long long summaryRecords) {
  // Emitted directly, as warn would suppress it, and also for a run that did not complete.
  if (warnings_ > kShown) {
    const long long more = warnings_ - kShown;
    emit_("tervale-daily: warning: " + std::to_string(more) + (more == 1 ? " more warning" : " more warnings") +
          " not shown\n");
  }
  if (!complete || written_ != 0) return;
  const std::string prefix = "tervale-daily: warning: no station-day written: ";
  // The cases run from the narrowest cause to the widest: days selected but none written, days
  // read but none selected, summary records only, nothing at all.
  if (days_ > 0) {
    emit_(prefix + "none of the " + std::to_string(days_) + (days_ == 1 ? " station-day" : " station-days") +
          (days_ == allDays_ ? " read" : " selected") + " has four hourly temperatures and a mean within the limits\n");
  } else if (allDays_ > 0) {
    emit_(prefix + "none of the " + std::to_string(allDays_) + (allDays_ == 1 ? " station-day" : " station-days") +
          " read is among those selected\n");
  } else if (summaryRecords > 0) {
    emit_(prefix + "the input holds no hourly records, only " + std::to_string(summaryRecords) +
          (summaryRecords == 1 ? " summary record, which is" : " summary records, which are") + " skipped\n");
  } else {
    emit_(prefix + "the input holds no records\n");
  }
}

RunStats::RunStats() : seen_((kStationKeys + 63) / 64, 0) {}

void RunStats::dayEnded(const DayFacts& facts) {
  // Added before the selection test, so records of unselected days count too.
  records_ += facts.records;
  if (!facts.selected) return;
  if (facts.written) {
    ++written_;
  } else {
    ++notWritten_;
  }
  const uint32_t key = stationKey(facts.stationIdentity());
  uint64_t& word = seen_[key / 64];
  const uint64_t bit = uint64_t{1} << (key % 64);
  if ((word & bit) == 0) {
    word |= bit;
    ++stations_;
  }
}

// Megabytes are millions of bytes: 250000000 bytes in 2 s give 125.0 MB/s. A zero duration shows
// 0.0 instead of dividing by zero.
std::string RunStats::summary(long long bytesRead, double seconds, std::optional<long long> summaryRecords) const {
  char skipped[64] = "";
  if (summaryRecords) {
    std::snprintf(skipped, sizeof skipped, ", %lld summary %s skipped", *summaryRecords,
                  *summaryRecords == 1 ? "record" : "records");
  }
  char text[320];
  const double megabytes = static_cast<double>(bytesRead) / 1e6;
  std::snprintf(text, sizeof text,
                "%lld records read%s, %lld station-days written, %lld not written (fewer than four "
                "temperatures or the mean rejected), %lld %s, %.2f s, %.1f MB/s",
                records_, skipped, written_, notWritten_, stations_, stations_ == 1 ? "station" : "stations", seconds,
                seconds > 0.0 ? megabytes / seconds : 0.0);
  return text;
}

// The header goes out at construction, so a run without unwritten days still yields a table.
UnwrittenRows::UnwrittenRows(LineSink& output) : output_(output) { output_.write(unwrittenHeader()); }

void UnwrittenRows::dayEnded(const DayFacts& facts) {
  if (facts.written || !facts.selected) return;
  CsvRow row;
  output_.write(formatUnwrittenRow(facts, row));
}

}  // namespace tervale
