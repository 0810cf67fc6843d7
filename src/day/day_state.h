// day/day_state.h: the one record of the run. Holds the run settings, the text and
// fields of the hourly record being processed (day.record), the accumulators and results
// of the station-day being built, and the values carried from one day to the next, each
// in a part of its own lifetime; each part says which stages write it and which read it.
// Every stage reads and writes this record; there is one per loop, and the workers of
// the threaded run each copy it as their start state.
//
// Internal units: degrees Fahrenheit, knots, statute miles, inches, hectopascals; the
// factors that convert to and from them, with the reason for each, are in day/units.h.
// Missing values are sentinels in the field itself, always compared exactly with
// their single-precision value.
#pragma once

#include <cstdint>
#include <string>

#include "day/reading_rules.h"
#include "day/station_identity.h"

namespace tervale {

// Sentinels of the real fields.
inline constexpr float kMissingTemp = 9999.9f;      // temperatures, pressures
inline constexpr float kMissingSpeed = 999.9f;      // speeds, gusts, visibility, snow depth
inline constexpr float kMissingPrecip = 99.99f;     // precipitation amounts, ratio
inline constexpr float kNoHighestTemp = -999.9f;    // start of the highest hourly temperature
// Sentinels of the raw integer fields.
inline constexpr int32_t kMissingRaw = 9999;        // raw temperatures, gusts, differences
inline constexpr int32_t kMissingSnowRaw = 999;     // raw snow depth
inline constexpr int32_t kMissingPressureRaw = 99999;
inline constexpr int32_t kNoHour = 99;
// Latitude of a record whose latitude field marks it absent.
inline constexpr int32_t kAbsentLatitude = 9999;
// Raw temperatures carry tenths of a degree Celsius plus this offset.
inline constexpr int32_t kRawTempOffset = 2732;
// secondWindSpeed while the record being scanned has had no OA2 group: below every speed.
inline constexpr int32_t kNoSecondWindSpeed = INT32_MIN;

// The precipitation of the station-day, in parts by lifetime: what the groups of the
// day fill and the hours of the latest ones (emptied by the day reset), the day's total
// (reset with it) and the values that no reset touches. Amounts in inches, 99.99 = empty
// or none; hours 99 = none.
//
// Written by placePrecipitationGroup (for each AA1-AA4 group of the additional-data
// scan); read by formPrecipitationTotal in summarizeDay; the hours also by
// carryPrecipitationOver, which returns them to 99. Emptied by the day reset.
struct PrecipitationAccumulators {
  float precipSixHour1 = kMissingPrecip, precipSixHour2 = kMissingPrecip;
  float precipSixHour3 = kMissingPrecip, precipSixHour4 = kMissingPrecip;
  float precipTwelveHour1 = kMissingPrecip;  // latest twelve-hour amount observed at hours 0-11
  float precipTwelveHour2 = kMissingPrecip;  // latest twelve-hour amount observed at hours 12-24
  float twentyFourHourAmount = kMissingPrecip;
  float sixHourAmount = kMissingPrecip, twelveHourAmount = kMissingPrecip;  // working amounts
  // Hours of the latest six-, twelve- and twenty-four-hour groups of the day.
  int32_t precipHourA = kNoHour, precipHourB = kNoHour, precipHourC = kNoHour;
  bool twelveHourGroupSeen = false;
  // Set once a six-hour group observed at that hour was handled today (practice group 1).
  bool sixHourTakenAt00 = false, sixHourTakenAt06 = false, sixHourTakenAt12 = false;
  bool sixHourTakenAt18 = false, sixHourTakenAt24 = false;

  bool operator==(const PrecipitationAccumulators&) const = default;
};

// Written by summarizeDay (startDaySummary, formPrecipitationTotal,
// applyPrecipitationLimits); read by the daily line, the CSV row and the daily record,
// and by carryPrecipitationOver. Returned to the start values by the day reset.
struct PrecipitationResults {
  float precipTotal = kMissingPrecip;
  int32_t precipFlagCode = 0;          // source of the total, 0-10; 0 = none
  float precipRatio = kMissingPrecip;  // twenty-four-hour amount / previous day's total
  int32_t precipHourGap = kNoHour;     // previous day's reporting hour minus precipHourC

