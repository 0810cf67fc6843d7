#include "output/daily_line.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tervale {

namespace {

constexpr char kHeader[] =
    "STN--- WBAN   YEAR MO DA    TEMP       DEWP     "
    " SLP        STP       VISIB      WDSP     "
    "MXSPD   GUST    MAX      MIN    PRCP    SNDP   FRSHTT"
    "\r\n";
static_assert(sizeof(kHeader) - 1 == kDailyLineLength + 2);

// Output conversions; all single precision.
constexpr float kFreezingF = 32.0f;
constexpr float kFahrenheitPerCelsius = 1.8f;
constexpr float kMilesPerKm = 0.6214f;
constexpr float kKnotsPerMps = 1.9425f;
constexpr float kMmPerInch = 25.4f;
constexpr float kCmPerInch = 2.54f;
constexpr float kMissingOutput = 999.9f;

float celsius(float f) { return f == kMissingTemp ? kMissingOutput : (f - kFreezingF) / kFahrenheitPerCelsius; }
float metresPerSecond(float kt) { return kt == kMissingSpeed ? kMissingSpeed : kt / kKnotsPerMps; }

// Places columns first..first+width-1 (1-based) of the line at `line`.
char* at(char* line, int column) { return line + column - 1; }

void fillStars(char* out, int width) { std::memset(out, '*', static_cast<std::size_t>(width)); }

// digits(n): leading zeros; a negative or too large value fills with asterisks.
void putDigits(char* out, int width, int32_t value) {
  if (value < 0) return fillStars(out, width);
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  if (value != 0) fillStars(out, width);
}

// Writes the digits of `magnitude` ending just before `end`; returns the first one.
char* digitsBefore(char* end, unsigned long long magnitude) {
  do {
    *--end = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  return end;
}

// Right-justifies the text [first, end) in `width` columns at `out`, blank-filled, or
// fills them with asterisks when it is longer.
void putJustified(char* out, int width, const char* first, const char* end) {
  const std::size_t n = static_cast<std::size_t>(end - first);
  const std::size_t w = static_cast<std::size_t>(width);
  if (n > w) return fillStars(out, width);
  std::memset(out, ' ', w - n);
  std::memcpy(out + (w - n), first, n);
}

// int(n): right-justified, blank-filled.
void putInt(char* out, int width, int32_t value) {
  if (width == 2 && value >= 0 && value <= 99) {  // the counts of the daily line
    out[0] = value < 10 ? ' ' : static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return;
  }
  char text[16];
  char* end = text + sizeof text;
  const long long wide = value;
  char* first = digitsBefore(end, static_cast<unsigned long long>(wide < 0 ? -wide : wide));
  if (value < 0) *--first = '-';
  putJustified(out, width, first, end);
}

void putDigit(char* out, int32_t value) { *out = value >= 0 && value <= 9 ? static_cast<char>('0' + value) : '*'; }

}  // namespace

std::string_view headerLine() { return std::string_view(kHeader, sizeof(kHeader) - 1); }

namespace {

// Rounds `x` to an integer, ties to even, as nearbyint does in the default rounding mode:
// adding and taking away 1.5 * 2^52 leaves no bits below the units. Exact for |x| < 2^51,
// where doubles are evaluated in double precision (FLT_EVAL_METHOD 0, as on x86-64 and
// 64-bit ARM); otherwise, or for larger values, the library's nearbyint.
double roundToEven(double x) {
#if FLT_EVAL_METHOD == 0
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  if (std::fabs(x) < 2251799813685248.0) {       // 2^51
    volatile double shifted = x + kShift;  // kept apart, so that nothing folds the sum away
    return shifted - kShift;
  }
#endif
  return std::nearbyint(x);
}

// The "%.1f" text of a finite `value` below 1e15 in magnitude, written so that it ends
// just before `end`; returns its first character.
char* fixedTextBefore(char* end, float value) {
  // value * 10 is exact in double, so rounding it to an integer (ties to even) is the
  // rounding that "%.1f" makes on the exact binary value.
  const double tenths = roundToEven(static_cast<double>(value) * 10.0);
  const auto magnitude = static_cast<unsigned long long>(std::fabs(tenths));
  char* first = end;
  *--first = static_cast<char>('0' + magnitude % 10u);
  *--first = '.';
  first = digitsBefore(first, magnitude / 10u);
  if (std::signbit(value)) *--first = '-';  // a negative value that rounds to zero keeps its sign
  return first;
}

}  // namespace

std::size_t formatFixed(char* text, float value) {
  if (!(std::fabs(value) < 1.0e15f)) {
    // Infinities, NaN and values far too wide for any column: as printf writes them.
    const int n = std::snprintf(text, kFixedTextSize, "%.1f", static_cast<double>(value));
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), kFixedTextSize - 1);
  }
  char digits[24];
  char* end = digits + sizeof digits;
  const char* first = fixedTextBefore(end, value);
  const auto n = static_cast<std::size_t>(end - first);
  std::memcpy(text, first, n);
  return n;
}

