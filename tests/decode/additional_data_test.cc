#include "decode/additional_data.h"

#include <cstring>
#include <string>

#include "io/run_failure.h"
#include "support/day_fixture.h"

namespace tervale {
namespace {

using testing::columns;
using testing::freshDay;
using testing::hourlyLine;
using testing::Record;
using testing::runInMemory;

constexpr int kWholeText = -1;

// What a scan decoded: AJ1 through snowDepthRaw, OC1 through gustRaw, MW1 through the
// rain (code 61) and snow (code 71) indicators.
struct Decoded {
  int32_t snowDepthRaw;
  int32_t gustRaw;
  int32_t rain;
  int32_t snow;
};
constexpr Decoded kNothing = {kMissingSnowRaw, kMissingRaw, 0, 0};

TEST(ScanAdditionalData, WalksTheChainByBodyLengthsWithinTheCount) {
  struct Case { const char* what; const char* text; int count; Decoded decoded; };
  const Case cases[] = {
      {"ADD alone", "ADD", kWholeText, kNothing},
      {"other lead characters", "ADXAJ100251M0999999M", kWholeText, kNothing},
      {"lead characters in lower case", "addAJ100251M0999999M", kWholeText, kNothing},
      {"count below the lead", "ADDAJ100251M0999999M", 2, kNothing},
      {"unknown identifier ends the scan before a known group",
       "ADDAJ100251M0999999MXX9MW1611", kWholeText, {25, kMissingRaw, 0, 0}},
      {"identifier in lower case is unknown", "ADDmw1611MW1711", kWholeText, kNothing},
      {"identifier with a blank is unknown", "ADDMW 611MW1711", kWholeText, kNothing},
      {"last group ends exactly at the count", "ADDOC101509MW1611", kWholeText,
       {kMissingSnowRaw, 150, 1, 0}},
      {"characters beyond the count are not scanned", "ADDOC101509MW1611", 11,
       {kMissingSnowRaw, 150, 0, 0}},
      {"body cut short by the count", "ADDMW1611OC101509", 15, {kMissingSnowRaw, kMissingRaw, 1, 0}},
      {"identifier cut short by the count", "ADDMW1611OC101509", 11,
       {kMissingSnowRaw, kMissingRaw, 1, 0}},
      {"identifier with no body character within the count", "ADDMW1611OC101509", 12,
       {kMissingSnowRaw, kMissingRaw, 1, 0}},
      {"identifier letters inside a stepped-over body",
       "ADDGA1MW1611MW17119AJ100251M0999999M", kWholeText, {25, kMissingRaw, 0, 0}},
      {"groups stepped over by their lengths",
       "ADDAC1xxxAG1xxxxHL1xxxxGF1xxxxxxxxxxxxxxxxxxxxxxxWD1xxxxxxxxxxxxxxxxxxxxMV1xxxOC101509",
       kWholeText, {kMissingSnowRaw, 150, 0, 0}},
      {"repeated groups are each decoded", "ADDMW1611MW1711OC101509OC102009", kWholeText,
       {kMissingSnowRaw, 200, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto day = freshDay();
    day->record.airTempRaw = 2800;
    day->record.additionalText = c.text;
    day->record.variableLength = c.count == kWholeText ? static_cast<int32_t>(std::strlen(c.text)) : c.count;
    scanAdditionalData(*day);
    EXPECT_EQ(c.decoded.snowDepthRaw, day->record.snowDepthRaw);
    EXPECT_EQ(c.decoded.gustRaw, day->record.gustRaw);
    EXPECT_EQ(c.decoded.rain, day->rainIndicator);
    EXPECT_EQ(c.decoded.snow, day->snowIndicator);
  }
}

TEST(ScanAdditionalData, ArchiveRulesStepOverTheGroupsBeyondTheTable) {
  // Bodies of the lengths the record format gives these groups; the scan must land on
  // the MW1 identifier right after them (rain), so a length one off would stop it.
  const auto group = [](const char* identifier, int bodyLength) {
    return identifier + std::string(static_cast<std::size_t>(bodyLength), '9');
  };
  const std::string rain = "MW1611";
  const std::string ge1 = group("GE1", 19);
  struct Case {
    const char* what;
    std::string text;
    int count;
    int strictRain, archiveRain;
  };
  const Case cases[] = {
      {"GE1, 19 characters", "ADD" + ge1 + rain, kWholeText, 0, 1},
      {"AU1, 8 characters", "ADD" + group("AU1", 8) + rain, kWholeText, 0, 1},
      {"AW2, 3 characters", "ADD" + group("AW2", 3) + rain, kWholeText, 0, 1},
      {"KA3, 10 characters", "ADD" + group("KA3", 10) + rain, kWholeText, 0, 1},
      {"OD1, 11 characters", "ADD" + group("OD1", 11) + rain, kWholeText, 0, 1},
      {"GH1, 28 characters", "ADD" + group("GH1", 28) + rain, kWholeText, 0, 1},
      {"several in a row after a group of the table",
       "ADDMW1711" + group("MG1", 12) + group("AN1", 9) + group("AB1", 7) + rain, kWholeText, 0, 1},
      {"a group beyond the table cut short by the count", "ADD" + ge1 + rain, 3 + 3 + 18, 0, 0},
      {"the group after it cut short by the count", "ADD" + ge1 + rain, 3 + 3 + 19 + 5, 0, 0},
      {"an identifier no group has ends the scan", "ADDREM" + ge1 + rain, kWholeText, 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool archive : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (archive ? ", archive rules" : ", strict rules"));
      auto day = freshDay();
      day->readingRules.archive = archive;
      day->record.additionalText = c.text.data();
      day->record.variableLength = c.count == kWholeText ? static_cast<int32_t>(c.text.size()) : c.count;
      scanAdditionalData(*day);
      EXPECT_EQ(archive ? c.archiveRain : c.strictRain, day->rainIndicator);
    }
  }
}

TEST(FindGroup, MatchesExactlyThreeCharacters) {
  struct Case { const char* identifier; int bodyLength; };
  const Case cases[] = {{"AA1", 8}, {"GF1", 23}, {"HL1", 4}, {"IA2", 9}, {"MV7", 3},
                        {"WD1", 20}, {"AA5", 0}, {"aa1", 0}, {"AA ", 0}, {" AA", 0},
                        {"ZZ9", 0}, {"MW8", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    const GroupRow* row = findGroup(c.identifier);
    EXPECT_EQ(c.bodyLength, row == nullptr ? 0 : row->bodyLength);
  }
}

// A mid-winter day at a northern station: four hours, each with station pressure,
// a gust or supplementary wind, a snow depth and present weather.
TEST(ScanAdditionalData, ADaysLineShowsItsGroups) {
  const char* groups[] = {
      "MA1999999098601OC101509MW1711",     // 986.0 hPa, gust 15.0 m/s, snow
      "MA1999999098701AJ100251M0999999M",  // 987.0 hPa, 25 cm
      "MA1999999098801OA140102009MW1451",  // 988.0 hPa, supplementary 20.0 m/s, fog
      "MA1999999098701AW1711",             // 987.0 hPa; automated snow below +5 degC
  };
  std::string input;
  int hour = 0;
  for (const char* g : groups) {
    Record r;
    r.latitudeThousandths = 64817;
    r.airTemp = -150;
    r.dewPoint = -190;
    r.hour = hour;
    hour += 6;
    r.additional = g;
    input += hourlyLine(r) + "\n";
  }
  const std::string lines = runInMemory(input);
  ASSERT_EQ(145u, lines.size());
  EXPECT_EQ(" 987.0  4", columns(lines, 0, 60, 68));  // STP and its count
  EXPECT_EQ(" 20.0", columns(lines, 0, 98, 102));     // GUST
  EXPECT_EQ(" 25.0", columns(lines, 0, 131, 135));    // SNDP
  EXPECT_EQ("101000", columns(lines, 0, 138, 143));   // FRSHTT
}

// A line that ends before its count reads blanks, not what a longer line left behind.
TEST(ScanAdditionalData, ColumnsALineLacksReadAsBlanks) {
  std::string input;
  for (int hour : {0, 6, 12, 18}) {
    Record r;
    r.hour = hour;
    r.additional = "MA1999999098701";
    std::string line = hourlyLine(r);
    if (hour == 6) {
      // The pressure columns end "9870" and the last two body columns are cut off: read as
      // blanks they give 987.0 hPa; the "0" the first line left there would make 98700.
      r.additional = "MA1999999987001";
      line = hourlyLine(r);
      line.resize(line.size() - 2);
    }
    input += line + "\n";
  }
  const std::string lines = runInMemory(input);
  ASSERT_EQ(145u, lines.size());
  EXPECT_EQ(" 987.0  4", columns(lines, 0, 60, 68));
}

TEST(ScanAdditionalData, MalformedFieldOfADecodedGroupEndsTheRun) {
  Record r;
  const std::string good = hourlyLine(r);
  r.hour = 13;
  r.additional = "GA1xxxxxxxxxxxxxOC10x509";  // a stepped-over body is never read
  try {
    runInMemory(testing::joinLines({good, hourlyLine(r)}));
    FAIL() << "the run went on";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(std::string("input: line 2, columns 128-131: malformed integer field (character 'x')"),
              failure.what());
  }
}

}  // namespace
}  // namespace tervale