  bool operator==(const PrecipitationResults&) const = default;
};

// Touched by no day reset. The depths are written by the precipitation group decoder and
// placePrecipitationGroup and read by placePrecipitationGroup; traceDay lives within
// summarizeDay; the previous day's totals and hours are written by carryPrecipitationOver
// and applyPrecipitationLimits, read by formPrecipitationTotal, applyPrecipitationLimits
// and placePrecipitationGroup, and compared by the threaded run (run/carry_over.h).
struct PrecipitationCarried {
  // Depths as read (tenths of a millimetre); each written before it is read.
  int32_t sixHourDepthRaw = 0, precipDepthRaw = 0, twelveHourDepthRaw = 0;
  int32_t twentyFourHourDepthRaw = 0;
  // Working value of summarizeDay, from formPrecipitationTotal to applyPrecipitationLimits:
  // the total was made of trace amounts only and turned into 0.
  bool traceDay = false;
  // Carried from the station's previous written day; both totals start at 0.0, which
  // every rule treats as no total.
  float previousDayPrecipA = 0.0f;  // total of a day whose code was not 7
  float previousDayPrecipB = 0.0f;  // total of a day whose code was 7
  int32_t previousPrecipHourA = kNoHour, previousPrecipHourB = kNoHour;
  int32_t previousPrecipHourC = kNoHour;

  bool operator==(const PrecipitationCarried&) const = default;
};

struct DayPrecipitation : PrecipitationAccumulators, PrecipitationResults, PrecipitationCarried {
  // Field by field; lets a test state that a group changed nothing.
  bool operator==(const DayPrecipitation&) const = default;
};

// The reporting practice of the current record (0 before every classification). Written
// by classifyReportingPractice for every record; read by the precipitation group
// decoder for placePrecipitationGroup. The two flags are 0 or 1 but stay int32_t: the
// practice rules set each of the four fields through one table of int32_t members.
struct ReportingPractice {
  int32_t practiceGroup = 0;
  int32_t synopticHourKind = 0;
  int32_t precipPracticeFlag = 0;
  int32_t periodNinetyNineAsTwelveHour = 0;
};

// The reporting practice of each rounded hour 0-24 met so far for one station and year,
// written and read by classifyReportingPractice alone.
// A station's records come together, so the practice rules run a few times per
// station-year instead of once per record: once for each class of hours that every rule
// treats alike, which fills all the hours of the class.
struct ReportingPracticeMemo {
  int32_t station = 0;
  int32_t year = 0;
  uint32_t knownHours = 0;  // bit h: byHour[h] holds the practice of hour h
  ReportingPractice byHour[25] = {};
};

// What the text views of a day state show before its first line.
inline constexpr char kNoRecordText[kAdditionalTextSize] = {};

// Set up before the first record, and the run's own bookkeeping. The paths and the write
// mode are written by the parameter file's reading (app/parameter_file) and read by the
// job that opens the files; the reading rules are written by whoever sets up the run
// (the parameter file, the command line, the Python engine) and read by the record
// reader, the record loop and the threaded run; loopPassCount is written and read by the
// record loop.
struct RunSettings {
  std::string inputPath;
  std::string outputPath;
  char writeMode[6] = {'0', '0', '0', '0', '0', '0'};
  int32_t loopPassCount = 0;
  ReadingRules readingRules;  // strict or archive, for the whole run
  ReportingPracticeMemo practiceMemo;  // kept by classifyReportingPractice
};

// The observation values of the current record that are missing until a decoder sets
// them; resetRecordValues returns them all at the top of every pass, in one assignment.
// The reals stand in the order in which the hourly accumulation takes them four at a time.
// Written by decodeMandatorySection and the group decoders of the additional-data scan;
// read by those decoders (an OA2 or OA3 group weighs itself against gustRaw, say) and by
// accumulateHour.
struct ObservationValues {
  float tempF = kMissingTemp;
  float dewPointF = kMissingTemp;
  float seaLevelPressureMb = kMissingTemp;
  float stationPressureMb = kMissingTemp;
  float visibilityMi = kMissingSpeed;
  float windSpeedKt = kMissingSpeed;
  float gustKt = kMissingSpeed;
  float supplementaryWindKt = kMissingSpeed;
  int32_t stationPressureRaw = kMissingPressureRaw;
  int32_t snowDepthRaw = kMissingSnowRaw;  // centimetres
  int32_t gustRaw = kMissingRaw;           // tenths of m/s
  int32_t extremeMaxTempRaw = kMissingRaw;
  int32_t extremeMinTempRaw = kMissingRaw;
  int32_t extremeMaxDiff = kMissingRaw;
  int32_t extremeMinDiff = kMissingRaw;
};

// The record being processed, day.record: its text, its control fields, its reporting
// practice and its observation values. Overwritten by every line; the observation
// values with a missing value return to it at the top of every pass (resetRecordValues).
// While a finished day is summarized and written it holds the closing record: the first
// record of the next day, the stop record, or at the end of the input the last record.
struct CurrentRecord : ObservationValues, ReportingPractice {
  // Text: views into the line being processed, valid until the next line is read, so
  // that no section is copied. Before the first line they show NUL characters. Written
  // by readHourlyRecord; read by decodeControlSection, decodeMandatorySection and
  // scanAdditionalData.
  int32_t variableLength = 0;
  const char* controlText = kNoRecordText;     // 56 characters
  const char* mandatoryText = kNoRecordText;   // 45 characters
  const char* additionalText = kNoRecordText;  // variableLength characters; element i is additionalText[i - 1]
  // The additional data of a line that ends before its count, blank-padded to the count;
  // additionalText then shows this copy.
  char paddedAdditionalText[kAdditionalTextSize] = {};
  // Control fields, written by decodeControlSection. Read by classifyReportingPractice,
  // the record loop's day test and stop record, the precipitation group decoder (the
  // hour), the station pressure decoder (the elevation), accumulateHour (the hour) and
  // takeDayIdentity; sameStationAsDay compares the station with the day's. The first
  // nine stand in the order of the day identity they are copied to, so that the copy is
  // a few wide moves.
  int32_t stationNumber = 0;
  int32_t wbanNumber = 0;
  int32_t obsYear = 0, obsMonth = 0, obsDay = 0;
  int32_t latitude = 0;   // degrees*100 + minutes, negative south
  int32_t elevation = 0;  // metres
  int32_t latitudeThousandths = 0;  // as read: thousandths of a degree, 99999 absent
  int32_t longitude = 0;  // thousandths of a degree, negative west, 999999 absent
  int32_t obsHour = 0;    // rounded: one more than read when the minute is 30 or more
  int32_t obsMinute = 0;
  char reportType[5] = {};
  char callLetters[5] = {};
  // Control text of the last record whose control section was decoded in full, so that
  // the parts that did not change need not be read again; decodeControlSection's own.
  char lastDecodedControl[56] = {};
  bool lastDecodedControlValid = false;
  // The lowest station pressure plausible at the elevation beside it, kept by the station
  // pressure decoder for itself, since a station's records share one elevation. No
  // elevation of five characters is the start value.
  int32_t pressureFloorElevation = INT32_MIN;
  float pressureFloorMb = 0.0f;

