// day/station_identity.h: a station as the records name it, by its station number and
// its WBAN number, with the one rule of when two records are of the same station and
// the text form in which the archive names its files ("725300-94846"). The day test,
// the rules that carry a value to a station's next day, the day cutter of the threaded
// run, the warnings and the statistics all tell stations apart by sameStation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervale {

/// Stations numbered 999999 have no number of their own: each is known by its WBAN number.
inline constexpr int32_t kUnnumberedStation = 999999;

/// The rule of StationIdentity::sameStation on the numbers where they are kept, such as
/// the fields of the day state: taken by reference, so that the WBAN numbers are read
/// only for an unnumbered station, which spares nearly every record a load and a test.
constexpr bool sameStation(const int32_t& station, const int32_t& wban, const int32_t& otherStation,
                           const int32_t& otherWban) {
  return station == otherStation && (station != kUnnumberedStation || wban == otherWban);
}

struct StationIdentity {
  int32_t station = 0;  // the six-digit station number
  int32_t wban = 0;     // the five-digit WBAN number

  /// A station numbered 999999, known by its WBAN number alone.
  constexpr bool unnumbered() const { return station == kUnnumberedStation; }

  /// The same station: the same station number and, for a station numbered 999999, the
  /// same WBAN number. Elsewhere the WBAN number takes no part: a station keeps its
  /// records together whatever WBAN number they give.
  constexpr bool sameStation(const StationIdentity& other) const {
    return tervale::sameStation(station, wban, other.station, other.wban);
  }

  /// One number for each station as sameStation tells them apart.
  constexpr int64_t key() const { return unnumbered() ? (int64_t{1} << 40) + wban : station; }

  /// Both numbers alike: the station that a name in the text form names.
  bool operator==(const StationIdentity&) const = default;

  /// The text form: the station number in six digits, a hyphen, the WBAN number in five,
  /// with leading zeros ("725300-94846", "999999-04846").
  std::string text() const;
};

/// The identity named by `text` in the text form: six digits, a hyphen, five digits.
std::optional<StationIdentity> parseStationIdentity(std::string_view text);

/// The station of the stop record, which ends the input: 999999 with WBAN 99999.
inline constexpr StationIdentity kStopRecordStation{kUnnumberedStation, 99999};

}  // namespace tervale
