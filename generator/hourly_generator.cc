/*
 * Builds synthetic hourly weather records, one station-day at a time, from a single seeded random
 * stream. A day is planned first (temperature drift, wet hours, weather codes); each report then
 * reads that plan, so amounts, codes and temperatures of one day agree with each other. Each
 * record's additional section is composed before its fixed part, because the line opens with that
 * section's length. The station, date, plan and section buffer are members that the steps share,
 * so planning must follow the date change and precede the reports. Adding, dropping or reordering
 * a random draw changes the later output for the same seed.
 */
#include "generator/hourly_generator.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace tervale::generator {

namespace {

// ---- Writing fixed-width fields ----------------------------------------------------

// `value` (not negative) as exactly `width` digits, zero-padded.
void appendDigits(std::string& out, int value, int width) {
  // The width may be at most 12, the size of this buffer. Digits are taken from the right, so a
  // value too large for its field loses its leading digits without notice: 12345 in width 4 gives
  // 2345. Callers keep their values within the field.
  char digits[12];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// A sign and `width` - 1 digits, as the signed fields of the layout are written.
void appendSigned(std::string& out, int value, int width) {
  // The sign counts towards the width: -5 in width 5 gives -0005, and zero gets a plus sign.
  out.push_back(value < 0 ? '-' : '+');
  appendDigits(out, value < 0 ? -value : value, width - 1);
}

void appendText(std::string& out, const char* text) { out.append(text); }

// ---- Station model -------------------------------------------------------------------

struct StationRange {
  // Both ends are included. Each range must hold at least two numbers, since a new station is
  // drawn again until its number differs from the previous one.
  int first, last;        // station numbers
  StationKind kind;
  int latitudeLow, latitudeHigh;  // whole degrees
  // A range with share 6 fills 6 places of a round. The shares below add up to 22, so 22 stations
  // in a row starting at a round's beginning cover the whole table.
  int share;              // stations of this range in each round
};

// The mix of station-number ranges, each with the way its stations usually report.
constexpr StationRange kStationRanges[] = {
    {690000, 789999, StationKind::kAirport, 25, 49, 6},
    {10000, 179999, StationKind::kSynopticHourly, 36, 71, 3},
    {10000, 179999, StationKind::kSynopticSparse, 36, 71, 1},
    {200000, 389999, StationKind::kSynopticSparse, 38, 75, 2},
    {200000, 389999, StationKind::kSynopticHourly, 38, 60, 1},
    {470000, 479999, StationKind::kSynopticHourly, 30, 45, 1},
    {890000, 899999, StationKind::kPolar, -89, -64, 1},
    {994000, 994999, StationKind::kOffshore, 25, 45, 1},
    {400000, 469999, StationKind::kSynopticSparse, 10, 40, 1},
    {480000, 689999, StationKind::kSynopticHourly, -35, 30, 1},
    {800000, 889999, StationKind::kSynopticSparse, -55, 12, 1},
    {910000, 912999, StationKind::kAirport, 5, 25, 1},
    {940000, 959999, StationKind::kSynopticHourly, -43, -10, 1},
    {960000, 979999, StationKind::kSynopticSparse, -10, 5, 1},
};

// Used only to reserve the round's buffer, so that refilling it does not allocate again.
constexpr int stationsPerRound() {
  int sum = 0;
  for (const StationRange& range : kStationRanges) sum += range.share;
  return sum;
}

// Yearly cycle, coldest in January in the north: -cos of the month, times 100.
constexpr int kSeason[12] = {-100, -87, -50, 0, 50, 87, 100, 87, 50, 0, -50, -87};
// Daily cycle, warmest at 14 local, times 100 (hours are taken as local).
constexpr int kDaily[24] = {-87, -97, -100, -97, -87, -71, -50, -26, 0,  26, 50, 71,
                            87,  97,  100,  97,  87,  71,  50,  26,  0, -26, -50, -71};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Manual present-weather codes (two digits) by what falls.
constexpr int kRainCodes[] = {61, 63, 80, 51, 60};
constexpr int kSnowCodes[] = {71, 73, 85, 70};
constexpr int kThunderCode = 95;
constexpr int kFogCode = 45;
constexpr int kDryCodes[] = {2, 3, 10, 1};

// The automated code a sensor gives for the same weather.
int automatedCode(int manual) {
  // Fog and thunder are tested before the ranges: 95 would otherwise fall into the last range and
  // become 61. The snow ranges must also precede the test for 50 and above. So 85 gives 73, 70
  // gives 71, 80 gives 61, and codes below 50 other than fog stay as they are.
  if (manual == kFogCode) return 31;
  if (manual == kThunderCode) return 92;
  if (manual >= 70 && manual <= 79) return 71;
  if (manual >= 85 && manual <= 87) return 73;
  if (manual >= 50) return 61;
  return manual;
}

template <typename T, std::size_t N>
T pick(Random& random, const T (&values)[N]) {
  // The bounds are inclusive, hence N - 1. Costs exactly one draw.
  return values[random.between(0, static_cast<int>(N) - 1)];
}

constexpr const char* kWords[] = {"AO2", "SLP", "RMK", "TSNO", "PK", "WND", "FZRANO", "VIS", "CIG", "LTG",
                                  "DSNT", "BR", "HZ", "FEW", "SCT", "BKN", "OVC", "P0000", "PRESFR", "$"};

// The section may hold at most this many characters (the line at most 1024).
constexpr std::size_t kMaxSection = 919;

// ---- The section's groups ------------------------------------------------------------

void appendPrecipitationGroup(std::string& section, int number, const char* period, int depth,
                              bool trace) {
  // Eleven characters: identifier, group number, two-digit period, four-digit depth, condition and
  // quality. The planned depths fit easily: a day has at most 10 wet hours of at most 40 each, so
  // 400 in all.
  appendText(section, "AA");
  appendDigits(section, number, 1);
  appendText(section, period);
  appendDigits(section, depth, 4);
  section.push_back(trace ? '2' : '9');  // condition: 2 marks a trace
  section.push_back('5');
}

}  // namespace

// This is the SplitMix64 generator: a counter moved by a fixed odd step, then mixed by shifts and
// multiplications. Unsigned 64-bit arithmetic wraps by definition, so the sequence is the same on
// every platform, which the standard library's distributions would not promise.
std::uint64_t Random::next() {
  state_ += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Both ends are included and high must not be below low. For 2 to 5 the span is 4, the remainder 0
// to 3, and the result 2 to 5. One draw is used even when both ends are equal, so the stream's
// position does not depend on the bounds.
int Random::between(int low, int high) {
  const std::uint64_t span = static_cast<std::uint64_t>(high - low) + 1u;
  return low + static_cast<int>(next() % span);
}

HourlyInputGenerator::HourlyInputGenerator(std::uint64_t seed) : random_(seed) {
  section_.reserve(1024);
  roundOrder_.reserve(static_cast<std::size_t>(stationsPerRound()));
}

// Stations come in rounds: each round holds every range its share of times, in an
// order shuffled anew, so even a short input has stations of every range.
int HourlyInputGenerator::nextRangeIndex() {
  // An empty order with position 0 passes this test too, so the first round needs no separate
  // setup.
  if (roundPosition_ == roundOrder_.size()) {
    roundOrder_.clear();
    for (std::size_t index = 0; index < std::size(kStationRanges); ++index) {
      roundOrder_.insert(roundOrder_.end(), static_cast<std::size_t>(kStationRanges[index].share),
                         static_cast<int>(index));
    }
    // Fisher-Yates shuffle from the back: place i swaps with a place from 0 to i, itself included.
    // The table is not empty, so size - 1 cannot wrap.
    for (std::size_t i = roundOrder_.size() - 1; i > 0; --i) {
      std::swap(roundOrder_[i], roundOrder_[static_cast<std::size_t>(random_.between(0, static_cast<int>(i)))]);
    }
    roundPosition_ = 0;
  }
  return roundOrder_[roundPosition_++];
}

void HourlyInputGenerator::startStation() {
  const StationRange& range = kStationRanges[nextRangeIndex()];
  // Kept before the station is reset. Two successive stations with the same number could run
  // together as one in the output, so the loop below draws until the number changes.
  const int previous = station_.number;
  station_ = Station{};
  do {
    station_.number = random_.between(range.first, range.last);
  } while (station_.number == previous);
  station_.kind = range.kind;
  station_.wban = range.kind == StationKind::kAirport && random_.chance(600) ? random_.between(3000, 94999)
                                                                               : 99999;
  // Thousandths of a degree: 40 degrees becomes 40000, which fits the five digits after the sign
  // in the control section.
  station_.latitude = random_.between(range.latitudeLow * 1000, range.latitudeHigh * 1000);
  station_.longitude = random_.between(-179999, 179999);
  station_.elevation = random_.chance(60) ? random_.between(1500, 2900) : random_.between(-5, 450);
  if (range.kind == StationKind::kAirport) {
    station_.callLetters[0] = 'K';
    for (int i = 1; i < 4; ++i) station_.callLetters[i] = static_cast<char>('A' + random_.between(0, 25));
    station_.callLetters[4] = ' ';
  }
  station_.modernGroups = range.kind == StationKind::kAirport && random_.chance(300);
  station_.remarksOnly = range.kind == StationKind::kSynopticSparse && random_.chance(200);
  station_.automated = range.kind == StationKind::kAirport || random_.chance(250);
  // The step must stay above zero for the sparse and polar kinds, because the report loop advances
  // by it.
  station_.reportStep = range.kind == StationKind::kSynopticSparse ? 3
                        : range.kind == StationKind::kPolar        ? (random_.chance(500) ? 3 : 6)
                                                                   : 1;
  const int degrees = (station_.latitude < 0 ? -station_.latitude : station_.latitude) / 1000;
  // Tenths of a degree, falling with latitude and height. At 40 degrees and 200 m an airport gets
  // 280 - 160 - 12 = 108, that is 10.8 degrees.
  station_.meanTemp = 280 - degrees * 4 - (range.kind == StationKind::kPolar ? 150 : 0) -
                      station_.elevation * 6 / 100;
  // The sign carries the hemisphere: negative in the south, where the yearly cycle is shifted by
  // half a year. Its size is the swing itself, 120 at 40 degrees.
  station_.seasonalSwing = (station_.latitude < 0 ? -1 : 1) * degrees * 3;
  station_.dailySwing = range.kind == StationKind::kOffshore ? 10 : random_.between(25, 70);
  station_.wetPerMille = random_.between(100, 450);

  year_ = random_.between(1973, 2023);
  month_ = random_.between(1, 12);
  // Stops at 28 so that the first date is valid in any month without looking up its length.
  day_ = random_.between(1, 28);
  daysLeft_ = random_.between(3, 40);
  dayAnomaly_ = random_.between(-40, 40);
  pressureAnomaly_ = random_.between(-100, 100);
}

void HourlyInputGenerator::advanceDate() {
  // The day is raised before the check, so a day of 0 becomes the 1st. Starting a single station
  // on 1 January relies on this.
  if (++day_ > daysInMonth(year_, month_)) {
    day_ = 1;
    if (++month_ > 12) {
      month_ = 1;
      ++year_;
    }
  }
}

void HourlyInputGenerator::planDay() {
  // Both anomalies are random walks that carry over from the previous day, so neighbouring days
  // resemble each other; the clamp keeps a long run from drifting away. This must come before the
  // wet hours are planned, since the choice of rain or snow reads the temperature, which includes
  // the day's anomaly.
  dayAnomaly_ = std::clamp(dayAnomaly_ + random_.between(-25, 25), -80, 80);
  pressureAnomaly_ = std::clamp(pressureAnomaly_ + random_.between(-60, 60), -350, 300);
  windBase_ = random_.between(0, 90);
  dewSpread_ = random_.between(5, 120);
  std::fill(std::begin(precipitation_), std::end(precipitation_), 0);
  std::fill(std::begin(wet_), std::end(wet_), false);
  // -1 means no weather in that hour. It is kept apart from the wet flag because fog has a code
  // but no precipitation.
  std::fill(std::begin(weatherCode_), std::end(weatherCode_), -1);
  if (random_.chance(station_.wetPerMille)) {
    const int start = random_.between(0, 23);
    // A wet spell is cut at midnight: a start at 20 with length 10 covers hours 20 to 23 only.
    const int end = std::min(24, start + random_.between(1, 10));
    const bool thunder = random_.chance(60);
    for (int hour = start; hour < end; ++hour) {
      // The flag is what tells a trace from a dry hour, as both have an amount of 0.
      wet_[hour] = true;
      precipitation_[hour] = random_.chance(150) ? 0 : random_.between(1, 40);  // 0: a trace
      // Judged hour by hour, so one spell can turn from rain to snow. On a thunder day the cold
      // hours take a snow code instead.
      const bool cold = airTempAt(hour) <= 10;
      weatherCode_[hour] = thunder && !cold ? kThunderCode
                           : cold           ? pick(random_, kSnowCodes)
                                            : pick(random_, kRainCodes);
    }
  }
  // Morning fog runs from its first hour to hour 8 and leaves wet hours alone, so it never
  // replaces a rain or snow code.
  if (random_.chance(60)) {
    for (int hour = random_.between(2, 5); hour < 9; ++hour) {
      if (!wet_[hour]) weatherCode_[hour] = kFogCode;
    }
  }
}

int HourlyInputGenerator::airTempAt(int hour) const {
  // In the south January maps to (1 + 5) % 12 = 6, the warmest entry, and July to 0, the coldest.
  // In the north the index is simply month - 1.
  const int month = station_.seasonalSwing < 0 ? (month_ + 5) % 12 : month_ - 1;
  const int swing = station_.seasonalSwing < 0 ? -station_.seasonalSwing : station_.seasonalSwing;
  // With a mean of 108, a yearly swing of 120 and a daily swing of 50, July at hour 14 gives 108 +
  // 120 + 50 = 278 before the day's anomaly. The result is the same for every call within a day;
  // the noise of a single report is added later.
  return station_.meanTemp + swing * kSeason[month] / 100 + station_.dailySwing * kDaily[hour % 24] / 100 +
         dayAnomaly_;
}

int HourlyInputGenerator::precipitationOver(int endHour, int hours) const {
  int sum = 0;
  // The window includes endHour and is cut at the start of the day, as the previous day's amounts
  // are no longer held. End 5 over 12 hours sums hours 0 to 5; end -1, from a report at hour 0,
  // sums nothing.
  for (int hour = std::max(0, endHour - hours + 1); hour <= endHour && hour < 24; ++hour) {
    sum += precipitation_[hour];
  }
  return sum;
}

// True only when the window has a wet hour and no measured amount. A wholly dry window gives
// false, so a zero total is not marked as a trace. The window is the same as for the sum and the
// two must stay alike.
bool HourlyInputGenerator::traceOnlyOver(int endHour, int hours) const {
  bool any = false;
  for (int hour = std::max(0, endHour - hours + 1); hour <= endHour && hour < 24; ++hour) {
    if (precipitation_[hour] > 0) return false;
    any = any || wet_[hour];
  }
  return any;
}

// ---- One record ------------------------------------------------------------------------

void HourlyInputGenerator::appendControlSection(std::string& out, const Report& report) {
  // The fields have no separators, so each width is part of the layout. This section takes 56
  // characters.
  appendDigits(out, station_.number, 6);
  appendDigits(out, station_.wban, 5);
  appendDigits(out, year_, 4);
  appendDigits(out, month_, 2);
  appendDigits(out, day_, 2);
  appendDigits(out, report.hour, 2);
  appendDigits(out, report.minute, 2);
  out.push_back('4');
  appendSigned(out, station_.latitude, 6);
  appendSigned(out, station_.longitude, 7);
  appendText(out, report.type);
  appendSigned(out, station_.elevation, 5);
  out.append(station_.callLetters, 5);
  appendText(out, station_.kind == StationKind::kAirport ? "V030" : "V020");
}

void HourlyInputGenerator::appendMandatorySection(std::string& out, const Report& report) {
  if (report.calm) {
    appendText(out, "9999C");
  } else {
    appendDigits(out, random_.between(1, 36) * 10, 3);
    appendText(out, "1N");
  }
  appendDigits(out, report.windSpeed, 4);
  out.push_back('1');
  appendDigits(out, random_.chance(400) ? 22000 : random_.between(3, 250) * 30, 5);
  appendText(out, "19N");
  // Wet and foggy hours get a shorter visibility. The value is drawn before the choice below to
  // write the missing value, so that choice does not shift the draws already made.
  const int visibility = wet_[report.hour] || weatherCode_[report.hour] == kFogCode
                             ? random_.between(200, 9000)
                             : (random_.chance(700) ? 16093 : random_.between(4000, 30000));
  appendDigits(out, random_.chance(5) ? 999999 : visibility, 6);
  appendText(out, "199");
  appendSigned(out, report.airTemp, 5);
  out.push_back('1');
  appendSigned(out, report.dewPoint, 5);
  out.push_back('1');
  appendDigits(out, report.seaLevelPressure, 5);
  out.push_back(report.seaLevelPressure == 99999 ? '9' : '1');
}

void HourlyInputGenerator::appendPrecipitationGroups(const Report& report) {
  std::string& s = section_;
  // A report at 05:51 has report hour 6 and covers hours up to 5. At 23:51 the report hour is 24
  // and the end is 23, still inside the day's arrays.
  const int end = report.reportHour - 1;  // last whole hour the report covers
  if (station_.kind == StationKind::kAirport) {
    if (!report.main) {
      // Reports between the main ones carry only the current hour's amount, and only when it is
      // wet.
      if (wet_[report.hour]) appendPrecipitationGroup(s, 1, "01", precipitation_[report.hour], false);
      return;
    }
    if (random_.chance(20)) {
      appendPrecipitationGroup(s, 1, "01", 9999, false);  // amount not reported
    } else {
      appendPrecipitationGroup(s, 1, "01", precipitation_[report.hour],
                               wet_[report.hour] && precipitation_[report.hour] == 0);
    }
    if (report.reportHour % 6 == 0) {
      appendPrecipitationGroup(s, 2, "06", precipitationOver(end, 6), traceOnlyOver(end, 6));
    } else if (report.reportHour % 3 == 0) {
      appendPrecipitationGroup(s, 2, "03", precipitationOver(end, 3), traceOnlyOver(end, 3));
    }
    if (report.reportHour == 12 && random_.chance(400)) {
      appendPrecipitationGroup(s, 3, "24", precipitationOver(end, 24), traceOnlyOver(end, 24));
    }
    return;
  }
  if (report.reportHour % 6 != 0 || !report.main) return;
  // Reports at 6 and 18 cover twelve hours, those at 0 and 12 six. The past-weather periods
  // written with the weather groups follow the same split.
  const bool twelve = report.reportHour == 6 || report.reportHour == 18;
  if (random_.chance(15)) {
    appendPrecipitationGroup(s, 1, "99", precipitationOver(end, 12), traceOnlyOver(end, 12));
  } else {
    const int hours = twelve ? 12 : 6;
    appendPrecipitationGroup(s, 1, twelve ? "12" : "06", precipitationOver(end, hours),
                             traceOnlyOver(end, hours));
  }
  if (report.reportHour == 6 && random_.chance(250)) {
    appendPrecipitationGroup(s, 2, "24", precipitationOver(end, 24), traceOnlyOver(end, 24));
  }
}

void HourlyInputGenerator::appendSnowGroups(const Report& report) {
  const bool cold = report.airTemp != 9999 && report.airTemp <= 20;
  const bool polar = station_.kind == StationKind::kPolar;
  // Polar stations give a snow depth in every report that has groups. Elsewhere it needs cold air
  // at report hour 12, and the random draw is made only once those conditions hold.
  if (!(polar || (cold && report.reportHour == 12 && random_.chance(500)))) return;
  appendText(section_, "AJ1");
  appendDigits(section_, random_.chance(30) ? 9999 : random_.between(0, polar ? 250 : 60), 4);
  appendText(section_, "11999999");
  appendText(section_, "99");
  if (polar && report.reportHour == 18) {
    appendText(section_, "AL124");
    appendDigits(section_, random_.between(0, 30), 3);
    appendText(section_, "11");
  }
}

void HourlyInputGenerator::appendWeatherGroups(const Report& report) {
  std::string& s = section_;
  // Indexed by the clock hour, not the report hour, which can be 24.
  const int code = weatherCode_[report.hour];
  const bool synoptic = station_.kind != StationKind::kAirport;
  if (code < 0) {
    if (synoptic && report.main && report.reportHour % 3 == 0 && random_.chance(300)) {
      appendText(s, "MW1");
      appendDigits(s, pick(random_, kDryCodes), 2);
      s.push_back('1');
    }
  } else if (station_.automated) {
    if (station_.modernGroups) appendText(s, "AU110030015");  // a group the table does not hold
    appendText(s, "AW1");
    appendDigits(s, automatedCode(code), 2);
    s.push_back('5');
    if (random_.chance(200)) appendText(s, "AW2715");
  } else {
    appendText(s, "MW1");
    appendDigits(s, code, 2);
    s.push_back('1');
    // A second group with the fog code, confined to the hours before 9 in which the day's plan may
    // place fog.
    if (code != kFogCode && report.hour < 9 && random_.chance(300)) appendText(s, "MW2451");
  }
  if (synoptic && report.main && report.reportHour % 6 == 0) {
    // Past weather: from an observer (AY) or a sensor (AZ).
    const char* first = station_.automated ? "AZ1" : "AY1";
    const char* second = station_.automated ? "AZ2" : "AY2";
    const char* period = report.reportHour % 12 == 6 ? "1121" : "1061";
    appendText(s, first);
    appendDigits(s, code < 0 ? random_.between(0, 2) : 6, 1);
    appendText(s, period);
    appendText(s, second);
    appendDigits(s, random_.between(0, 2), 1);
    appendText(s, period);
    if (report.reportHour == 6 && random_.chance(150)) appendText(s, "IA1011IA2120-00521");
    if (code < 0 && random_.chance(40)) appendText(s, "AG10000");
  }
  if (!synoptic && code >= 0 && random_.chance(20)) appendText(s, "ED127L06001");
  if (code == kThunderCode && random_.chance(100)) appendText(s, "HL10051");
  if (!synoptic && random_.chance(15)) appendText(s, "MV1091");
}

void HourlyInputGenerator::appendCloudGroups(const Report& report) {
  std::string& s = section_;
  const int cover = random_.between(0, 8);
  if (station_.kind == StationKind::kAirport) {
    // A clear sky still writes one layer, with cover 0 and the height given as missing. Otherwise
    // the layers thicken upwards to 8 at most: cover 7 with three layers gives 7, 8, 8.
    const int layers = cover == 0 ? 1 : random_.between(1, 3);
    for (int layer = 1; layer <= layers; ++layer) {
      appendText(s, "GA");
      appendDigits(s, layer, 1);
      appendDigits(s, cover == 0 ? 0 : std::min(8, cover + layer - 1), 2);
      s.push_back('5');
      appendSigned(s, cover == 0 ? 99999 : random_.between(1, 40) * 30 * layer, 6);
      appendText(s, "5991");
    }
    for (int layer = 1; layer <= layers; ++layer) {
      appendText(s, "GD");
      appendDigits(s, layer, 1);
      appendDigits(s, std::min(4, cover / 2), 1);
      appendText(s, "991");
      appendSigned(s, cover == 0 ? 9999 : random_.between(1, 40) * 30 * layer, 6);
      appendText(s, "59");
    }
    if (station_.modernGroups) appendText(s, "GE19MSL   +99999+99999");  // not in the table
  }
  appendText(s, "GF1");
  appendDigits(s, cover, 2);
  appendText(s, "991");
  if (station_.kind == StationKind::kAirport) {
    appendText(s, "999999999999999999");
  } else {
    // The fields in this branch take 2 + 1 + 2 + 1 + 5 + 1 + 6 = 18 characters, as many as the run
    // of nines for airports. Groups follow each other without separators, so both branches must
    // keep the same length.
    appendDigits(s, std::min(cover, 7), 2);
    s.push_back('1');
    appendDigits(s, random_.between(30, 39), 2);
    s.push_back('1');
    appendDigits(s, random_.between(1, 80) * 30, 5);
    s.push_back('1');
    appendText(s, "999999");
  }
  if (station_.kind == StationKind::kSynopticHourly && random_.chance(20)) {
    appendText(s, "GG1041004501031091");
  }
  if (station_.kind != StationKind::kAirport && report.reportHour == 18 && random_.chance(300)) {
    appendText(s, "GJ1");
    appendDigits(s, random_.between(0, 900), 4);
    s.push_back('1');
  }
}

void HourlyInputGenerator::appendTemperatureExtremes(const Report& report) {
  std::string& s = section_;
  const bool airport = station_.kind == StationKind::kAirport;
  const bool due = report.main && (airport ? report.reportHour % 6 == 0
                                           : report.reportHour == 6 || report.reportHour == 18);
  if (!due || report.airTemp == 9999) return;
  const char* period = airport ? (report.reportHour == 24 && random_.chance(300) ? "240" : "060") : "120";
  // The extremes are spread outwards from the reported temperature, so the highest is never below
  // it and the lowest never above it. Both are drawn even if one is then written as missing.
  const int highest = report.airTemp + random_.between(0, 45);
  const int lowest = report.airTemp - random_.between(0, 45);
  appendText(s, "KA1");
  appendText(s, period);
  s.push_back('M');
  appendSigned(s, random_.chance(20) ? 9999 : highest, 5);
  s.push_back('1');
  appendText(s, "KA2");
  appendText(s, period);
  s.push_back('N');
  appendSigned(s, random_.chance(20) ? 9999 : lowest, 5);
  s.push_back('1');
}

void HourlyInputGenerator::appendPressureGroups(const Report& report) {
  std::string& s = section_;
  if (report.seaLevelPressure != 99999 && random_.chance(930)) {
    appendText(s, "MA1");
    appendDigits(s, report.seaLevelPressure + random_.between(-3, 3), 5);
    s.push_back('1');
    // About one hPa for each 8 m, in tenths: at 400 m the difference is 500, so 10132 at sea level
    // gives 9632 at the station. A station below sea level gets a slightly higher value.
    const int station = report.seaLevelPressure - station_.elevation * 10 / 8;
    appendDigits(s, random_.chance(100) ? 99999 : station, 5);
    s.push_back('1');
  }
  if (report.main && report.reportHour % 3 == 0) {
    appendText(s, "MD1");
    appendDigits(s, random_.between(0, 8), 1);
    s.push_back('1');
    appendDigits(s, random_.between(0, 40), 3);
    s.push_back('1');
    if (random_.chance(500)) {
      // Sign, three digits and quality mark in one piece, the same five characters that the other
      // branch writes in two steps.
      appendText(s, "+9999");
    } else {
      appendSigned(s, random_.between(-150, 150), 4);
      s.push_back('1');
    }
  }
  if (station_.elevation > 1500 && report.main && random_.chance(200)) {
    appendText(s, "ME11");
    appendDigits(s, 1500 + random_.between(0, 1500), 4);
    s.push_back('1');
  }
}

void HourlyInputGenerator::appendWindGroups(const Report& report) {
  std::string& s = section_;
  // The missing value 9999 must be ruled out first: it exceeds 70, and adding the gust to it would
  // overflow the four digits.
  if (report.windSpeed != 9999 && report.windSpeed > 70 && random_.chance(500)) {
    appendText(s, "OC1");
    appendDigits(s, report.windSpeed + random_.between(20, 120), 4);
    s.push_back('1');
  }
  if (random_.chance(25)) {
    const int groups = random_.between(1, 3);
    for (int group = 1; group <= groups; ++group) {
      appendText(s, "OA");
      appendDigits(s, group, 1);
      appendDigits(s, random_.between(1, 6), 1);
      appendText(s, random_.chance(500) ? "01" : "24");
      appendDigits(s, random_.chance(30) ? 9999 : random_.between(0, 300), 4);
      s.push_back('1');
    }
  }
}

void HourlyInputGenerator::appendSeaGroups(const Report& report) {
  if (station_.kind != StationKind::kOffshore) return;
  std::string& s = section_;
  appendText(s, "SA1");
  // Sea temperature follows the air, with 150 standing in for a missing reading. The clamp keeps
  // it within the three digits after the sign.
  appendSigned(s, std::clamp(report.airTemp == 9999 ? 150 : report.airTemp + 15, -20, 320), 4);
  s.push_back('1');
  if (random_.chance(600)) {
    appendText(s, "UA1M05");
    appendDigits(s, random_.between(0, 80), 3);
    appendText(s, "1");
    appendDigits(s, random_.between(0, 9), 2);
    s.push_back('1');
    appendText(s, "UG1");
    appendDigits(s, random_.between(3, 15), 2);
    appendDigits(s, random_.between(0, 60), 3);
    appendDigits(s, random_.between(1, 36) * 10, 3);
    s.push_back('1');
  }
  if (random_.chance(10)) appendText(s, "WA1900199");
}

void HourlyInputGenerator::appendFreeText(std::size_t length) {
  std::string& s = section_;
  // Fills the section to exactly this size, cutting the last word if need be: with 3 characters
  // left, PRESFR becomes PRE. The length already written before the remark depends on this exact
  // fill. Nothing is added when the section is already at the limit.
  const std::size_t stop = std::min(kMaxSection, s.size() + length);
  while (s.size() < stop) {
    const char* word = pick(random_, kWords);
    const std::size_t room = stop - s.size();
    s.append(word, std::min(room, std::strlen(word)));
    if (s.size() < stop) s.push_back(' ');
  }
}

// Material after the last group the table holds: remarks, or groups it does not know.
void HourlyInputGenerator::appendTrailingMaterial(const Report& report) {
  std::string& s = section_;
  const int kind = random_.between(0, 9);
  if (station_.kind == StationKind::kAirport || kind < 6) {
    // Now and then a remark long enough to fill the line to its last column.
    const std::size_t length = random_.chance(2) ? kMaxSection
                               : static_cast<std::size_t>(random_.between(40, kind == 0 ? 400 : 130));
    const bool airport = station_.kind == StationKind::kAirport;
    appendText(s, airport ? "REMMET" : "REMSYN");
    // Leaves 3 characters for the length field; the inner minimum keeps the unsigned subtraction
    // from wrapping. With 300 characters so far the room is 616, and 300 + 3 + 616 = 919. The 105
    // characters of the fixed part then bring the line to 1024.
    const std::size_t room = kMaxSection - std::min(kMaxSection, s.size() + 3);
    const std::size_t text = std::min(length, room);
    appendDigits(s, static_cast<int>(text), 3);
    // The report as sent: its heading, then words of the body.
    std::string heading = airport ? "METAR " + std::string(station_.callLetters, 4) + " " : "AAXX ";
    appendDigits(heading, day_, 2);
    appendDigits(heading, report.hour, 2);
    appendDigits(heading, airport ? report.minute : 4, airport ? 2 : 1);
    heading += airport ? "Z AUTO" : " ";
    if (!airport) appendDigits(heading, station_.number / 10, 5);
    const std::size_t start = s.size();
    s.append(heading, 0, std::min(text, heading.size()));
    if (s.size() - start < text) {
      s.push_back(' ');
      // The space just added counts as part of the text. With a text of 40 and an airport heading
      // of 23, the space makes 24 and the words fill the other 16.
      appendFreeText(text - (s.size() - start));
    }
    // The appended group is 19 characters long, hence the test. It stands after the counted remark
    // text and is not part of its length.
    if (station_.modernGroups && report.main && s.size() + 19 <= kMaxSection) {
      appendText(s, "EQDQ01  00228PRCP03");
    }
  } else if (kind < 8) {
    appendText(s, kind == 6 ? "KA3120M+01231" : "AT1AU01RA 1");  // groups the table does not hold
  }
}

void HourlyInputGenerator::composeSection(const Report& report) {
  section_.clear();
  // The section stays empty and the record's length field reads 0000.
  if (station_.kind != StationKind::kAirport && random_.chance(20)) return;  // no section
  if (station_.remarksOnly && random_.chance(500)) {
    appendText(section_, "REMSYN");
    const std::size_t text = static_cast<std::size_t>(random_.between(20, 90));
    appendDigits(section_, static_cast<int>(text), 3);
    appendFreeText(text);
    return;
  }
  appendText(section_, "ADD");
  appendPrecipitationGroups(report);
  appendSnowGroups(report);
  appendWeatherGroups(report);
  appendCloudGroups(report);
  appendTemperatureExtremes(report);
  appendPressureGroups(report);
  appendWindGroups(report);
  appendSeaGroups(report);
  appendTrailingMaterial(report);
}

void HourlyInputGenerator::appendRecord(std::string& out, int hour, int minute, const char* type, bool main) {
  Report report;
  report.hour = hour;
  report.minute = minute;
  // From minute 30 on a report counts for the next hour: 12:51 becomes 13 and 23:51 becomes 24.
  // The clock hour is kept beside it, for the time in the record and for looking up the day's
  // plan.
  report.reportHour = minute >= 30 ? hour + 1 : hour;
  report.type = type;
  report.main = main;
  const int temp = airTempAt(hour) + random_.between(-6, 6);
  report.airTemp = random_.chance(8) ? 9999 : std::clamp(temp, -700, 500);
  // Built from the same noisy temperature as the air reading and at least 5 below it before
  // clamping. It uses the computed value, so a dew point can be present while the air temperature
  // is missing.
  report.dewPoint = random_.chance(12) ? 9999 : std::clamp(temp - dewSpread_ - random_.between(0, 15), -750, 350);
  report.seaLevelPressure = random_.chance(20) ? 99999 : 10132 + pressureAnomaly_ + random_.between(-8, 8);
  report.calm = random_.chance(80);
  // At least 1 when the wind is not calm, so a speed of 0 goes only with the calm marker.
  report.windSpeed = report.calm       ? 0
                     : random_.chance(5) ? 9999
                                         : std::max(1, windBase_ + random_.between(-20, 20));
  // Must run before anything is written to the output, because the first four digits are the
  // section's length. The control and mandatory parts are not counted in it.
  composeSection(report);
  appendDigits(out, static_cast<int>(section_.size()), 4);
  appendControlSection(out, report);
  appendMandatorySection(out, report);
  out.append(section_);
  out.push_back('\n');
  ++records_;
}

// The day's reports in time order, as the station's practice makes them.
void HourlyInputGenerator::appendStationReports(std::string& out) {
  switch (station_.kind) {
    case StationKind::kAirport:
      for (int hour = 0; hour < 24; ++hour) {
        // Drawn from minutes 2 to 45, so it always precedes the main report at minute 51 and the
        // hour stays in time order.
        if (random_.chance(110)) appendRecord(out, hour, random_.between(2, 45), "FM-16", false);
        if (!random_.chance(40)) appendRecord(out, hour, 51, "FM-15", true);
      }
      break;
    case StationKind::kSynopticHourly:
      for (int hour = 0; hour < 24; ++hour) {
        // A report at minute 50 and the synoptic report on the hour share the hour.
        if (hour % 3 == 0 && hour > 0 && random_.chance(150)) appendRecord(out, hour - 1, 50, "FM-15", false);
        if (!random_.chance(50)) appendRecord(out, hour, 0, hour % 3 == 0 ? "FM-12" : "SY-MT", true);
      }
      break;
    case StationKind::kOffshore:
      for (int hour = 0; hour < 24; ++hour) {
        if (!random_.chance(80)) appendRecord(out, hour, 0, "FM-13", true);
      }
      break;
    case StationKind::kSynopticSparse:
    case StationKind::kPolar:
      for (int hour = 0; hour < 24; hour += station_.reportStep) {
        if (!random_.chance(40)) appendRecord(out, hour, 0, "FM-12", true);
      }
      break;
  }
}

void HourlyInputGenerator::appendStationDay(std::string& out) {
  // A new station already has its first date, so the date advances only on the days that follow.
  // The plan comes after either step because temperatures depend on the station and month.
  if (daysLeft_ == 0) {
    startStation();
  } else {
    advanceDate();
  }
  --daysLeft_;
  planDay();
  appendStationReports(out);
  ++stationDays_;
}

void HourlyInputGenerator::keepOneStation(int firstYear) {
  // Every round contains airport ranges, so this ends. The stations passed over still use up draws
  // and places in the round.
  do {
    startStation();
  } while (station_.kind != StationKind::kAirport);
  year_ = firstYear;
  month_ = 1;
  day_ = 0;  // the first day is 1 January
  // Keeps the day counter from reaching zero in any practical run, so no other station is started.
  // Call this before the first day is written, or the output opens with days of another station.
  daysLeft_ = std::numeric_limits<int>::max();
}

std::string generateHourlyInput(std::size_t bytes, std::uint64_t seed) {
  HourlyInputGenerator generator(seed);
  std::string input;
  // The extra space takes the last day's overshoot: whole station-days are appended until the size
  // is reached, so the result may be longer than asked. A size of 0 gives an empty string.
  input.reserve(bytes + 16384);
  while (input.size() < bytes) generator.appendStationDay(input);
  return input;
}

}  // namespace tervale::generator