  // Observation values without a missing value of their own: written by
  // decodeMandatorySection (the raw values) and the group decoders (secondWindSpeed,
  // weatherCode), read by the decoders after them in the same record (the air
  // temperature by the extreme-temperature and present-weather groups).
  int32_t windSpeedRaw = 0;          // tenths of m/s
  int32_t visibilityRaw = 0;         // metres
  int32_t airTempRaw = 0;            // tenths of degC, plus 2732 after decoding
  int32_t dewPointRaw = 0;           // tenths of degC, plus 2732 after decoding
  int32_t seaLevelPressureRaw = 0;   // tenths of hPa
  int32_t secondWindSpeed = kNoSecondWindSpeed;  // OA2 speed, tenths of m/s; lives for one scan
  int32_t weatherCode = 0;
};

// What the records of the station-day add up to. The day reset returns every field to
// its start value and then takes the day identity from the closing record.
//
// The day identity is written by takeDayIdentity (from accumulateHour and the day reset)
// and read by summarizeDay's rules of station and latitude, the daily line, the CSV row,
// the daily record and the record loop's day test and day facts. The extremes, the snow
// depth and the indicators are written by the group decoders and accumulateHour, the sums
// and counts by accumulateHour; summarizeDay reads them all and settles some in place
// (the maximum and minimum, the snow depth, the counts of missing means); the daily line,
// the CSV row and the daily record read the settled values. The indicators are 0 or 1
// and stay int32_t: they are written as digits, copied into the daily record's int32_t
// indicators, and this part is copied whole at every reset with a layout checked to
// end in no tail padding (day/day_state.cc).
struct DayAccumulators {
  // Day identity, in the order of the control fields of the record it is copied from
  int32_t dayStation = 0;
  int32_t dayWban = 0;
  int32_t dayYear = 0, dayMonth = 0, dayDay = 0;
  int32_t dayLatitude = 0;
  int32_t dayElevation = 0;
  int32_t dayLatitudeThousandths = 0;  // position as read, for the CSV columns
  int32_t dayLongitude = 0;

  // Set by record-level stages, not reset per record
  float maxTemp = kMissingTemp;
  float minTemp = kMissingTemp;
  // The day's running extremes of the extreme-temperature groups, beside the group values
  // they are weighed against, so that the hourly accumulation takes all four at once.
  float runningMaxTemp = kMissingTemp;
  float runningMinTemp = kMissingTemp;
  float snowDepth = kMissingSpeed;  // inches, set by record-level stages

