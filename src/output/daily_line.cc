#include "output/daily_line.h"

#include <cstring>
#include <limits>

#include "day/units.h"
#include "output/column_edit.h"
#include "output/fixed_decimal.h"

namespace tervale {

namespace {

constexpr char kHeader[] =
    "STN--- WBAN   YEAR MO DA    TEMP       DEWP     "
    " SLP        STP       VISIB      WDSP     "
    "MXSPD   GUST    MAX      MIN    PRCP    SNDP   FRSHTT"
    "\r\n";
static_assert(sizeof(kHeader) - 1 == kDailyLineLength + 2);

// What the line writes for a missing value other than a pressure.
constexpr float kMissingOutput = 999.9f;

// Four reals, or four lane flags (every bit set for true), converted at once: each lane
// is the same single-precision operation on that value alone, and a missing value's
// lane is replaced by its placeholder afterwards, which costs no branch.
using Reals = float __attribute__((vector_size(16)));
using Lanes = int32_t __attribute__((vector_size(16)));

// Places columns first..first+width-1 (1-based) of the line at `line`.
char* at(char* line, int column) { return line + column - 1; }

// The counts' pairs: " 0" to " 9", then "10" to "99".
constexpr PairTable kCountPairs = pairTable(' ');

// digits(n): leading zeros; a negative or too large value fills with asterisks.
template <int Width>
void putDigits(char* out, int32_t value) {
  if (value < 0) return fillStars(out, Width);
  auto rest = static_cast<uint32_t>(value);
  for (int i = Width; i >= 2; i -= 2) {
    putPair(out + i - 2, kDigitPairs, rest % 100u);
    rest /= 100u;
  }
  if constexpr (Width % 2 == 1) {
    out[0] = static_cast<char>('0' + rest % 10u);
    rest /= 10u;
  }
  if (rest != 0) fillStars(out, Width);
}

// int(n): right-justified, blank-filled.
void putInt(char* out, int width, int32_t value) {
  if (width == 2 && value >= 0 && value <= 99) {  // the counts of the daily line
    putPair(out, kCountPairs, static_cast<uint32_t>(value));
    return;
  }
  char text[16];
  char* end = text + sizeof text;
  const long long wide = value;
  char* first = digitsBefore(end, static_cast<unsigned long long>(wide < 0 ? -wide : wide));
  if (value < 0) *--first = '-';
  putJustified(out, width, first, end);
}

// int(2) of a count of the daily line (0-24, any value up to 99 the same way).
void putCount(char* out, int32_t value) {
  if (static_cast<uint32_t>(value) <= 99u) return putPair(out, kCountPairs, static_cast<uint32_t>(value));
  putInt(out, 2, value);
}

void putDigit(char* out, int32_t value) { *out = value >= 0 && value <= 9 ? static_cast<char>('0' + value) : '*'; }

}  // namespace

std::string_view headerLine() { return std::string_view(kHeader, sizeof(kHeader) - 1); }

float outputCelsius(float fahrenheit) {
  return (fahrenheit - units::kFreezingFahrenheit) / units::kFahrenheitPerCelsius;
}

DailyValues dailyValues(const DayState& day) {
  // Degrees Celsius; the mean temperature of a written day is never missing, and its lane
  // is compared with a value it cannot equal.
  const Reals fahrenheit = {day.meanTemp, day.meanDewPoint, day.maxTemp, day.minTemp};
  const Reals celsius = (fahrenheit - units::kFreezingFahrenheit) / units::kFahrenheitPerCelsius;
  const Lanes noTemp = fahrenheit == Reals{std::numeric_limits<float>::quiet_NaN(), kMissingTemp, kMissingTemp, kMissingTemp};
  const Reals temps = noTemp ? kMissingOutput : celsius;
  // Metres per second and kilometres.
  const Reals speedsAndVisibility = {day.meanWindSpeed, day.maxWindSpeed, day.dayGust, day.meanVisibility};
  const Reals converted =
      speedsAndVisibility / Reals{units::kKnotsPerMps, units::kKnotsPerMps, units::kKnotsPerMps, units::kMilesPerKilometre};
  const Reals speeds = speedsAndVisibility == kMissingSpeed ? kMissingSpeed : converted;
  // Millimetres and centimetres.
  const Reals depths = {day.precip.precipTotal, day.snowDepth, 0.0f, 0.0f};
  const Reals metric = depths * Reals{units::kMillimetresPerInch, units::kCentimetresPerInch, 1.0f, 1.0f};
  const Reals amounts = depths == Reals{kMissingPrecip, kMissingSpeed, 0.0f, 0.0f}
                            ? Reals{kMissingOutput, kMissingSpeed, 0.0f, 0.0f}
                            : metric;
  DailyValues v{};
  v.temp = temps[0];
  v.dewPoint = temps[1];
  v.maxTemp = temps[2];
  v.minTemp = temps[3];
  v.seaLevelPressure = day.meanSeaLevelPressure;
  v.stationPressure = day.meanStationPressure;
  v.windSpeed = speeds[0];
  v.maxWindSpeed = speeds[1];
  v.gust = speeds[2];
  v.visibility = speeds[3];
  v.precip = amounts[0];
  v.snowDepth = amounts[1];
  return v;
}

void composeDailyLine(const DayState& day, char* line) {
  std::memset(line, ' ', kDailyLineLength);
  putDigits<6>(at(line, 1), day.dayStation);
  putDigits<5>(at(line, 8), day.dayWban);
  putDigits<4>(at(line, 15), day.dayYear);
  putDigits<2>(at(line, 20), day.dayMonth);
  putDigits<2>(at(line, 23), day.dayDay);
  const DailyValues v = dailyValues(day);
  putFixedIn<6>(at(line, 27), v.temp);
  putCount(at(line, 34), day.tempCount);
  putFixedIn<6>(at(line, 38), v.dewPoint);
  putCount(at(line, 45), day.dewPointCount);
  putFixedIn<6>(at(line, 49), v.seaLevelPressure);
  putCount(at(line, 56), day.seaLevelPressureCount);
  putFixedIn<6>(at(line, 60), v.stationPressure);
  putCount(at(line, 67), day.stationPressureCount);
  putFixedIn<5>(at(line, 71), v.visibility);
  putCount(at(line, 77), day.visibilityCount);
  putFixedIn<5>(at(line, 81), v.windSpeed);
  putCount(at(line, 87), day.windSpeedCount);
  putFixedIn<5>(at(line, 91), v.maxWindSpeed);
  putFixedIn<5>(at(line, 98), v.gust);
  putFixedIn<6>(at(line, 105), v.maxTemp);
  *at(line, 112) = day.maxTempFlag == '*' ? '1' : '0';
  putFixedIn<6>(at(line, 114), v.minTemp);
  *at(line, 121) = day.minTempFlag == '*' ? '1' : '0';
  putFixedIn<5>(at(line, 123), v.precip);
  *at(line, 129) = day.precipFlagChar;
  putFixedIn<5>(at(line, 131), v.snowDepth);
  putDigit(at(line, 138), day.fogIndicator);
  putDigit(at(line, 139), day.rainIndicator);
  putDigit(at(line, 140), day.snowIndicator);
  putDigit(at(line, 141), day.hailIndicator);
  putDigit(at(line, 142), day.thunderIndicator);
  putDigit(at(line, 143), day.tornadoIndicator);
}

std::string_view formatDailyLine(const DayState& day, DailyLine& line) {
  composeDailyLine(day, line.data());
  line[kDailyLineLength] = '\r';
  line[kDailyLineLength + 1] = '\n';
  return std::string_view(line.data(), line.size());
}

namespace {

// Letters of the precipitation source codes 1-10; codes 8 and 9 both read "H".
constexpr char kPrecipFlagLetters[] = " ABCDEFGHHI";

}  // namespace

char precipFlagLetter(const DayPrecipitation& precip) {
  if (precip.precipTotal == kMissingPrecip || precip.precipFlagCode < 1 || precip.precipFlagCode > 10) {
    return ' ';
  }
  return kPrecipFlagLetters[precip.precipFlagCode];
}

}  // namespace tervale
