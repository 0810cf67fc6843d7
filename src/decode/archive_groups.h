// decode/archive_groups.h: the groups of the record format beyond the 68-row table,
// with their body lengths. In archive mode the scan steps over them by length, so the
// groups that stand after them in today's files are still reached; none is decoded.
#pragma once

namespace tervale {

struct ArchiveGroupRow {
  char identifier[4];
  int bodyLength;
};

inline constexpr ArchiveGroupRow kArchiveGroupTable[] = {
    {"AB1", 7}, {"AD1", 19}, {"AE1", 12}, {"AH1", 15}, {"AH2", 15}, {"AH3", 15}, {"AH4", 15},
    {"AH5", 15}, {"AH6", 15}, {"AI1", 15}, {"AI2", 15}, {"AI3", 15}, {"AI4", 15}, {"AI5", 15},
    {"AI6", 15}, {"AK1", 12}, {"AM1", 18}, {"AN1", 9}, {"AO1", 8}, {"AO2", 8}, {"AO3", 8},
    {"AO4", 8}, {"AP1", 6}, {"AP2", 6}, {"AP3", 6}, {"AP4", 6}, {"AT1", 9}, {"AT2", 9},
    {"AT3", 9}, {"AT4", 9}, {"AT5", 9}, {"AT6", 9}, {"AT7", 9}, {"AT8", 9}, {"AU1", 8},
    {"AU2", 8}, {"AU3", 8}, {"AU4", 8}, {"AU5", 8}, {"AU6", 8}, {"AU7", 8}, {"AU8", 8},
    {"AU9", 8}, {"AW2", 3}, {"AW3", 3}, {"AW4", 3}, {"AW5", 3}, {"AX1", 6}, {"AX2", 6},
    {"AX3", 6}, {"AX4", 6}, {"AX5", 6}, {"AX6", 6}, {"CB1", 10}, {"CB2", 10}, {"CF1", 6},
    {"CF2", 6}, {"CF3", 6}, {"CG1", 8}, {"CG2", 8}, {"CG3", 8}, {"CH1", 15}, {"CH2", 15},
    {"CI1", 28}, {"CN1", 18}, {"CN2", 18}, {"CN3", 16}, {"CN4", 16}, {"CO1", 5}, {"CO2", 8},
    {"CO3", 8}, {"CO4", 8}, {"CO5", 8}, {"CO6", 8}, {"CO7", 8}, {"CO8", 8}, {"CO9", 8},
    {"CR1", 7}, {"CT1", 7}, {"CT2", 7}, {"CT3", 7}, {"CU1", 13}, {"CU2", 13}, {"CU3", 13},
    {"CV1", 26}, {"CV2", 26}, {"CV3", 26}, {"CW1", 14}, {"CX1", 26}, {"CX2", 26}, {"CX3", 26},
    {"GD5", 12}, {"GD6", 12}, {"GE1", 19}, {"GH1", 28}, {"GK1", 4}, {"GL1", 6}, {"GM1", 30},
    {"GN1", 28}, {"GO1", 19}, {"GP1", 31}, {"GQ1", 14}, {"GR1", 14}, {"IB1", 27}, {"IB2", 13},
    {"IC1", 25}, {"KA3", 10}, {"KA4", 10}, {"KB1", 10}, {"KB2", 10}, {"KB3", 10}, {"KC1", 14},
    {"KC2", 14}, {"KD1", 9}, {"KD2", 9}, {"KE1", 12}, {"KF1", 6}, {"KG1", 11}, {"KG2", 11},
    {"MF1", 12}, {"MG1", 12}, {"MH1", 12}, {"MK1", 24}, {"OB1", 28}, {"OB2", 28}, {"OD1", 11},
    {"OD2", 11}, {"OD3", 11}, {"OE1", 16}, {"OE2", 16}, {"OE3", 16}, {"RH1", 9}, {"RH2", 9},
    {"RH3", 9}, {"ST1", 17}, {"WJ1", 19},
};

static_assert(sizeof(kArchiveGroupTable) / sizeof(kArchiveGroupTable[0]) == 136);

}  // namespace tervale
