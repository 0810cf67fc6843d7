// run/day_selection.h: which station-days a run writes: those of some stations, named by
// station and WBAN number as the archive names its files ("725300-94846"), and those from
// a first to a last date. Every day is summarised as in a run that writes all of them, so
// a day written keeps exactly its values; the selection decides only whether its line is
// written and whether the listeners of the run count it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "day/station_identity.h"

namespace tervale {

/// An ISO date of the calendar, "2014-01-31", as the number 20140131.
std::optional<int32_t> parseIsoDate(std::string_view text);

class DaySelection {
 public:
  /// From the first call on, only the stations added are selected: by the name they are
  /// added with, both numbers alike.
  void addStation(StationIdentity id);
  /// Only the stations added so far, none when none was: as after an empty station list.
  void restrictToStationsAdded() { someStations_ = true; }
  /// The first and the last date selected (yyyymmdd), both included.
  void setFrom(int32_t date) { from_ = date; }
  void setTo(int32_t date) { to_ = date; }

  /// The first date is not after the last.
  bool datesInOrder() const { return from_ <= to_; }

  /// Every day is selected.
  bool all() const { return !someStations_ && from_ == kEarliest && to_ == kLatest; }

  /// The station-day of `station` on `year`-`month`-`day` is selected.
  bool holds(const StationIdentity& station, int32_t year, int32_t month, int32_t day) const {
    const int64_t date = int64_t{year} * 10000 + int64_t{month} * 100 + day;
    if (date < from_ || date > to_) return false;
    return !someStations_ || stations_.contains(key(station));
  }

 private:
  static constexpr int64_t kEarliest = INT64_MIN;
  static constexpr int64_t kLatest = INT64_MAX;
  static uint64_t key(const StationIdentity& id) {
    return uint64_t{static_cast<uint32_t>(id.station)} << 32 | static_cast<uint32_t>(id.wban);
  }

  bool someStations_ = false;
  std::unordered_set<uint64_t> stations_;
  int64_t from_ = kEarliest;
  int64_t to_ = kLatest;
};

}  // namespace tervale