  int32_t lastCountedHour = kNoHour;  // back to 99 at every day reset
  // Sums and counts of the six means, each in the order of the record's observation
  // values, so that the hourly accumulation folds them in four at a time.
  float tempSum = 0.0f;
  float dewPointSum = 0.0f;
  float seaLevelPressureSum = 0.0f;
  float stationPressureSum = 0.0f;
  float visibilitySum = 0.0f;
  float windSpeedSum = 0.0f;
  int32_t tempCount = 0;
  int32_t dewPointCount = 0;
  int32_t seaLevelPressureCount = 0;
  int32_t stationPressureCount = 0;
  int32_t visibilityCount = 0;
  int32_t windSpeedCount = 0;
  // The day's highest hourly temperature, wind speed, gust and supplementary wind
  float hourlyMaxTemp = kNoHighestTemp;
  float maxWindSpeed = 0.0f;
  float maxGust = 0.0f;
  float maxSupplementaryWind = 0.0f;
  float hourlyMinTemp = kMissingTemp;
  int32_t fogIndicator = 0, rainIndicator = 0, snowIndicator = 0;
  int32_t hailIndicator = 0, thunderIndicator = 0, tornadoIndicator = 0;

  bool operator==(const DayAccumulators&) const = default;
};

// What summarizeDay makes of the accumulators, written by its steps; read by the daily
// line, the CSV row, the daily record, dayQualifies and the record loop's day facts.
// Returned to the start values by the day reset.
struct DayResults {
  float meanTemp = kMissingTemp;
  float meanDewPoint = kMissingTemp;
  float meanSeaLevelPressure = kMissingTemp;
  float meanStationPressure = kMissingTemp;
  float meanVisibility = kMissingSpeed;
  float meanWindSpeed = kMissingSpeed;
  float dayGust = kMissingSpeed;
  // The mean temperature that the plausibility limits refused; missing when they took it
  // (or when there was none to refuse).
  float refusedMeanTemp = kMissingTemp;
  float maxTempDeviation = kNoHighestTemp, minTempDeviation = kNoHighestTemp;
  char maxTempFlag = ' ';
  char minTempFlag = ' ';

  bool operator==(const DayResults&) const = default;
};

// Every field of the day that no day reset touches: the values carried to the station's
// next day, and the working values of summarizeDay that each day writes before it reads.
// previousSnowDepth is written and read by checkSnowDepth and compared by the threaded
// run (run/carry_over.h); weatherSeenFlag is set by the present-weather decoders and read
// and cleared by the precipitation checks of summarizeDay; the differences are
// summarizeDay's own; precipFlagChar is written by finishDay and read by the outputs.
struct CarriedValues {
  float previousSnowDepth = kMissingSpeed;  // kept only for the same station's next day
  bool weatherSeenFlag = false;  // cleared by the precipitation checks of summarizeDay
  float maxWindExcess = 0.0f, gustExcess = 0.0f, gustOverMaxWind = 0.0f;
  float maxAboveMean = 0.0f, meanAboveMin = 0.0f;
  float snowDepthChange = 0.0f;
  char precipFlagChar = ' ';  // output letter of precip.precipFlagCode
};

// The current record as a part of its own, day.record, so that the record's fields and
// the day's are named apart where they are used (day.record.obsDay, day.dayDay).
struct RecordPart {
  CurrentRecord record;
};

// The one record of the run, in parts by lifetime. Every stage reads and writes its
// fields by name (day.record.obsHour, day.tempSum, day.precip.precipTotal); the resets
// work on whole parts. The parts stand in memory in this order, the current record
// between the run settings and the day's parts: the hourly accumulation takes the
// record's values and the day's sums four at a time and the day test compares the
// record's date with the day's two fields at a time, and with the parts in another order
// the compiler makes several more instructions of each record of those steps.
struct DayState : RunSettings, RecordPart, DayAccumulators, DayResults, CarriedValues {
  // Precipitation accumulators, results, hours and carried values, by part.
  DayPrecipitation precip;
};

// Returns the observation values of the current record to their missing values,
// at the top of every pass of the record loop, before the next line is read.
void resetRecordValues(DayState& day);

// Returns the precipitation values carried from day to day, and the hours of the day's
// groups, to their values at the start of a run.
void restartCarriedPrecipitation(DayPrecipitation& precip);

// Copies the station, date and position of the current record into the day identity.
void takeDayIdentity(DayState& day);

// The day reset: returns the day accumulators and results to their start values and
// takes the day identity from the closing record.
void resetDay(DayState& day);

/// True when the current record belongs to the station of the day (StationIdentity's
/// sameStation). The day test and every rule that carries a value to the station's next
/// day ask this.
inline bool sameStationAsDay(const DayState& day) {
  return sameStation(day.record.stationNumber, day.record.wbanNumber, day.dayStation, day.dayWban);
}

}  // namespace tervale
