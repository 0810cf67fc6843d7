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
    {"AA1", 8, decodePrecipitationGroup},  {"AA2", 8, decodePrecipitationGroup},
    {"AA3", 8, decodePrecipitationGroup},  {"AA4", 8, decodePrecipitationGroup},
    {"AC1", 3, nullptr},                   {"AG1", 4, nullptr},
    {"AJ1", 14, decodeSnowDepthGroup},     {"HL1", 4, nullptr},
    {"AL1", 7, nullptr},                   {"AL2", 7, nullptr},
    {"AL3", 7, nullptr},                   {"AL4", 7, nullptr},
    {"MW1", 3, decodePresentWeatherGroup}, {"MW2", 3, decodePresentWeatherGroup},
    {"MW3", 3, decodePresentWeatherGroup}, {"MW4", 3, decodePresentWeatherGroup},
    {"MW5", 3, decodePresentWeatherGroup}, {"MW6", 3, decodePresentWeatherGroup},
    {"MW7", 3, decodePresentWeatherGroup}, {"AW1", 3, decodeAutomatedWeatherGroup},
    {"AY1", 5, nullptr},                   {"AY2", 5, nullptr},
    {"AZ1", 5, nullptr},                   {"AZ2", 5, nullptr},
    {"ED1", 8, nullptr},                   {"GA1", 13, nullptr},
    {"GA2", 13, nullptr},                  {"GA3", 13, nullptr},
    {"GA4", 13, nullptr},                  {"GA5", 13, nullptr},
    {"GA6", 13, nullptr},                  {"GF1", 23, nullptr},
    {"GD1", 12, nullptr},                  {"GD2", 12, nullptr},
    {"GD3", 12, nullptr},                  {"GD4", 12, nullptr},
    {"GG1", 15, nullptr},                  {"GG2", 15, nullptr},
    {"GG3", 15, nullptr},                  {"GG4", 15, nullptr},
    {"GG5", 15, nullptr},                  {"GG6", 15, nullptr},
    {"GJ1", 5, nullptr},                   {"IA1", 3, nullptr},
    {"IA2", 9, nullptr},                   {"KA1", 10, decodeExtremeTemperatureGroup},
    {"KA2", 10, decodeExtremeTemperatureGroup}, {"MA1", 12, decodeStationPressureGroup},
    {"MD1", 11, nullptr},                  {"ME1", 6, nullptr},
    {"OA1", 8, decodeSupplementaryWindGroup1}, {"OA2", 8, decodeSupplementaryWindGroup2},
    {"OA3", 8, decodeSupplementaryWindGroup3}, {"OC1", 5, decodeGustGroup},
    {"SA1", 5, nullptr},                   {"UA1", 10, nullptr},
    {"UG1", 9, nullptr},                   {"UG2", 9, nullptr},
    {"WA1", 6, nullptr},                   {"WG1", 11, nullptr},
    {"WD1", 20, nullptr},                  {"MV1", 3, nullptr},
    {"MV2", 3, nullptr},                   {"MV3", 3, nullptr},
    {"MV4", 3, nullptr},                   {"MV5", 3, nullptr},
    {"MV6", 3, nullptr},                   {"MV7", 3, nullptr},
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
    out.decode = nullptr;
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
    const int slot = identifierSlot(text + position);
    if (slot < 0) return;
    const IndexEntry entry = index[static_cast<std::size_t>(slot)];
    if (entry.row == 0) return;
    const int body = position + kIdentifierLength;
    position = body + entry.bodyLength;
    if (position > length) return;  // a group cut short by the count
    const GroupDecoder decode = kArchiveTable[entry.row - 1u].decode;
    if (decode != nullptr) decode(day, text + body, kFirstAdditionalColumn + body);
  }
}

}  // namespace tervale