void putFixed(char* out, int width, float value) {
  if (std::fabs(value) < 1.0e15f && (width == 5 || width == 6)) {
    // The widths of the daily line: the text right-justified in a blank buffer, copied
    // with a fixed length.
    char digits[24];
    std::memset(digits, ' ', sizeof digits);
    char* end = digits + sizeof digits;
    const char* first = fixedTextBefore(end, value);
    if (end - first > width) return fillStars(out, width);
    if (width == 5) {
      std::memcpy(out, end - 5, 5);
    } else {
      std::memcpy(out, end - 6, 6);
    }
    return;
  }
  char text[kFixedTextSize];
  const std::size_t n = formatFixed(text, value);
  putJustified(out, width, text, text + n);
}

DailyValues dailyValues(const DayState& day) {
  DailyValues v{};
  v.temp = (day.meanTemp - kFreezingF) / kFahrenheitPerCelsius;
  v.dewPoint = celsius(day.meanDewPoint);
  v.seaLevelPressure = day.meanSeaLevelPressure;
  v.stationPressure = day.meanStationPressure;
  v.visibility = day.meanVisibility == kMissingSpeed ? kMissingSpeed : day.meanVisibility / kMilesPerKm;
  v.windSpeed = metresPerSecond(day.meanWindSpeed);
  v.maxWindSpeed = metresPerSecond(day.maxWindSpeed);
  v.gust = metresPerSecond(day.dayGust);
  v.maxTemp = celsius(day.maxTemp);
  v.minTemp = celsius(day.minTemp);
  v.precip = day.precip.precipTotal == kMissingPrecip ? kMissingOutput : day.precip.precipTotal * kMmPerInch;
  v.snowDepth = day.snowDepth == kMissingSpeed ? kMissingSpeed : day.snowDepth * kCmPerInch;
  return v;
}

void composeDailyLine(const DayState& day, char* line) {
  std::memset(line, ' ', kDailyLineLength);
  putDigits(at(line, 1), 6, day.dayStation);
  putDigits(at(line, 8), 5, day.dayWban);
  putDigits(at(line, 15), 4, day.dayYear);
  putDigits(at(line, 20), 2, day.dayMonth);
  putDigits(at(line, 23), 2, day.dayDay);
  const DailyValues v = dailyValues(day);
  putFixed(at(line, 27), 6, v.temp);
  putInt(at(line, 34), 2, day.tempCount);
  putFixed(at(line, 38), 6, v.dewPoint);
  putInt(at(line, 45), 2, day.dewPointCount);
  putFixed(at(line, 49), 6, v.seaLevelPressure);
  putInt(at(line, 56), 2, day.seaLevelPressureCount);
  putFixed(at(line, 60), 6, v.stationPressure);
  putInt(at(line, 67), 2, day.stationPressureCount);
  putFixed(at(line, 71), 5, v.visibility);
  putInt(at(line, 77), 2, day.visibilityCount);
  putFixed(at(line, 81), 5, v.windSpeed);
  putInt(at(line, 87), 2, day.windSpeedCount);
  putFixed(at(line, 91), 5, v.maxWindSpeed);
  putFixed(at(line, 98), 5, v.gust);
  putFixed(at(line, 105), 6, v.maxTemp);
  *at(line, 112) = day.maxTempFlag == '*' ? '1' : '0';
  putFixed(at(line, 114), 6, v.minTemp);
  *at(line, 121) = day.minTempFlag == '*' ? '1' : '0';
  putFixed(at(line, 123), 5, v.precip);
  *at(line, 129) = day.precipFlagChar;
  putFixed(at(line, 131), 5, v.snowDepth);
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

bool dayQualifies(const DayState& day) { return day.tempCount >= 4 && day.meanTemp != kMissingTemp; }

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
