// generator/hourly_generator.h: makes realistic hourly observation input for the
// benchmarks and the tests. Owns the station and weather model: many
// stations one after another, each with a run of consecutive days of hourly records in
// the line layout the reader accepts (a second record in some hours, some hours absent,
// the odd missing value), additional data with the usual groups, groups that are only
// stepped over, and trailing material the group table does not hold. Everything is
// integer arithmetic on an own pseudo-random sequence, so a seed gives the same bytes
// on every machine and compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervale::generator {

inline constexpr std::uint64_t kDefaultSeed = 0x7e47a1e2024ULL;

/// A small pseudo-random sequence (splitmix64): fixed, portable, fast.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  /// A value from `low` to `high`, both included.
  int between(int low, int high);
  /// True in about `perMille` of a thousand calls.
  bool chance(int perMille) { return between(0, 999) < perMille; }

 private:
  std::uint64_t state_;
};

/// How a station reports, which decides its hours, report types and groups.
enum class StationKind {
  kAirport,          // hourly reports at minute 51, special reports between them
  kSynopticHourly,   // reports on the hour, some with a second report at minute 50
  kSynopticSparse,   // every third hour
  kOffshore,         // platform or buoy: sea and wave groups
  kPolar,            // cold, snow cover, reports every third or sixth hour
};

struct Station {
  int number = 0;
  int wban = 99999;
  int latitude = 0;   // thousandths of a degree
  int longitude = 0;  // thousandths of a degree
  int elevation = 0;  // metres
  char callLetters[6] = "99999";
  StationKind kind = StationKind::kAirport;
  bool modernGroups = false;   // writes groups the table does not hold (AU1, GE1) early
  bool remarksOnly = false;    // some sections start with REM instead of ADD
  int meanTemp = 0;            // tenths of a degree Celsius, yearly mean
  int seasonalSwing = 0;       // tenths, half the yearly range
  int dailySwing = 0;          // tenths, half the daily range
  int wetPerMille = 0;         // how often a day has precipitation
  int reportStep = 1;          // hours between main reports
  bool automated = false;      // present weather from a sensor (AW1) rather than an observer (MW1)
};

/// Makes the input one station-day at a time.
class HourlyInputGenerator {
 public:
  explicit HourlyInputGenerator(std::uint64_t seed = kDefaultSeed);

  /// Appends the records of the next station-day, each line ended by LF, to `out`.
  void appendStationDay(std::string& out);

  /// From now on one airport station's days follow one another without end, from
  /// 1 January of `firstYear` on: a station's decades as one stream.
  void keepOneStation(int firstYear);

  long long stationDays() const { return stationDays_; }
  long long records() const { return records_; }

 private:
  // What one report says; the section's groups are made from it.
  struct Report {
    int hour = 0, minute = 0;  // as written
    int reportHour = 0;        // the hour it stands for: minute 30 and later count to the next
    const char* type = "FM-15";
    bool main = true;          // the station's regular report, not a special one between them
    bool calm = false;
    int windSpeed = 0;         // tenths of m/s; 9999 missing
    int airTemp = 0;           // tenths of a degree Celsius; 9999 missing
    int dewPoint = 0;
    int seaLevelPressure = 0;  // tenths of a hectopascal; 99999 missing
  };

  int nextRangeIndex();
  void startStation();
  void advanceDate();
  void planDay();
  void appendStationReports(std::string& out);
  void appendRecord(std::string& out, int hour, int minute, const char* type, bool main);
  void appendControlSection(std::string& out, const Report& report);
  void appendMandatorySection(std::string& out, const Report& report);
  void composeSection(const Report& report);
  void appendPrecipitationGroups(const Report& report);
  void appendSnowGroups(const Report& report);
  void appendWeatherGroups(const Report& report);
  void appendCloudGroups(const Report& report);
  void appendTemperatureExtremes(const Report& report);
  void appendPressureGroups(const Report& report);
  void appendWindGroups(const Report& report);
  void appendSeaGroups(const Report& report);
  void appendTrailingMaterial(const Report& report);
  void appendFreeText(std::size_t length);
  int airTempAt(int hour) const;
  int precipitationOver(int endHour, int hours) const;
  bool traceOnlyOver(int endHour, int hours) const;

  Random random_;
  Station station_;
  int year_ = 2000, month_ = 1, day_ = 1;
  int daysLeft_ = 0;
  int dayAnomaly_ = 0;       // tenths of a degree Celsius, a slow random walk
  int pressureAnomaly_ = 0;  // tenths of a hectopascal
  int windBase_ = 0;         // tenths of m/s
  int dewSpread_ = 0;        // tenths of a degree
  int precipitation_[24] = {};  // tenths of a millimetre that fell in each hour
  bool wet_[24] = {};           // precipitation fell, perhaps only a trace
  int weatherCode_[24] = {};    // manual present-weather code of each hour, -1 none
  std::vector<int> roundOrder_;   // station ranges of the current round, by index
  std::size_t roundPosition_ = 0;
  std::string section_;         // additional data of the record being made
  long long stationDays_ = 0;
  long long records_ = 0;
};

/// Whole station-days from `seed` until at least `bytes` bytes are made.
std::string generateHourlyInput(std::size_t bytes, std::uint64_t seed = kDefaultSeed);

}  // namespace tervale::generator
