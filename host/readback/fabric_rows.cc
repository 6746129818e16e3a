/*
 * Reads one machine row at a time from the symbol, track, carrier and density image planes of a
 * FileSet into a FabricRow. It also turns the list text's speed, take-down and density lines into
 * FabricTables keyed by slot index. Rows and tables are read separately, and callers resolve a
 * row's slots through the tables. CodesOfSymbol maps the other way, from a stitch symbol back to
 * the selection codes that give it.
 */
#include "readback/fabric_rows.h"

namespace host {
namespace {

// The symbols of the pairs of selection codes, front code then back code, as the model image
// sorts them; every other pair leaves symbol 6 ('g') in the cell.
struct SymbolPair {
  uint8_t front, back, symbol;
};
// CodesOfSymbol takes the first entry holding the symbol.
constexpr SymbolPair kPairs[] = {
    {0, 0, 13},       {'M', 'M', 17},   {'M', 'm', 26},   {'M', 'F', 8},    {'M', 'f', 2},    {'M', 0, 21},
    {'m', 'M', 6},    {'m', 'm', 27},   {'m', 'F', 9},    {'m', 'f', 3},    {'m', 0, 15},     {'F', 'M', 22},
    {'F', 'm', 29},   {'F', 'F', 11},   {'F', 'f', 4},    {'F', 0, 12},     {'f', 'M', 23},   {'f', 'm', 28},
    {'f', 'F', 16},   {'f', 'f', 5},    {'f', 0, 14},     {0, 'M', 7},      {0, 'm', 30},     {0, 'F', 20},
    {0, 'f', 41},     {24, 0, 18},      {0, 24, 19},      {'G', 'S', 34},   {'g', 'S', 35},   {'S', 'G', 43},
    {'S', 'g', 42},
};

bool ReadRow(const FileSet& set, int plane, uint32_t index, std::vector<uint8_t>* row) {
  const auto& image = set.planes[plane];
  // A missing plane, an index past the end, or a row shorter than kRowOverhead all read as false.
  return image && image->Row(index, row) && row->size() >= kRowOverhead;
}

// Needles past the row's data stay 0.
std::vector<uint8_t> NeedleCells(const std::vector<uint8_t>& row, uint32_t needles) {
  std::vector<uint8_t> cells(needles, 0);
  for (uint32_t i = 0; i < needles && kNeedleStart + i < row.size(); ++i) cells[i] = row[kNeedleStart + i];
  return cells;
}

}  // namespace

bool ParseDensityValue(const std::string& text, Density* out) {
  // ZeroPadded(value, 5): at least five characters, a minus sign among them for a negative value.
  const size_t digits = !text.empty() && text[0] == '-' ? 6 : 5;
  if (text.size() < digits) return false;
  const std::string number = text.substr(0, digits);
  const size_t minus = number.find('-');
  int value = 0;
  for (size_t i = minus == std::string::npos ? 0 : minus + 1; i < digits; ++i) {
    if (number[i] < '0' || number[i] > '9') return false;
    value = value * 10 + (number[i] - '0');
  }
  if (minus != std::string::npos) {
    if (number.find_first_not_of('0') != minus) return false;
    value = -value;
  }
  // Only values that fit int16_t are kept.
  if (value < -32768 || value > 32767) return false;
  out->value = static_cast<int16_t>(value);
  out->name = text.substr(digits);
  return true;
}

bool ReadFabricTables(const FileSet& set, FabricTables* tables, std::string* error) {
  *tables = FabricTables{};
  // Speeds and take-downs are kept as text, keyed by the slot index SymbolIndex gives for their
  // letter.
  for (const auto& [letter, value] : set.meanings.speeds) tables->speeds[SymbolIndex(letter)] = value;
  for (const auto& [letter, value] : set.meanings.takedowns) tables->takedowns[SymbolIndex(letter)] = value;
  for (const auto& [letter, line] : set.meanings.densities) {
    // "front: 01100N11 (00000) back: 01100N11 (00000)", the bed words in the job's language.
    DensityValues d;
    size_t at = line.find(": ");
    bool ok = at != std::string::npos;
    // Each bed takes the text after ": " up to " (" as its first density and the text inside the
    // parentheses as its second. The second bed's ": " is searched from the first bed's ')'. On
    // failure, tables keeps the sets read before the bad line.
    for (int bed = 0; bed < 2 && ok; ++bed) {
      if (bed == 1) {
        at = line.find(": ", at);
        ok = at != std::string::npos;
        if (!ok) break;
      }
      const size_t first = at + 2;
      const size_t open = line.find(" (", first);
      const size_t close = open == std::string::npos ? open : line.find(')', open);
      ok = close != std::string::npos && ParseDensityValue(line.substr(first, open - first), &d.v[2 * bed]) &&
           ParseDensityValue(line.substr(open + 2, close - open - 2), &d.v[2 * bed + 1]);
      at = close;
    }
    if (!ok) {
      *error = "the density line of set " + std::string(1, letter) + " cannot be read: " + line;
      return false;
    }
    tables->densities[SymbolIndex(letter)] = d;
  }
  return true;
}

DensityValues DensityOf(const FabricTables& tables, int set) {
  const auto it = tables.densities.find(set);
  return it == tables.densities.end() ? DensityValues{} : it->second;
}

bool ReadFabricRow(const FileSet& set, uint32_t index, FabricRow* out) {
  const uint32_t needles = set.Needles();
  std::vector<uint8_t> row;
  FabricRow r;
  // row is 1-based while index is 0-based.
  r.row = index + 1;
  if (!ReadRow(set, kSymbolPlane, index, &row)) return false;
  // The first 50 cells and the last kControlCells cells of the symbol plane are the left and right
  // control cells; the buffer is then reused for the other planes.
  for (size_t i = 0; i < 50; ++i) {
    r.left[i] = row[i];
    r.right[i] = row[row.size() - kControlCells + i];
  }
  // States outside 0 to 5 become -1, and 40 in a slot cell leaves that slot at -1.
  r.state = row[49] <= 5 ? row[49] : -1;
  if (row[19] != 40) r.speed_slot = row[19];
  if (row[21] != 40) r.takedown_slot = row[21];
  // Cell 23 gives the sign (34 negative, 35 positive) and cell 24 the size less one, so 35 and 1
  // give +2; any other sign code leaves racking 0.
  if (row[23] == 34 || row[23] == 35) r.racking = (row[24] + 1) * (row[23] == 34 ? -1 : 1);
  r.symbols = NeedleCells(row, needles);
  if (!ReadRow(set, kTrackPlane, index, &row)) return false;
  // Only 34 and 35 in the track plane set a direction.
  if (row[29] == 34) r.direction = '<';
  if (row[29] == 35) r.direction = '>';
  if (!ReadRow(set, kCarrierPlane, index, &row)) return false;
  r.carriers = NeedleCells(row, needles);
  if (!ReadRow(set, kDensityPlane, index, &row)) return false;
  r.densities = NeedleCells(row, needles);
  *out = std::move(r);
  return true;
}

bool CodesOfSymbol(uint8_t symbol, uint8_t* front, uint8_t* back) {
  for (const SymbolPair& p : kPairs) {
    if (p.symbol == symbol) {
      *front = p.front;
      *back = p.back;
      return true;
    }
  }
  return false;
}

}  // namespace host
