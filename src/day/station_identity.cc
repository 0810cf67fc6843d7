/*
 * Writes a station identity as two zero-padded numbers joined by a hyphen, and reads exactly that
 * form back.
 */
#include "day/station_identity.h"

#include <cstdio>

namespace tervale {

std::string StationIdentity::text() const {
  char text[32];
  std::snprintf(text, sizeof text, "%06d-%05d", station, wban);
  return text;
}

std::optional<StationIdentity> parseStationIdentity(std::string_view text) {
  constexpr std::size_t kHyphen = 6;
  // The length is tested first, so that a shorter text is never indexed at the hyphen.
  if (text.size() != 12 || text[kHyphen] != '-') return std::nullopt;
  StationIdentity id;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == kHyphen) continue;
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int32_t& number = i < kHyphen ? id.station : id.wban;
    // At most six digits, so int32_t cannot overflow; "010010" gives 10010.
    number = number * 10 + (c - '0');
  }
  return id;
}

}  // namespace tervale
