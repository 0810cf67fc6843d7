#include "precip/precipitation_slots.h"

#include <span>

namespace tervale {

namespace {

constexpr float kTenthsMmPerInch = 254.0f;
constexpr float kTraceAmount = 0.0001f;  // filed for a reported trace
constexpr int32_t kTraceCondition = 2;

// Highest valid depth of each period, tenths of a millimetre; 0 is the lowest.
constexpr int32_t kMaxSixHourDepth = 2000;
constexpr int32_t kMaxTwelveHourDepth = 3000;
constexpr int32_t kMaxTwentyFourHourDepth = 5000;

constexpr int32_t kCountingPracticeGroup = 1;       // counts its six-hour groups per synoptic hour
constexpr int32_t kNoDailyAmountPracticeGroup = 3;  // ignores twenty-four-hour groups

// The two period characters as one number, so a period is matched without a string
// comparison.
constexpr int periodCode(char first, char second) {
  return static_cast<unsigned char>(first) << 8 | static_cast<unsigned char>(second);
}
constexpr int kSixHourPeriod = periodCode('0', '6');
constexpr int kTwelveHourPeriod = periodCode('1', '2');
constexpr int kUnstatedPeriod = periodCode('9', '9');
constexpr int kTwentyFourHourPeriod = periodCode('2', '4');

// The six-hour slots by index 0-3, and the counts by hour / 6 for hours 0, 6, 12, 18, 24.
constexpr float DayPrecipitation::*kSixHourSlots[] = {
    &DayPrecipitation::precipSixHour1, &DayPrecipitation::precipSixHour2,
    &DayPrecipitation::precipSixHour3, &DayPrecipitation::precipSixHour4};
constexpr int32_t DayPrecipitation::*kSixHourTaken[] = {
    &DayPrecipitation::sixHourTakenAt00, &DayPrecipitation::sixHourTakenAt06,
    &DayPrecipitation::sixHourTakenAt12, &DayPrecipitation::sixHourTakenAt18,
    &DayPrecipitation::sixHourTakenAt24};

enum class SlotTest : uint8_t {
  kAny,          // no condition
  kFilled,       // the slot holds an amount
  kEmpty,        // the slot holds 99.99
  kZero,         // the slot holds exactly 0
  kBelowAmount,  // the amount being filed is greater than the slot's value
};

struct SlotCondition {
  int slot;  // 0-3
  SlotTest test;
};

struct PlacementRow {
  int32_t firstHour, lastHour;  // rounded observation hours the row applies to
  SlotCondition first, second;  // both must hold
  int target;                   // slot 0-3 that takes the amount
  // The hour-0 report repeats what the previous day's hour-24 report already gave.
  bool refusedAfterPreviousHour24 = false;
};

using enum SlotTest;
constexpr SlotCondition kNoCondition{0, kAny};

// An amount goes to the slot of the quarter of the day it is observed in, or one slot
// lower while that one is still empty. At hour 24, once the fourth slot is filled, the
// first slot takes the amount unless it holds a non-zero value at least as large.
// Practice group 1 reports at the synoptic hours only, and only its first group at
// each of those hours counts (kSynopticHourRows); every other group files by the
// quarter of the day the hour falls in (kQuarterOfDayRows).
constexpr PlacementRow kSynopticHourRows[] = {
    {0, 0, kNoCondition, kNoCondition, 0, true},
    {6, 6, {0, kFilled}, kNoCondition, 1},
    {6, 6, {0, kEmpty}, kNoCondition, 0},
    {12, 12, {1, kFilled}, kNoCondition, 2},
    {12, 12, {1, kEmpty}, kNoCondition, 1},
    {18, 18, {2, kFilled}, kNoCondition, 3},
    {18, 18, {2, kEmpty}, kNoCondition, 2},
    {24, 24, {3, kFilled}, {0, kZero}, 0},
    {24, 24, {3, kFilled}, {0, kEmpty}, 0},
    {24, 24, {3, kFilled}, {0, kBelowAmount}, 0},
    {24, 24, {3, kEmpty}, kNoCondition, 3},
};
constexpr PlacementRow kQuarterOfDayRows[] = {
    {0, 5, kNoCondition, kNoCondition, 0},
    {6, 11, {0, kFilled}, kNoCondition, 1},
    {6, 11, {0, kEmpty}, kNoCondition, 0},
    {12, 17, {1, kFilled}, kNoCondition, 2},
    {12, 17, {1, kEmpty}, kNoCondition, 1},
    {18, 23, {2, kFilled}, kNoCondition, 3},
    {18, 23, {2, kEmpty}, kNoCondition, 2},
    {24, 24, {3, kFilled}, {0, kZero}, 0},
    {24, 24, {3, kFilled}, {0, kEmpty}, 0},
    {24, 24, {3, kFilled}, {0, kBelowAmount}, 0},
    {24, 24, {3, kEmpty}, kNoCondition, 3},
};

struct PlacementTable {
  std::span<const PlacementRow> rows;
  bool keepsCounts;  // each row needs its hour's count 0; the run then sets the count
};
constexpr PlacementTable kCountingTable{kSynopticHourRows, true};
constexpr PlacementTable kOpenTable{kQuarterOfDayRows, false};

bool depthWithin(int32_t depth, int32_t maxDepth) { return 0 <= depth && depth <= maxDepth; }

float inches(int32_t depth) { return static_cast<float>(depth) / kTenthsMmPerInch; }

bool holds(SlotCondition condition, const DayPrecipitation& precip, float amount) {
  const float slot = precip.*kSixHourSlots[condition.slot];
  switch (condition.test) {
    case kAny: return true;
    case kFilled: return slot != kMissingPrecip;
    case kEmpty: return slot == kMissingPrecip;
    case kZero: return slot == 0.0f;
    case kBelowAmount: return amount > slot;
  }
  return false;
}

// The count of six-hour groups observed at `hour`, or nullptr for an hour without one.
int32_t* sixHourTakenAt(DayPrecipitation& precip, int32_t hour) {
  if (hour < 0 || hour > 24 || hour % 6 != 0) return nullptr;
  return &(precip.*kSixHourTaken[hour / 6]);
}

// Evaluates the rows one after another, each on the slots as the rows above left them.
void runPlacementRows(const PlacementTable& table, int32_t hour, DayPrecipitation& precip) {
  const float amount = precip.sixHourAmount;
  int32_t* taken = table.keepsCounts ? sixHourTakenAt(precip, hour) : nullptr;
  for (const PlacementRow& row : table.rows) {
    if (hour < row.firstHour || hour > row.lastHour) continue;
    if (taken != nullptr && *taken != 0) continue;
    if (row.refusedAfterPreviousHour24 && precip.previousPrecipHourA == 24) continue;
    if (!holds(row.first, precip, amount) || !holds(row.second, precip, amount)) continue;
    precip.*kSixHourSlots[row.target] = amount;
  }
  if (taken != nullptr) *taken = 1;
}

void fileSixHourGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  const PlacementTable& table =
      group.practiceGroup == kCountingPracticeGroup ? kCountingTable : kOpenTable;
  precip.sixHourDepthRaw = precip.precipDepthRaw;
  if (depthWithin(precip.sixHourDepthRaw, kMaxSixHourDepth)) {
    precip.sixHourAmount = inches(precip.sixHourDepthRaw);
    if (precip.sixHourAmount > 0.0f) precip.precipHourA = group.obsHour;
    runPlacementRows(table, group.obsHour, precip);
  }
  if (group.condition == kTraceCondition) {
    precip.sixHourAmount = kTraceAmount;
    runPlacementRows(table, group.obsHour, precip);
  }
}

void fileTwelveHourAmount(int32_t hour, DayPrecipitation& precip) {
  if (0 <= hour && hour <= 11) precip.precipTwelveHour1 = precip.twelveHourAmount;
  if (12 <= hour && hour <= 24) precip.precipTwelveHour2 = precip.twelveHourAmount;
}

// A "12" group, or a "99" group taken as twelve hours.
void fileTwelveHourGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  precip.twelveHourDepthRaw = precip.precipDepthRaw;
  if (depthWithin(precip.twelveHourDepthRaw, kMaxTwelveHourDepth)) {
    precip.twelveHourAmount = inches(precip.twelveHourDepthRaw);
    if (precip.twelveHourAmount > 0.0f) precip.precipHourB = group.obsHour;
    fileTwelveHourAmount(group.obsHour, precip);
  }
  if (group.condition == kTraceCondition) {
    precip.twelveHourAmount = kTraceAmount;
    fileTwelveHourAmount(group.obsHour, precip);
  }
}

