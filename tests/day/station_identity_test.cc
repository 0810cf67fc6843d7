/*
 * Checks when two identities mean the same station, and how an identity is written as text and
 * parsed back. sameStation and key must agree with each other, while equality is stricter and
 * compares both numbers.
 */
#include "day/station_identity.h"

#include <string>

#include <gtest/gtest.h>

namespace tervale {
namespace {

TEST(StationIdentity, TheWbanNumberTellsApartOnlyUnnumberedStations) {
  struct Case { StationIdentity a, b; bool same; };
  const Case cases[] = {
      {{725300, 94846}, {725300, 94846}, true},  {{725300, 94846}, {725300, 12345}, true},
      {{725300, 94846}, {725301, 94846}, false}, {{999999, 4846}, {999999, 4846}, true},
      {{999999, 4846}, {999999, 4847}, false},   {{999999, 4846}, {999998, 4846}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.text() + " " + c.b.text());
    EXPECT_EQ(c.same, c.a.sameStation(c.b));
    EXPECT_EQ(c.same, c.b.sameStation(c.a));
    EXPECT_EQ(c.same, c.a.key() == c.b.key()) << "one key per station";
    EXPECT_EQ(c.a.station == c.b.station && c.a.wban == c.b.wban, c.a == c.b) << "a name names both numbers";
  }
}

TEST(StationIdentity, TextFormReadsBackAndNothingElseReads) {
  struct Case { StationIdentity id; const char* text; };
  // Both numbers are padded with zeros to six and five digits, so 4846 is written 04846.
  const Case cases[] = {{{725300, 94846}, "725300-94846"}, {{999999, 4846}, "999999-04846"}, {{10230, 99999}, "010230-99999"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.id.text());
    EXPECT_EQ(c.id, parseStationIdentity(c.text));
  }
  // Several of these have the right twelve characters, such as +72530-94846, so a length check
  // alone would let a sign through.
  for (const char* text : {"725300-9484", "725300-948460", "72530a-94846", "725300_94846", "+72530-94846", "725300--4846", ""}) {
    EXPECT_FALSE(parseStationIdentity(text)) << text;
  }
}

}  // namespace
}  // namespace tervale
