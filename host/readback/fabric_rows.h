// A machine file set read in knitting terms: per machine row its kind, direction, racking and
// settings (the values behind the slots its control cells name, from the list text), and per
// needle the stitch, the carrier that runs there and the density set. Both the read-back into
// knitout and the diff in knitting terms work on these rows.
#ifndef CORVALIN_HOST_READBACK_FABRIC_ROWS_H_
#define CORVALIN_HOST_READBACK_FABRIC_ROWS_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "readback/inspect.h"

namespace host {

// Row states, as left cell 49 of the symbol plane holds them.
enum RowStateCode : int {
  kStateKnitCarrier = 0,
  kStateTransfer = 1,
  kStateKnit = 2,  // knitting without a carrier
  kStateEmpty = 3,
  kStateCarrierOnly = 4,
  kStateMerged = 5,  // a transfer row and a knitting row without yarn in one
};

// Needle cell values that are not stitches or slots.
inline constexpr uint8_t kNoCarrierCell = 39;
inline constexpr uint8_t kEmptySymbol = 13;  // 'n', no knitting

// A stitch density as the list text gives it: the value in hundredths and its name.
struct Density {
  int16_t value = 0;
  std::string name;
};

// The four stitch densities of a density set: front 1, front 2, back 1, back 2. A value of 0
// with an empty name is unset.
struct DensityValues {
  Density v[4];
  bool operator==(const DensityValues& o) const {
    for (int k = 0; k < 4; ++k) {
      if (v[k].value != o.v[k].value || v[k].name != o.v[k].name) return false;
    }
    return true;
  }
};

// What the list text says the slots mean: speeds, take-downs and density sets by slot.
struct FabricTables {
  std::map<int, std::string> speeds;
  std::map<int, std::string> takedowns;
  std::map<int, DensityValues> densities;  // a set the list leaves out is unset
};
// Reads the speed, take-down and density lines of the list text (D09). False, with the line,
// when a density line is not "WORD: VALUE (VALUE) WORD: VALUE (VALUE)".
bool ReadFabricTables(const FileSet& set, FabricTables* tables, std::string* error);
// A density set's values; a set without a line of the list is unset.
DensityValues DensityOf(const FabricTables& tables, int set);
// "01100N11": the value, zero-padded to five digits, then its name.
bool ParseDensityValue(const std::string& text, Density* out);

struct FabricRow {
  uint32_t row = 0;  // 1-based, row 1 knitted first
  int state = -1;
  char direction = 0;  // '<' or '>' for rows with carriers (the track plane), else 0
  int speed_slot = -1;
  int takedown_slot = -1;
  int racking = 0;  // whole needles, signed
  std::vector<uint8_t> symbols;    // one per needle in use, needle 1 first
  std::vector<uint8_t> carriers;   // slot, or kNoCarrierCell
  std::vector<uint8_t> densities;  // density-set index
  std::array<uint8_t, 50> left{};   // control cells of the symbol plane
  std::array<uint8_t, 50> right{};

  bool HasCarriers() const { return state == kStateKnitCarrier || state == kStateCarrierOnly; }
};
// Reads machine row `index` (0-based) from the carrier, symbol, density and track planes.
// False when one of them is missing or the row is past its end.
bool ReadFabricRow(const FileSet& set, uint32_t index, FabricRow* row);

// The front and back selection codes that give a stitch symbol in a row with yarn ('M', 'm',
// 'F', 'f', 24 for a transfer, 'G'/'S' for the splits without yarn, 0 for none); false for a
// symbol that no pair gives.
bool CodesOfSymbol(uint8_t symbol, uint8_t* front, uint8_t* back);

}  // namespace host

#endif  // CORVALIN_HOST_READBACK_FABRIC_ROWS_H_