// A later twenty-four-hour group of the day replaces an earlier one, whatever the amounts.
void fileTwentyFourHourGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  precip.twentyFourHourDepthRaw = precip.precipDepthRaw;
  if (depthWithin(precip.twentyFourHourDepthRaw, kMaxTwentyFourHourDepth)) {
    precip.twentyFourHourAmount = inches(precip.twentyFourHourDepthRaw);
    precip.precipHourC = group.obsHour;
  }
  if (group.condition == kTraceCondition) {
    precip.twentyFourHourAmount = kTraceAmount;
    precip.precipHourC = group.obsHour;
  }
}

}  // namespace

void placePrecipitationGroup(const PrecipitationGroup& group, DayPrecipitation& precip) {
  switch (periodCode(group.period[0], group.period[1])) {
    case kSixHourPeriod:
      if (group.precipPracticeFlag != 1) fileSixHourGroup(group, precip);
      break;
    case kTwelveHourPeriod:
      precip.twelveHourGroupSeen = 1;
      fileTwelveHourGroup(group, precip);
      break;
    case kUnstatedPeriod:
      // Once a "12" group was met today, "99" groups are not taken as twelve hours.
      if (group.periodNinetyNineAsTwelveHour == 1 && precip.twelveHourGroupSeen != 1) {
        fileTwelveHourGroup(group, precip);
      }
      break;
    case kTwentyFourHourPeriod:
      if (group.practiceGroup != kNoDailyAmountPracticeGroup) fileTwentyFourHourGroup(group, precip);
      break;
    default:
      break;  // any other period text, " 6" and "6 " among them, has no effect
  }
}

}  // namespace tervale
