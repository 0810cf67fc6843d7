#include "decode/additional_data.h"

#include <array>
#include <cstring>

#include "decode/archive_groups.h"
#include "decode/extreme_groups.h"
#include "decode/precipitation_group.h"
#include "decode/weather_groups.h"

namespace tervale {

namespace {

// Identifiers are two capital letters and a digit; anything else is no table row.
constexpr int kIdentifierSlots = 26 * 26 * 10;

constexpr int identifierSlot(const char* id) {
  const unsigned a = static_cast<unsigned char>(id[0]) - 'A';
  const unsigned b = static_cast<unsigned char>(id[1]) - 'A';
  const unsigned c = static_cast<unsigned char>(id[2]) - '0';
  if (a >= 26u || b >= 26u || c >= 10u) return -1;
  return static_cast<int>((a * 26u + b) * 10u + c);
}

constexpr GroupRow kGroupTable[] = {
    {"AA1", 8, GroupKind::kPrecipitation},        {"AA2", 8, GroupKind::kPrecipitation},
    {"AA3", 8, GroupKind::kPrecipitation},        {"AA4", 8, GroupKind::kPrecipitation},
    {"AC1", 3, GroupKind::kSteppedOver},          {"AG1", 4, GroupKind::kSteppedOver},
    {"AJ1", 14, GroupKind::kSnowDepth},           {"HL1", 4, GroupKind::kSteppedOver},
    {"AL1", 7, GroupKind::kSteppedOver},          {"AL2", 7, GroupKind::kSteppedOver},
    {"AL3", 7, GroupKind::kSteppedOver},          {"AL4", 7, GroupKind::kSteppedOver},
    {"MW1", 3, GroupKind::kPresentWeather},       {"MW2", 3, GroupKind::kPresentWeather},
    {"MW3", 3, GroupKind::kPresentWeather},       {"MW4", 3, GroupKind::kPresentWeather},
    {"MW5", 3, GroupKind::kPresentWeather},       {"MW6", 3, GroupKind::kPresentWeather},
    {"MW7", 3, GroupKind::kPresentWeather},       {"AW1", 3, GroupKind::kAutomatedWeather},
    {"AY1", 5, GroupKind::kSteppedOver},          {"AY2", 5, GroupKind::kSteppedOver},
    {"AZ1", 5, GroupKind::kSteppedOver},          {"AZ2", 5, GroupKind::kSteppedOver},
    {"ED1", 8, GroupKind::kSteppedOver},          {"GA1", 13, GroupKind::kSteppedOver},
    {"GA2", 13, GroupKind::kSteppedOver},         {"GA3", 13, GroupKind::kSteppedOver},
    {"GA4", 13, GroupKind::kSteppedOver},         {"GA5", 13, GroupKind::kSteppedOver},
    {"GA6", 13, GroupKind::kSteppedOver},         {"GF1", 23, GroupKind::kSteppedOver},
    {"GD1", 12, GroupKind::kSteppedOver},         {"GD2", 12, GroupKind::kSteppedOver},
    {"GD3", 12, GroupKind::kSteppedOver},         {"GD4", 12, GroupKind::kSteppedOver},
    {"GG1", 15, GroupKind::kSteppedOver},         {"GG2", 15, GroupKind::kSteppedOver},
    {"GG3", 15, GroupKind::kSteppedOver},         {"GG4", 15, GroupKind::kSteppedOver},
    {"GG5", 15, GroupKind::kSteppedOver},         {"GG6", 15, GroupKind::kSteppedOver},
    {"GJ1", 5, GroupKind::kSteppedOver},          {"IA1", 3, GroupKind::kSteppedOver},
    {"IA2", 9, GroupKind::kSteppedOver},          {"KA1", 10, GroupKind::kExtremeTemperature},
    {"KA2", 10, GroupKind::kExtremeTemperature},  {"MA1", 12, GroupKind::kStationPressure},
    {"MD1", 11, GroupKind::kSteppedOver},         {"ME1", 6, GroupKind::kSteppedOver},
    {"OA1", 8, GroupKind::kSupplementaryWind1},   {"OA2", 8, GroupKind::kSupplementaryWind2},
    {"OA3", 8, GroupKind::kSupplementaryWind3},   {"OC1", 5, GroupKind::kGust},
    {"SA1", 5, GroupKind::kSteppedOver},          {"UA1", 10, GroupKind::kSteppedOver},
    {"UG1", 9, GroupKind::kSteppedOver},          {"UG2", 9, GroupKind::kSteppedOver},
    {"WA1", 6, GroupKind::kSteppedOver},          {"WG1", 11, GroupKind::kSteppedOver},
    {"WD1", 20, GroupKind::kSteppedOver},         {"MV1", 3, GroupKind::kSteppedOver},
    {"MV2", 3, GroupKind::kSteppedOver},          {"MV3", 3, GroupKind::kSteppedOver},
    {"MV4", 3, GroupKind::kSteppedOver},          {"MV5", 3, GroupKind::kSteppedOver},
    {"MV6", 3, GroupKind::kSteppedOver},          {"MV7", 3, GroupKind::kSteppedOver},
};
static_assert(std::size(kGroupTable) == 68);

constexpr std::size_t kStandardRows = std::size(kGroupTable);
constexpr std::size_t kAllRows = kStandardRows + std::size(kArchiveGroupTable);

// The table of the archive mode: the 68 rows, then every other group of the format,
// stepped over.
constexpr std::array<GroupRow, kAllRows> kArchiveTable = [] {
  std::array<GroupRow, kAllRows> rows{};
  for (std::size_t row = 0; row < kStandardRows; ++row) rows[row] = kGroupTable[row];
  for (std::size_t row = 0; row < std::size(kArchiveGroupTable); ++row) {
    GroupRow& out = rows[kStandardRows + row];
    for (int i = 0; i < 4; ++i) out.identifier[i] = kArchiveGroupTable[row].identifier[i];
    out.bodyLength = kArchiveGroupTable[row].bodyLength;
    out.kind = GroupKind::kSteppedOver;
  }
  return rows;
}();

// Direct lookup from identifier to table row: row index + 1 (0 for no row), with the
// body length beside it so the walk needs one load per group.
struct IndexEntry {
  uint8_t row;
  uint8_t bodyLength;
};
using GroupIndex = std::array<IndexEntry, kIdentifierSlots>;
static_assert(kAllRows < 256, "row numbers must fit the index");

constexpr GroupIndex indexRows(std::size_t rowCount) {
  GroupIndex index{};
  for (std::size_t row = 0; row < rowCount; ++row) {
    index[static_cast<std::size_t>(identifierSlot(kArchiveTable[row].identifier))] = {
        static_cast<uint8_t>(row + 1), static_cast<uint8_t>(kArchiveTable[row].bodyLength)};
  }
  return index;
}
constexpr GroupIndex kGroupIndex = indexRows(kStandardRows);
constexpr GroupIndex kArchiveIndex = indexRows(kAllRows);

constexpr bool everyRowIndexed() {
  for (std::size_t row = 0; row < kAllRows; ++row) {
    const int slot = identifierSlot(kArchiveTable[row].identifier);
    if (slot < 0 || kArchiveIndex[static_cast<std::size_t>(slot)].row != row + 1) return false;
    if (row < kStandardRows && kGroupIndex[static_cast<std::size_t>(slot)].row != row + 1) return false;
    if (kArchiveTable[row].bodyLength < 1 || kArchiveTable[row].bodyLength > 255) return false;
  }
  return true;
}
static_assert(everyRowIndexed(), "group identifiers must be distinct, two letters and a digit");

// The kind of each row, by row index + 1 as the index holds it.
constexpr std::array<GroupKind, kAllRows + 1> kRowKinds = [] {
  std::array<GroupKind, kAllRows + 1> kinds{};
  for (std::size_t row = 0; row < kAllRows; ++row) kinds[row + 1] = kArchiveTable[row].kind;
  return kinds;
}();

// A switch on the kind, rather than a call through a pointer held by the row, makes
// every decoder a direct call.
void decodeGroup(DayState& day, GroupKind kind, const char* body, int bodyColumn) {
  switch (kind) {
    case GroupKind::kSteppedOver: break;
    case GroupKind::kPrecipitation: decodePrecipitationGroup(day, body, bodyColumn); break;
    case GroupKind::kSnowDepth: decodeSnowDepthGroup(day, body, bodyColumn); break;
    case GroupKind::kPresentWeather: decodePresentWeatherGroup(day, body, bodyColumn); break;
    case GroupKind::kAutomatedWeather: decodeAutomatedWeatherGroup(day, body, bodyColumn); break;
    case GroupKind::kExtremeTemperature: decodeExtremeTemperatureGroup(day, body, bodyColumn); break;
    case GroupKind::kStationPressure: decodeStationPressureGroup(day, body, bodyColumn); break;
    case GroupKind::kSupplementaryWind1: decodeSupplementaryWindGroup1(day, body, bodyColumn); break;
    case GroupKind::kSupplementaryWind2: decodeSupplementaryWindGroup2(day, body, bodyColumn); break;
    case GroupKind::kSupplementaryWind3: decodeSupplementaryWindGroup3(day, body, bodyColumn); break;
    case GroupKind::kGust: decodeGustGroup(day, body, bodyColumn); break;
  }
}

constexpr int kIdentifierLength = 3;
constexpr int kFirstAdditionalColumn = 106;  // line column of additionalText element 1

}  // namespace

namespace {

const GroupRow* lookUp(const GroupIndex& index, const char* identifier) {
  const int slot = identifierSlot(identifier);
  if (slot < 0) return nullptr;
  const uint8_t row = index[static_cast<std::size_t>(slot)].row;
  return row == 0 ? nullptr : &kArchiveTable[row - 1];
}

}  // namespace

const GroupRow* findGroup(const char* identifier, bool archive) {
  return lookUp(archive ? kArchiveIndex : kGroupIndex, identifier);
}

void scanAdditionalData(DayState& day) {
  const int length = day.variableLength;
  const char* text = day.additionalText;
  day.secondWindSpeed = kNoSecondWindSpeed;  // no OA2 group seen yet in this record
  if (length < 4 || std::memcmp(text, "ADD", 3) != 0) return;
  const GroupIndex& index = day.readingRules.archive ? kArchiveIndex : kGroupIndex;
  // position: 0-based index of the next identifier.
  int position = 3;
  while (position + kIdentifierLength <= length) {
    const char* identifier = text + position;
    const unsigned a = static_cast<unsigned char>(identifier[0]) - 'A';
    const unsigned b = static_cast<unsigned char>(identifier[1]) - 'A';
    const unsigned c = static_cast<unsigned char>(identifier[2]) - '0';
    // One test for "two capital letters and a digit"; the slot is then in range.
    if ((a >= 26u) | (b >= 26u) | (c >= 10u)) return;
    const IndexEntry entry = index[(a * 26u + b) * 10u + c];
    if (entry.row == 0) return;
    const int body = position + kIdentifierLength;
    position = body + entry.bodyLength;
    if (position > length) return;  // a group cut short by the count
    const GroupKind kind = kRowKinds[entry.row];
    if (kind != GroupKind::kSteppedOver) decodeGroup(day, kind, text + body, kFirstAdditionalColumn + body);
  }
}

}  // namespace tervale
