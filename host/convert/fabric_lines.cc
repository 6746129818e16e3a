/*
 * Ties each machine row of a read-back set to the program lines it came from. The program's Row
 * events are gathered first, each with the columns either bed works and the carrier slots of its
 * strokes. The set's rows are then walked in order, and each one greedily claims untaken program
 * rows from a window of 64. A claimed row's columns must land on cells the machine row fills,
 * shifted so the program's leftmost working column is needle 0. The shared `taken` flags mean each
 * program row is claimed at most once.
 */
#include "convert/fabric_lines.h"

#include <algorithm>

#include "readback/fabric_rows.h"

namespace host {

// `sources` is indexed by Row events only; past its end a row falls back to its own `line`.
void MapProgramLines(const Program& program, const std::vector<RowSource>* sources, FabricSide* side) {
  const FileSet& set = side->set;
  const uint32_t rows = set.Rows(), needles = set.Needles();
  side->program = true;
  side->row_lines.assign(rows, 0);
  side->needle_lines.assign(rows, {});
  // The program's rows, each with the columns it works on and its carriers.
  struct ProgramRow {
    const Row* row = nullptr;
    const RowSource* source = nullptr;
    std::vector<int> columns;
    std::vector<int> slots;
    bool taken = false;
  };
  // Codes 0, kReceiveCode and 126 do not count as working a column.
  const auto active = [](uint8_t c) { return c != 0 && c != kReceiveCode && c != 126; };
  std::vector<ProgramRow> list;
  // Leftmost working column of the whole program: with columns 3..10 worked, column 5 is set
  // needle 2.
  int used_min = -1;
  size_t k = 0;
  for (const Event& event : program.events) {
    const Row* row = std::get_if<Row>(&event);
    if (row == nullptr) continue;
    ProgramRow p;
    p.row = row;
    if (sources != nullptr && k < sources->size()) p.source = &(*sources)[k];
    ++k;
    for (size_t c = 0; c < row->front.size() || c < row->back.size(); ++c) {
      const bool works = (c < row->front.size() && active(row->front[c])) || (c < row->back.size() && active(row->back[c]));
      if (!works) continue;
      p.columns.push_back(static_cast<int>(c));
      used_min = used_min < 0 ? static_cast<int>(c) : std::min(used_min, static_cast<int>(c));
    }
    for (const RowAction& action : row->actions) {
      if (const auto* stroke = std::get_if<CarrierStroke>(&action)) p.slots.push_back(stroke->slot);
    }
    list.push_back(std::move(p));
  }
  if (used_min < 0) used_min = 0;
  const auto line_of = [](const ProgramRow& p) { return p.source != nullptr ? p.source->first_line : p.row->line; };
  const auto needle_line = [&](const ProgramRow& p, int column) {
    if (p.source == nullptr) return p.row->line;
    const int front = p.source->LineAt(false, column);
    if (front != 0) return front;
    const int back = p.source->LineAt(true, column);
    return back != 0 ? back : p.source->first_line;
  };
  constexpr size_t kWindow = 64;  // program rows a machine row is looked for among
  size_t next = 0;
  FabricRow r;
  for (uint32_t y = 0; y < rows; ++y) {
    while (next < list.size() && list[next].taken) ++next;
    if (!ReadFabricRow(set, y, &r)) continue;
    std::vector<bool> cells(needles, false);
    bool any = false;
    for (uint32_t n = 0; n < needles; ++n) {
      cells[n] = r.symbols[n] != kEmptySymbol;
      any = any || cells[n];
    }
    std::vector<int> slots;
    for (uint8_t c : r.carriers) {
      if (c != kNoCarrierCell && std::find(slots.begin(), slots.end(), c) == slots.end()) slots.push_back(c);
    }
    const bool inserted =
        !any && std::all_of(r.densities.begin(), r.densities.end(), [](uint8_t d) { return d == 6; });
    if (inserted) continue;  // a move the job end put in: no line of the program
    // Only rows that reach here get needle lines.
    side->needle_lines[y].assign(needles, 0);
    const auto inside = [&](const ProgramRow& p) {
      for (int c : p.columns) {
        const int n = c - used_min;
        if (n < 0 || n >= static_cast<int>(needles) || !cells[n]) return false;
      }
      return true;
    };
    const auto shares_carrier = [&](const ProgramRow& p) {
      for (int s : p.slots) {
        if (std::find(slots.begin(), slots.end(), s) != slots.end()) return true;
      }
      // A machine row without carriers matches only a program row without strokes.
      return slots.empty() && p.slots.empty();
    };
    bool first = true;
    for (size_t i = next; i < list.size() && i < next + kWindow; ++i) {
      ProgramRow& p = list[i];
      if (p.taken) continue;
      // Cells already claimed are false, so a later match must work only needles not yet claimed.
      const bool fits = any ? !p.columns.empty() && inside(p) : p.columns.empty() && shares_carrier(p);
      // Only the first match of a knitting row with carriers must share a carrier; later ones are
      // rows the job end folded in.
      if (!fits || (first && any && !slots.empty() && !p.slots.empty() && !shares_carrier(p))) continue;
      p.taken = true;
      if (first) side->row_lines[y] = line_of(p);
      for (int c : p.columns) {
        const int n = c - used_min;
        if (n >= 0 && n < static_cast<int>(needles) && side->needle_lines[y][n] == 0) {
          side->needle_lines[y][n] = needle_line(p, c);
          cells[n] = false;  // explained
        }
      }
      first = false;
      // A carrier-only row takes one program row; a knitting row stops once every filled cell is
      // claimed.
      if (!any || std::none_of(cells.begin(), cells.end(), [](bool c) { return c; })) break;
    }
  }
}

}  // namespace host
