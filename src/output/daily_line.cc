#include "output/daily_line.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "day/units.h"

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

void fillStars(char* out, int width) { std::memset(out, '*', static_cast<std::size_t>(width)); }

// Two columns at a time: kDigitPairs holds "00" to "99", kCountPairs the same with a
// blank for the leading zero (" 0" to " 9", then "10" to "99").
struct PairTable {
  char text[200];
};

constexpr PairTable pairTable(char leadingZero) {
  PairTable table{};
  for (int i = 0; i < 100; ++i) {
    table.text[2 * i] = i < 10 ? leadingZero : static_cast<char>('0' + i / 10);
    table.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}

constexpr PairTable kDigitPairs = pairTable('0');
constexpr PairTable kCountPairs = pairTable(' ');

void putPair(char* out, const PairTable& table, uint32_t pair) { std::memcpy(out, table.text + 2 * pair, 2); }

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

namespace {

// The tenths of `value` (below 1e15 in magnitude) rounded to an integer, ties to even:
// value * 10 is exact in double, so this is the rounding that "%.1f" makes on the exact
// binary value.
#if defined(__SSE2__) && defined(__x86_64__)
long long roundedTenths(float value) {
  // The conversion rounds by the current mode, to nearest with ties to even; a value
  // with no such integer of 64 bits (too large, infinite, NaN) gives the lowest one.
  return _mm_cvtsd_si64(_mm_set_sd(static_cast<double>(value) * 10.0));
}

// The magnitude of the rounded tenths of `value`; at least 2^62 for a value of 1e15 or
// more in magnitude, an infinity or NaN.
uint64_t tenthsMagnitude(float value) {
  const long long tenths = roundedTenths(value);
  return tenths < 0 ? 0u - static_cast<uint64_t>(tenths) : static_cast<uint64_t>(tenths);
}
#else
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

long long roundedTenths(float value) {
  return static_cast<long long>(roundToEven(static_cast<double>(value) * 10.0));
}

uint64_t tenthsMagnitude(float value) {
  if (!(std::fabs(value) < 1.0e15f)) return uint64_t{1} << 62;
  const long long tenths = roundedTenths(value);
  return static_cast<uint64_t>(tenths < 0 ? -tenths : tenths);
}
#endif

// The "%.1f" text of a finite `value` below 1e15 in magnitude, written so that it ends
// just before `end`; returns its first character.
char* fixedTextBefore(char* end, float value) {
  const long long tenths = roundedTenths(value);
  const auto magnitude = static_cast<unsigned long long>(tenths < 0 ? -tenths : tenths);
  char* first = end;
  *--first = static_cast<char>('0' + magnitude % 10u);
  *--first = '.';
  first = digitsBefore(first, magnitude / 10u);
  if (std::signbit(value)) *--first = '-';  // a negative value that rounds to zero keeps its sign
  return first;
}

// How the four columns before the point are finished, by the number of leading zeros
// (0-3) and the sign: the columns kept as digits, and what the others become, blanks
// with the sign in the last of them for a negative value.
struct LeadingColumns {
  unsigned char keep[4];
  unsigned char fill[4];
};

struct LeadingColumnTable {
  LeadingColumns byLead[4][2];  // [leading zeros][negative]
};

constexpr LeadingColumnTable leadingColumnTable() {
  LeadingColumnTable table{};
  for (int lead = 0; lead < 4; ++lead) {
    for (int negative = 0; negative < 2; ++negative) {
      LeadingColumns& columns = table.byLead[lead][negative];
      for (int column = 0; column < 4; ++column) {
        columns.keep[column] = column < lead ? 0x00 : 0xff;
        columns.fill[column] = column < lead ? ' ' : 0x00;
      }
      if (negative == 1 && lead > 0) columns.fill[lead - 1] = '-';
    }
  }
  return table;
}

constexpr LeadingColumnTable kLeadingColumns = leadingColumnTable();

uint32_t loadWord(const void* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

uint16_t loadPair(const PairTable& table, uint32_t pair) {
  uint16_t digits;
  std::memcpy(&digits, table.text + 2 * pair, sizeof digits);
  return digits;
}

// The word whose bytes in memory are those of `first`, then those of `second`.
uint32_t joinPairs(uint16_t first, uint16_t second) {
  if constexpr (std::endian::native == std::endian::little) return first | uint32_t{second} << 16;
  return uint32_t{first} << 16 | second;
}

// The last three bytes in memory of `word`, as the first three of the result.
uint32_t afterFirstByte(uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) return word >> 8;
  return word << 8;
}

// The number of leading zeros of four digit columns (at most 3: the units always show).
int leadingZeros(uint32_t digits) {
  const uint32_t zeroColumns = digits ^ 0x30303030u;  // a digit '0' becomes a zero byte
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(zeroColumns | 0xff000000u) / 8;
  }
  return std::countl_zero(zeroColumns | 0xffu) / 8;
}

// The fixed edit of any value: its "%.1f" text right-justified, or asterisks. Out of
// line, so that the common edit stays small where it is written.
[[gnu::noinline]] void putGeneralFixed(char* out, int width, float value) {
  char text[kFixedTextSize];
  const std::size_t n = formatFixed(text, value);
  putJustified(out, width, text, text + n);
}

// The fixed edit of `value` in `Width` columns (5 or 6). A value that fits is composed
// in a register without a branch on its digits: the four columns before the point hold
// the whole units with leading zeros, then the leading zeros become blanks and the
// blank just before the first digit the sign. Any other value (too wide for the
// columns, infinite, NaN) takes the general edit.
template <int Width>
void putFixedIn(char* out, float value) {
  static_assert(Width == 5 || Width == 6);
  const uint64_t magnitude = tenthsMagnitude(value);
  const uint64_t whole = magnitude / 10u;
  const bool negative = std::signbit(value);  // a negative value that rounds to zero keeps its sign
  // Columns before the point: Width - 2, one of them for the sign of a negative value.
  constexpr uint64_t kWidest = Width == 6 ? 10000u : 1000u;
  if (whole >= (negative ? kWidest / 10u : kWidest)) return putGeneralFixed(out, Width, value);
  const auto units = static_cast<uint32_t>(whole);
  const uint32_t digits = joinPairs(loadPair(kDigitPairs, units / 100u), loadPair(kDigitPairs, units % 100u));
  const LeadingColumns& finish = kLeadingColumns.byLead[leadingZeros(digits)][negative ? 1 : 0];
  const uint32_t columns = (digits & loadWord(finish.keep)) | loadWord(finish.fill);
  if constexpr (Width == 6) {
    std::memcpy(out, &columns, 4);
  } else {
    const uint32_t last = afterFirstByte(columns);
    std::memcpy(out, &last, 3);
  }
  out[Width - 2] = '.';
  out[Width - 1] = static_cast<char>('0' + magnitude % 10u);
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

double printedValue(float value) {
  // Beyond 1e15 the text is the exact binary value, and infinities and NaN read back as
  // themselves. Below, the text is the rounded tenths, which are exact in double, and one
  // correctly rounded division gives the double nearest to tenths / 10.
  if (!(std::fabs(value) < 1.0e15f)) return static_cast<double>(value);
  const double printed = static_cast<double>(roundedTenths(value)) / 10.0;
  return std::signbit(value) ? -std::fabs(printed) : printed;
}

void putFixed(char* out, int width, float value) {
  if (width == 5) return putFixedIn<5>(out, value);
  if (width == 6) return putFixedIn<6>(out, value);
  putGeneralFixed(out, width, value);
}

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
