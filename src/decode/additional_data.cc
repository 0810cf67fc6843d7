#include "decode/additional_data.h"

#include <array>
#include <bit>
#include <cstring>

#include "decode/archive_groups.h"
#include "decode/extreme_groups.h"
#include "decode/precipitation_group.h"
#include "decode/record_layout.h"
#include "decode/weather_groups.h"

namespace tervale {

namespace {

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

constexpr int kIdentifierLength = 3;

// The walk's lookup: the three characters of an identifier as one number, hashed into a
// table of 1024 slots in which every identifier of the format has a slot of its own
// (checked below). A slot holds the identifier it stands for, so any other three
// characters, whatever they are, meet a slot that is not theirs: one load and one
// comparison per group.
//
// The walk reads four characters at a time, the identifier and the first character of
// its body, and hashes them as they are: the multiplier ends in eight zero bits, so the
// fourth character, in the top eight bits of the word, drops out of the product, and the
// slot depends on the identifier alone. From one identifier to the next the walk thus
// waits on a load, a multiplication, a shift and the load of the slot.
constexpr uint32_t kHashMultiplier = 0x5f96f500u;
static_assert((kHashMultiplier & 0xFFu) == 0, "the fourth character must drop out of the hash");
constexpr unsigned kHashBits = 10;
constexpr uint32_t kNoIdentifier = 0xFFFFFFFFu;  // no three characters give this

constexpr uint32_t identifierCode(const char* id) {
  return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 16;
}

// `word`: an identifier code, or one with a fourth character in its top eight bits.
constexpr std::size_t hashSlot(uint32_t word) { return (word * kHashMultiplier) >> (32u - kHashBits); }

static_assert(hashSlot(identifierCode("MA1")) == hashSlot(identifierCode("MA1") | 0xFF000000u));

struct HashEntry {
  uint32_t code = kNoIdentifier;
  uint8_t stride = 0;  // identifier and body: from this group's identifier to the next
  GroupKind kind = GroupKind::kSteppedOver;
  uint8_t row = 0;  // row index + 1 in kArchiveTable
};
using GroupHash = std::array<HashEntry, std::size_t{1} << kHashBits>;
static_assert(kAllRows < 256, "row numbers must fit the table");

constexpr GroupHash hashRows(std::size_t rowCount) {
  GroupHash table{};
  for (std::size_t row = 0; row < rowCount; ++row) {
    const GroupRow& group = kArchiveTable[row];
    table[hashSlot(identifierCode(group.identifier))] = {
        identifierCode(group.identifier), static_cast<uint8_t>(kIdentifierLength + group.bodyLength), group.kind,
        static_cast<uint8_t>(row + 1)};
  }
  return table;
}
constexpr GroupHash kGroupHash = hashRows(kStandardRows);
constexpr GroupHash kArchiveHash = hashRows(kAllRows);

// Every row found at its slot (no two identifiers share one), in both tables; the rows
// beyond the 68 only in the archive table.
constexpr bool everyRowHashed() {
  for (std::size_t row = 0; row < kAllRows; ++row) {
    const uint32_t code = identifierCode(kArchiveTable[row].identifier);
    if (kArchiveHash[hashSlot(code)].row != row + 1 || kArchiveHash[hashSlot(code)].code != code) return false;
    const bool standard = row < kStandardRows;
    if ((kGroupHash[hashSlot(code)].code == code) != standard) return false;
    // The walk reads a body's first character with its identifier, so every body has one.
    if (kArchiveTable[row].bodyLength < 1 || kIdentifierLength + kArchiveTable[row].bodyLength > 255) return false;
  }
  return true;
}
static_assert(everyRowHashed(), "group identifiers must be distinct and hash to slots of their own");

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

// The identifier at `text` with the character after it, read at once: the identifier
// code in the low three bytes, the fourth character above it.
uint32_t identifierWord(const char* text) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, text, 4);
    return word;
  } else {
    return identifierCode(text) | static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
  }
}

const GroupRow* lookUp(const GroupHash& table, const char* identifier) {
  const uint32_t code = identifierCode(identifier);
  const HashEntry& entry = table[hashSlot(code)];
  return entry.code == code ? &kArchiveTable[entry.row - 1u] : nullptr;
}

}  // namespace

const GroupRow* findGroup(const char* identifier, bool archive) {
  return lookUp(archive ? kArchiveHash : kGroupHash, identifier);
}

void scanAdditionalData(DayState& day) {
  const char* text = day.record.additionalText;
  day.record.secondWindSpeed = kNoSecondWindSpeed;  // no OA2 group seen yet in this record
  if (day.record.variableLength < 4 || std::memcmp(text, "ADD", 3) != 0) return;
  const auto length = static_cast<std::size_t>(day.record.variableLength);
  const GroupHash& table = day.readingRules.archive ? kArchiveHash : kGroupHash;
  // position: 0-based index of the next identifier. A group needs its identifier and at
  // least one body character, so fewer than four characters left end the walk, as does
  // an identifier the table does not hold or a group cut short by the count. It is held
  // at the width of an address, so that the chain from one identifier to the next needs
  // no widening step.
  std::size_t position = 3;
  while (position + kIdentifierLength + 1 <= length) {
    const uint32_t word = identifierWord(text + position);
    const HashEntry& entry = table[hashSlot(word)];
    const std::size_t body = position + kIdentifierLength;
    position += entry.stride;
    if ((entry.code != (word & 0x00FFFFFFu)) | (position > length)) return;
    if (entry.kind != GroupKind::kSteppedOver) {
      decodeGroup(day, entry.kind, text + body, kFirstAdditionalColumn + static_cast<int>(body));
    }
  }
}

}  // namespace tervale
