#include "sim/carriers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "job/library.h"
#include "job/messages.h"
#include "job/vocabulary.h"
#include "program/program_end.h"
#include "sim/records.h"
#include "sim/selection.h"

namespace corvalin {
namespace {

constexpr uint16_t kNoEntry = 65535;

// Symbols of the carrier-bar zone.
constexpr uint8_t kBarTopEdge = '7';
constexpr uint8_t kBarEmptyRail = '9';
constexpr uint8_t kBarRailLine = 'B';
constexpr uint8_t kBarBody = '8';
constexpr uint8_t kBarFeedLine = '5';
constexpr uint8_t kFeedMark[4] = {'3', '3', '3', '4'};
constexpr uint8_t kBarPath = 254;
constexpr uint8_t kBarNoPath = 255;

// Stroke symbols with yarn. Front: position 2 * flag + back empty.
// Back: position 4 * flag + 2 * front empty + previous front empty.
struct FrontYarnEntry {
  uint8_t symbol;
  uint8_t table[4];
};
constexpr FrontYarnEntry kFrontYarn[] = {
    {18, {1, 0, 91, 0}},
    {75, {5, 4, 92, 4}},
    {20, {9, 8, 93, 8}},
    {77, {13, 12, 98, 12}},
};
struct BackYarnEntry {
  uint8_t symbol;
  bool takes_loop;
  uint8_t table[8];
};
constexpr BackYarnEntry kBackYarn[] = {
    {19, true, {3, 3, 82, 82, 2, 81, 80, 82}},
    {76, true, {7, 7, 86, 86, 6, 85, 84, 86}},
    {21, true, {11, 11, 97, 97, 10, 96, 95, 97}},
    {78, true, {15, 15, 102, 102, 14, 101, 100, 102}},
    {46, false, {87, 87, 47, 47, 88, 89, 90, 47}},
};

// The tables above by flag and symbol, so that a needle costs a load per bed instead of a
// search: the symbol that the yarn makes of a symbol (a symbol without an entry stays as it
// is), and whether it forms a loop.
struct YarnTables {
  uint8_t back[2][256][4] = {};   // at 2 * front empty + previous front empty
  uint8_t front[2][256][2] = {};  // at back empty
  bool back_loop[256] = {};
  bool front_loop[256] = {};
};

constexpr YarnTables MakeYarnTables() {
  YarnTables t;
  for (int flag = 0; flag < 2; ++flag) {
    for (int symbol = 0; symbol < 256; ++symbol) {
      for (uint8_t& s : t.back[flag][symbol]) s = static_cast<uint8_t>(symbol);
      for (uint8_t& s : t.front[flag][symbol]) s = static_cast<uint8_t>(symbol);
    }
    // From the last entry back, so that the first entry of a symbol wins as in a search.
    for (size_t k = std::size(kBackYarn); k > 0; --k) {
      const BackYarnEntry& e = kBackYarn[k - 1];
      for (int at = 0; at < 4; ++at) t.back[flag][e.symbol][at] = e.table[4 * flag + at];
    }
    for (size_t k = std::size(kFrontYarn); k > 0; --k) {
      const FrontYarnEntry& e = kFrontYarn[k - 1];
      for (int at = 0; at < 2; ++at) t.front[flag][e.symbol][at] = e.table[2 * flag + at];
    }
  }
  for (size_t k = std::size(kBackYarn); k > 0; --k) {
    t.back_loop[kBackYarn[k - 1].symbol] = kBackYarn[k - 1].takes_loop;
  }
  for (const FrontYarnEntry& e : kFrontYarn) t.front_loop[e.symbol] = true;
  return t;
}
constexpr YarnTables kYarnTables = MakeYarnTables();

// Parked-carrier symbols by flag and kind, at 2 * parity + state - 1.
constexpr uint8_t kParked[2][4][4] = {
    {{60, 58, 61, 59}, {105, 103, 106, 104}, {64, 62, 65, 63}, {64, 62, 65, 63}},
    {{60, 58, 70, 69}, {105, 103, 72, 71}, {64, 62, 74, 73}, {64, 62, 74, 73}},
};

// Stroke end marks on the back row.
constexpr uint8_t kFlaggedLeftMark = 48;
constexpr uint8_t kFlaggedRightMark = 49;
constexpr uint8_t kLeftMark = 115;

bool IsParkedSymbol(uint8_t symbol) {
  return (symbol >= 58 && symbol <= 65) || (symbol >= 69 && symbol <= 74) ||
         (symbol >= 103 && symbol <= 106);
}

// 0 when the state names no parked carrier (never moved, or a kind without a symbol).
uint8_t ParkedSymbol(bool flag, uint8_t kind, int parity, uint8_t state) {
  if (kind > 3 || state < 1 || state > 2) return 0;
  return kParked[flag ? 1 : 0][kind][2 * parity + state - 1];
}

bool ValidSlot(uint32_t slot) { return slot >= 1 && slot <= kCarrierSlotCount; }

CarrierSlot& SlotOf(JobState& job, uint8_t slot) { return job.Sim.CarrierSlots[slot - 1]; }

int16_t FeedOffsetOf(const JobState& job, uint8_t kind) {
  return kind <= 3 ? job.Settings.FeedOffsets[kind] : 0;
}

bool RowFlagSet(const JobState& job, uint32_t simulated_row) {
  return simulated_row >= 1 && simulated_row <= job.Sim.RowFlags.size() &&
         job.Sim.RowFlags[simulated_row - 1] != 0;
}

// The bar zone exists only with rails; rows outside it are never made by drawing.
bool BarRowExists(const Library& lib, int32_t row) {
  return lib.job.Settings.RailCount > 0 && row >= 1 && row <= lib.job.Settings.BarRows;
}

// Where `slot` may stand drawn on `rail`: its entry, made when the rail has none yet.
BarDrawing& BarDrawingOf(SimulationState& sim, uint8_t rail, uint8_t slot) {
  const size_t at = static_cast<size_t>(rail - 1) * kCarrierSlotCount + (slot - 1);
  if (at >= sim.BarDrawings.size()) {
    BarDrawing unknown;
    if (!sim.BarZoneFilled) {
      unknown.BodyFirst = unknown.RailFirst = 0;
      unknown.BodyLast = unknown.RailLast = std::numeric_limits<int32_t>::max();
    }
    sim.BarDrawings.resize(static_cast<size_t>(rail) * kCarrierSlotCount, unknown);
  }
  return sim.BarDrawings[at];
}

// Columns first .. last of a row `width` wide, as the loop over them: nothing when first > last.
struct Columns {
  Columns(int32_t first, int32_t last, int32_t width)
      : from(std::max(0, first)), to(std::min(last, width - 1)) {}
  int32_t from, to;
};

// `value` into columns first .. last of `row`, as far as the row goes.
void FillColumns(PlaneRow row, int32_t first, int32_t last, uint8_t value) {
  const Columns c(first, last, row.width());
  if (c.from <= c.to) {
    std::memset(row.bytes() + c.from, value, static_cast<size_t>(c.to - c.from) + 1);
  }
}

}  // namespace

void DrawBarCarrier(Library& lib, int32_t position, uint8_t slot, uint8_t rail, uint8_t kind,
                    BarPath path) {
  JobState& job = lib.job;
  const int32_t body_row = 2 * rail + 1;
  const int32_t rail_row = 2 * rail;
  // A rail that the zone does not have is not drawn.
  if (rail < 1 || !ValidSlot(slot) || !BarRowExists(lib, body_row) ||
      !BarRowExists(lib, rail_row)) {
    return;
  }
  ObjectSet& st = lib.stores;
  PlaneRow body_colour = PlaneRowOf(st.BarColourPlane, static_cast<uint16_t>(body_row));
  PlaneRow body_symbol = PlaneRowOf(st.BarSymbolPlane, static_cast<uint16_t>(body_row));
  PlaneRow rail_colour = PlaneRowOf(st.BarColourPlane, static_cast<uint16_t>(rail_row));
  PlaneRow rail_symbol = PlaneRowOf(st.BarSymbolPlane, static_cast<uint16_t>(rail_row));
  PlaneRow rail_path = PlaneRowOf(st.BarPathPlane, static_cast<uint16_t>(rail_row));
  const int32_t needles = job.Settings.NeedleCount;
  const int32_t margin = job.Settings.LeftMargin;
  const uint8_t k = kind <= 3 ? kind : 0;

  // The slot's old drawing goes: only the fill and the slot's own drawing make cells of its
  // colour with a body or feed symbol, so none stands outside where it last drew.
  BarDrawing& drawn = BarDrawingOf(job.Sim, rail, slot);
  const int32_t body_width = std::min(body_colour.width(), body_symbol.width());
  for (Columns c(drawn.BodyFirst, drawn.BodyLast, body_width); c.from <= c.to; ++c.from) {
    if (body_colour.Get(c.from) == slot && body_symbol.Get(c.from) == kBarBody) {
      body_colour.Set(c.from, kColourEmptyRail);
      body_symbol.Set(c.from, kBarEmptyRail);
    }
  }
  const int32_t rail_width = std::min(rail_colour.width(), rail_symbol.width());
  for (Columns c(drawn.RailFirst, drawn.RailLast, rail_width); c.from <= c.to; ++c.from) {
    const uint8_t symbol = rail_symbol.Get(c.from);
    if (rail_colour.Get(c.from) == slot && (symbol == '3' || symbol == '4' || symbol == '5')) {
      rail_colour.Set(c.from, kColourNothing);
      rail_symbol.Set(c.from, kBarRailLine);
    }
  }

  const int32_t p = std::min(position, needles);
  const int32_t first = std::max(0, p - job.Settings.HalfWidthLeft[k] + margin);
  const int32_t last = std::min(needles, p + job.Settings.HalfWidthRight[k] + margin);
  FillColumns(body_symbol, first, last, kBarBody);
  FillColumns(body_colour, first, last, slot);
  drawn.BodyFirst = first;
  drawn.BodyLast = last;
  drawn.RailFirst = 0;
  drawn.RailLast = -1;
  const int32_t feed = job.Settings.FeedOffsets[k];
  if (k == 2 || k == 3) {
    const int32_t u = std::clamp(std::min(p, p + feed), 0, needles);
    const int32_t v = std::clamp(std::max(p, p + feed), 0, needles);
    FillColumns(rail_symbol, u + margin, v + margin, kBarFeedLine);
    FillColumns(rail_colour, u + margin, v + margin, slot);
    drawn.RailFirst = u + margin;
    drawn.RailLast = v + margin;
  }
  const int32_t mark = p + feed + margin;
  if (mark >= 0) {
    rail_symbol.Set(mark, kFeedMark[k]);
    rail_colour.Set(mark, slot);
    drawn.RailFirst = drawn.RailFirst <= drawn.RailLast ? std::min(drawn.RailFirst, mark) : mark;
    drawn.RailLast = std::max(drawn.RailLast, mark);
  }
  const int32_t path_first = std::max(0, path.from + margin);
  const int32_t path_last = std::min(needles, path.to + margin);
  FillColumns(rail_path, path_first, path_last, kBarPath);
}

namespace {

// The display rows of knitting row a / 2: symbols and colours of both beds in simulated rows
// a - 1 (front) and a (back), the loops after them in rows a + 1 and a + 2.
struct StrokeRows {
  StrokeRows(ObjectSet& st, uint16_t a)
      : front_symbol(PlaneRowOf(st.SymbolPlane, static_cast<uint16_t>(a - 1))),
        back_symbol(PlaneRowOf(st.SymbolPlane, a)),
        front_colour(PlaneRowOf(st.ColourPlane, static_cast<uint16_t>(a - 1))),
        back_colour(PlaneRowOf(st.ColourPlane, a)),
        front_loop(PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 1))),
        back_loop(PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 2))) {}
  PlaneRow front_symbol, back_symbol, front_colour, back_colour, front_loop, back_loop;
};

// The yarn of `slot` across columns `left` to `right`, from right to left: each needle that
// knits takes the yarn's symbol by its neighbour's state, and the loop it forms (a back loop
// lands `racking_shift` columns over). The front symbol row decides which columns exist; when
// every row is as wide as it, they are read and written without a check per cell.
template <class Row>
void DrawYarnOver(StrokeRows& stroke_rows, uint8_t slot, bool flag, int32_t racking_shift,
                  int32_t left, int32_t right) {
  Row front_symbol(stroke_rows.front_symbol), back_symbol(stroke_rows.back_symbol);
  Row front_colour(stroke_rows.front_colour), back_colour(stroke_rows.back_colour);
  Row front_loop(stroke_rows.front_loop), back_loop(stroke_rows.back_loop);
  const uint32_t loop_width = stroke_rows.back_loop.width();
  const uint8_t (*back_table)[4] = kYarnTables.back[flag ? 1 : 0];
  const uint8_t (*front_table)[2] = kYarnTables.front[flag ? 1 : 0];
  const int32_t first = std::max<int32_t>(1, left);
  const int32_t last = std::min<int32_t>(right, stroke_rows.front_symbol.width() - 1);
  int previous_front_empty = 1;
  for (int32_t c = last; c >= first; --c) {
    front_colour.Set(c, slot);
    back_colour.Set(c, slot);
    const uint8_t back = back_symbol.Get(c);
    const uint8_t front = front_symbol.Get(c);
    const int back_empty = back == kEmptyBackSymbol ? 1 : 0;
    const int front_empty = front == kEmptyFrontSymbol ? 1 : 0;
    back_symbol.Set(c, back_table[back][2 * front_empty + previous_front_empty]);
    const int32_t loop_column = c - racking_shift;
    if (kYarnTables.back_loop[back] && static_cast<uint32_t>(loop_column) < loop_width) {
      back_loop.Set(loop_column, slot);
    }
    front_symbol.Set(c, front_table[front][back_empty]);
    if (kYarnTables.front_loop[front]) front_loop.Set(c, slot);
    previous_front_empty = front_empty;
  }
}

void DrawYarnAcross(StrokeRows& rows, uint8_t slot, bool flag, int32_t racking_shift,
                    int32_t left, int32_t right) {
  const uint16_t width = rows.front_symbol.width();
  const bool same_width = rows.back_symbol.width() == width &&
                          rows.front_colour.width() == width &&
                          rows.back_colour.width() == width && rows.front_loop.width() == width &&
                          rows.back_loop.width() == width;
  if (same_width) {
    DrawYarnOver<UncheckedRow>(rows, slot, flag, racking_shift, left, right);
  } else {
    DrawYarnOver<PlaneRow>(rows, slot, flag, racking_shift, left, right);
  }
}

// A carrier parked from an earlier stroke shows at its feed position on an empty front needle.
void DrawParkedCarrier(const JobState& job, StrokeRows& rows, uint8_t slot,
                       const CarrierStateView& state) {
  const int32_t column =
      state.Position() + job.Settings.LeftMargin + FeedOffsetOf(job, state.Kind());
  const uint8_t symbol = ParkedSymbol(false, state.Kind(), 0, state.State());
  if (symbol != 0 && rows.front_symbol.Inside(column) &&
      rows.front_symbol.Get(column) == kEmptyFrontSymbol) {
    rows.front_colour.Set(column, slot);
    rows.front_symbol.Set(column, symbol);
  }
}

// The carrier ends where the stroke ends: state 2 after a stroke to the right, 1 after one to
// the left, with the end it started from.
void MoveCarrierState(CarrierStateView& state, const CarrierEntryView& entry, bool moving_right) {
  if (moving_right) {
    state.SetPosition(entry.RightEnd());
    state.SetState(2);
    state.SetStartPosition(entry.LeftEnd());
  } else {
    state.SetPosition(entry.LeftEnd());
    state.SetState(1);
    state.SetStartPosition(entry.RightEnd());
  }
  state.SetKind(entry.EndKind());
}

// The stroke's ends on the back row: both marked in a flagged row, otherwise the left one.
void MarkStrokeEnds(StrokeRows& rows, bool flag, int32_t left, int32_t right) {
  if (flag) {
    if (left > 0) rows.back_symbol.Set(left, kFlaggedLeftMark);
    rows.back_symbol.Set(right, kFlaggedRightMark);
  } else if (left > 0) {
    rows.back_symbol.Set(left, kLeftMark);
  }
}

}  // namespace

void DrawCarrierStroke(Library& lib, uint16_t a, CarrierEntryView entry, bool drawing) {
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const uint8_t slot = entry.Slot();
  if (!ValidSlot(slot)) return;
  const uint16_t front_row = static_cast<uint16_t>(a - 1);
  const RowRecordView record(st.Rows.Get(static_cast<uint16_t>(a / 2)));
  const bool flag = RowFlagSet(job, a);
  const int32_t racking_shift = record.Racking() * (job.Settings.RackingBed == kBackBed ? 1 : -1);
  const int32_t margin = job.Settings.LeftMargin;
  const int32_t left = entry.LeftEnd() + margin;
  const int32_t right = std::min<int32_t>(entry.RightEnd() + margin, job.Settings.NeedleCount);

  StrokeRows rows(st, a);
  DrawYarnAcross(rows, slot, flag, racking_shift, left, right);

  CarrierStateView state(CarrierStateRow(lib, a), slot);
  if (margin != 0 && drawing && state.State() != 0) DrawParkedCarrier(job, rows, slot, state);

  const bool moving_right = record.Direction() == kMovingRight;
  MoveCarrierState(state, entry, moving_right);
  if (drawing) {
    BarPath path = moving_right ? BarPath{entry.LeftEnd(), entry.RightEnd() - 1}
                                : BarPath{entry.LeftEnd() + 1, entry.RightEnd()};
    DrawBarCarrier(lib, state.Position(), slot, entry.Rail(), entry.EndKind(), path);
  }

  // The front row's carrier states are the back row's.
  const uint8_t* back_states = CarrierStateRow(lib, a);
  uint8_t* front_states = CarrierStateRow(lib, front_row);
  if (front_states != back_states) {
    std::copy_n(back_states, CarrierStateView::kElementSize, front_states);
  }

  if (margin != 0) MarkStrokeEnds(rows, flag, left, right);
}

namespace {

// Marks the yarn line's entry of `rail` as used by a carrier of end type `end_type`.
void MarkYarnLine(std::string* yarn_line, uint8_t rail, uint8_t end_type) {
  if (yarn_line->empty()) return;
  const size_t at = yarn_line->find(std::to_string(rail));
  if (at == std::string::npos) return;
  const size_t close = yarn_line->find(')', at);
  if (close == std::string::npos) return;
  for (size_t i = at; i <= close; ++i) {
    const uint8_t c = static_cast<uint8_t>((*yarn_line)[i]);
    const uint8_t low = c & 0x7F;
    if (low == 'I' || low == 'N' || low == 'P') {
      const uint8_t mark = end_type != 0 ? 'I' : 'N';
      (*yarn_line)[i] = static_cast<char>((c & 0x80) | mark);
    }
  }
}

void TakeSlot(Library& lib, const CarrierStroke& stroke, uint8_t direction) {
  JobState& job = lib.job;
  CarrierSlot& slot = SlotOf(job, stroke.Slot);
  slot.Position = direction == kMovingRight ? std::max(stroke.FirstEnd, stroke.SecondEnd)
                                   : std::min(stroke.FirstEnd, stroke.SecondEnd);
  slot.Rail = stroke.Rail;
  if (slot.Side != 0) return;
  AddCarrierUsed(lib, stroke.Slot);
  slot.Side = direction == kMovingRight ? 'L' : 'R';
  uint8_t order = 0;
  for (const CarrierSlot& other : job.Sim.CarrierSlots) {
    if (other.Rail == stroke.Rail && other.Side == slot.Side) ++order;
  }
  slot.Order = order;
  MarkYarnLine(&job.Sim.YarnLine, stroke.Rail, stroke.EndKind);
}

// The carrier entry `index` if it exists in this job, else nullptr.
uint8_t* ExistingEntry(Library& lib, uint32_t index) {
  const JobState& job = lib.job;
  if (index < 1 || static_cast<int32_t>(index) > job.Sim.CarrierInfoCount) return nullptr;
  if (index > lib.stores.CarrierInfos.Count) return nullptr;
  return lib.stores.CarrierInfos.Get(static_cast<uint16_t>(index));
}

// Simulated rows whose planes the simulation holds (none after a memory release).
uint16_t DrawableSimRows(const Library& lib) {
  return std::min<uint16_t>(lib.job.Sim.SimRowCount, lib.stores.SymbolPlane.Count);
}

void MoveParkedCarrier(Library& lib, uint16_t u, uint16_t w, uint8_t slot, int16_t q) {
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const int32_t last = std::min<int32_t>(2 * w, DrawableSimRows(lib));
  if (!ValidSlot(slot) || 2 * u > last) return;
  const int16_t old = CarrierStateView(CarrierStateRow(lib, static_cast<uint16_t>(2 * u)), slot)
                          .Position();
  const int32_t margin = job.Settings.LeftMargin;
  for (int32_t r = 2 * u; r <= last; ++r) {
    const uint16_t row = static_cast<uint16_t>(r);
    const int parity = r % 2 == 0 ? 1 : 0;
    const bool flag = RowFlagSet(job, row);
    CarrierStateView e(CarrierStateRow(lib, row), slot);
    if (e.Position() != old) break;
    PlaneRow symbols = PlaneRowOf(st.SymbolPlane, row);
    PlaneRow colours = PlaneRowOf(st.ColourPlane, row);
    const int32_t c = e.Position() + margin + FeedOffsetOf(job, e.Kind());
    if (IsParkedSymbol(symbols.Get(c)) && colours.Get(c) == slot) {
      symbols.Set(c, parity == 1 ? kEmptyBackSymbol : kEmptyFrontSymbol);
      colours.Set(c, kColourNothing);
    }
    e.SetPosition(q);
    const int32_t d = q + margin + FeedOffsetOf(job, e.Kind());
    if (margin != 0) {
      const uint8_t symbol = ParkedSymbol(flag, e.Kind(), parity, e.State());
      if (symbol != 0) symbols.Set(d, symbol);
    }
    colours.Set(d, slot);
  }
}

}  // namespace

uint8_t CarrierKindOf(uint8_t type, uint8_t direction) {
  switch (type) {
    case 1: return 1;
    case 2: return direction == kMovingRight ? 2 : 3;
    default: return 0;
  }
}

uint8_t* CarrierStateRow(Library& lib, uint16_t row) {
  T_SimFf& states = lib.stores.CarrierStates;
  uint16_t& made = lib.job.Sim.CarrierStateRows;
  // After a memory release the store starts again from nothing.
  made = std::min(made, states.Count);
  while (made < row) {
    ++made;
    states.Clear(made);
  }
  return states.Get(row);
}

void AddFf(Library& lib, CarrierStroke* stroke) {
  JobState& job = lib.job;
  if (stroke->Slot == 255) {
    for (uint8_t s = 1; s <= kCarrierSlotCount; ++s) {
      const CarrierSlot& slot = SlotOf(job, s);
      if ((slot.Position == stroke->FirstEnd && slot.Rail == stroke->Rail) ||
          slot.Position == kSlotFree) {
        stroke->Slot = s;
        break;
      }
    }
  }
  // No slot, or entry numbers used up: the stroke has no place to go.
  const bool numbers_left = job.Sim.CarrierInfoCount < 32767 || stroke->EntryIndex != kNoEntry;
  if (!numbers_left && !job.Sim.RowsSkipped) {
    lib.TellLimitOnce(messages::kLimitStrokes, messages::kStrokesFull, job.Sim.RowCount);
  }
  if (!ValidSlot(stroke->Slot) || !numbers_left) {
    if (stroke->EntryIndex == kNoEntry) stroke->EntryIndex = 0;
    return;
  }

  const uint8_t direction = RowRecordView(lib.stores.Rows.Get(job.Sim.RowCount)).Direction();
  if (!job.Sim.RowsSkipped) TakeSlot(lib, *stroke, direction);

  if (stroke->EntryIndex == kNoEntry) {
    if (job.Sim.RowsSkipped) {
      stroke->EntryIndex = 0;
    } else {
      ++job.Sim.CarrierInfoCount;
      stroke->EntryIndex = static_cast<uint16_t>(job.Sim.CarrierInfoCount);
    }
  }
  if (job.Sim.RowsSkipped) return;

  RowRecordView record(lib.stores.Rows.Get(job.Sim.RowCount));
  const uint16_t count = static_cast<uint16_t>(job.Sim.CarrierInfoCount);
  if (record.FirstCarrierEntry() == 0) record.SetFirstCarrierEntry(count);
  record.SetLastCarrierEntry(count);

  const uint16_t index = stroke->EntryIndex;
  CarrierEntryView entry(lib.stores.CarrierInfos.Get(index));
  entry.SetRail(stroke->Rail);
  entry.SetAttribute(stroke->Attribute);
  entry.SetSlot(stroke->Slot);
  entry.SetLeftEnd(std::min(stroke->FirstEnd, stroke->SecondEnd));
  entry.SetRightEnd(std::max(stroke->FirstEnd, stroke->SecondEnd));
  entry.SetEntryFlags(static_cast<uint8_t>((stroke->Flags[0] != 0 ? 1 : 0) |
                                           (stroke->Flags[1] != 0 ? 2 : 0) |
                                           (stroke->Flags[2] != 0 ? 4 : 0)));
  entry.SetStartKind(CarrierKindOf(stroke->StartKind, direction));
  entry.SetEndKind(CarrierKindOf(stroke->EndKind, direction));
  entry.SetAuxLeft(0);
  entry.SetAuxRight(0);
  // A carrier goes on as the kind it ended as in its slot's last stroke.
  if (index > 1 && entry.EndKind() != 0) {
    for (uint16_t i = static_cast<uint16_t>(index - 1); i >= 1; --i) {
      const CarrierEntryView earlier(lib.stores.CarrierInfos.Get(i));
      if (earlier.Slot() == stroke->Slot) {
        entry.SetStartKind(earlier.EndKind());
        break;
      }
    }
  }

  // Before the row's selection there is no simulated row to draw into.
  if (job.Settings.SimulationOn && job.Sim.SimRowCount >= 2 &&
      DrawableSimRows(lib) == job.Sim.SimRowCount && count >= 1 && SimRowsReachableOrTell(lib)) {
    DrawCarrierStroke(lib, job.Sim.SimRowCount,
                      CarrierEntryView(lib.stores.CarrierInfos.Get(count)), true);
  }
}

void FfEndPosChg(Library& lib, const EndPositionChange& change) {
  JobState& job = lib.job;
  if (job.Sim.RowsSkipped) return;
  // Only an entry of this job can change.
  uint8_t* bytes = ExistingEntry(lib, change.EntryIndex);
  if (bytes == nullptr) return;
  CarrierEntryView entry(bytes);
  if (change.Side == kMovingRight) {
    entry.SetRightEnd(change.NewEnd);
  } else {
    entry.SetLeftEnd(change.NewEnd);
  }

  uint16_t n = 0;
  for (uint32_t row = std::min<uint32_t>(job.Sim.RowCount, lib.stores.Rows.Count); row >= 1;
       --row) {
    const RowRecordView record(lib.stores.Rows.Get(static_cast<uint16_t>(row)));
    if (record.FirstCarrierEntry() <= change.EntryIndex &&
        change.EntryIndex <= record.LastCarrierEntry()) {
      n = static_cast<uint16_t>(row);
      break;
    }
  }
  if (n == 0) return;
  job.Sim.ReportedHeight =
      static_cast<uint16_t>(std::min<int32_t>(job.Sim.ReportedHeight, 2 * n - 2));

  if (!job.Settings.SimulationOn || 2 * n > DrawableSimRows(lib)) return;
  MoveParkedCarrier(lib, n, job.Sim.RowCount, entry.Slot(), change.NewEnd);
  DrawCarrierStroke(lib, static_cast<uint16_t>(2 * n), entry, false);
}

void FfEinAus(Library& lib, uint8_t show) {
  if (lib.job.Settings.BarRows > 0) lib.job.Sim.BarZoneShown = show;
}

void SetFfBar(Library& lib, uint16_t row) {
  ResetBarZone(lib);
  const JobState& job = lib.job;
  const uint16_t drawable = DrawableSimRows(lib);
  if (drawable == 0) return;
  // A row past the last shows the zone as of the last row. Reading its own carrier-state row
  // would make state rows ahead of the simulation: copies of the last row as it stands now,
  // which a later stroke or end-position change in the last row would not reach, so the next
  // rows would start from a stale state.
  const uint16_t m = std::min<uint16_t>(row, drawable / 2);
  // Row 0 reads state row 0, which is element 1 like index 0 of every store: the carriers as
  // they stand after the first row, with no path. Element 1 is taken as this job's, never an
  // earlier job's leftover.
  const uint16_t state_row = std::max<uint16_t>(1, static_cast<uint16_t>(2 * m));
  ObjectSet& st = lib.stores;
  const uint8_t direction = m == 0 ? 0 : RowRecordView(st.Rows.Get(m)).Direction();
  for (uint8_t s = 1; s <= kCarrierSlotCount; ++s) {
    const CarrierStateView e(CarrierStateRow(lib, state_row), s);
    if (e.State() == 0) continue;
    BarPath path;
    for (uint16_t n = m; n >= 1; --n) {
      if (RowRecordView(st.Rows.Get(n)).Direction() != direction) break;
      const CarrierStateView then(CarrierStateRow(lib, static_cast<uint16_t>(2 * n)), s);
      if (then.StartPosition() != kNotMoved) {
        path = e.State() == 1 ? BarPath{e.Position() + 1, then.StartPosition()}
                              : BarPath{then.StartPosition(), e.Position() - 1};
        break;
      }
    }
    DrawBarCarrier(lib, e.Position(), s, job.Sim.CarrierSlots[s - 1].Rail, e.Kind(), path);
  }
}

void ResetBarZone(Library& lib) {
  JobState& job = lib.job;
  if (job.Settings.RailCount == 0 || job.Settings.BarRows == 0) return;
  job.Sim.BarDrawings.clear();
  job.Sim.BarZoneFilled = 1;
  ObjectSet& st = lib.stores;
  for (uint32_t i = 1; i <= job.Settings.BarRows; ++i) {
    const uint16_t row = static_cast<uint16_t>(i);
    uint8_t colour = kColourNothing, symbol = kBarRailLine;
    if (i == 1) {
      symbol = kBarTopEdge;
    } else if (i % 2 == 1) {
      colour = kColourEmptyRail;
      symbol = kBarEmptyRail;
    }
    PlaneRowOf(st.BarColourPlane, row).Fill(colour);
    PlaneRowOf(st.BarSymbolPlane, row).Fill(symbol);
    PlaneRowOf(st.BarPathPlane, row).Fill(kBarNoPath);
  }
}

void DrawParkedCarriers(Library& lib, uint16_t row) {
  const uint16_t a = row;
  if (a < 2 || a > DrawableSimRows(lib)) return;
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const int32_t margin = job.Settings.LeftMargin;
  // Drawing changes no carrier state, and elements never move: each row is looked up once.
  uint8_t* const states[2] = {CarrierStateRow(lib, static_cast<uint16_t>(a - 1)),
                              CarrierStateRow(lib, a)};
  for (uint8_t s = 1; s <= kCarrierSlotCount; ++s) {
    for (int parity = 0; parity < 2; ++parity) {
      const uint16_t r = static_cast<uint16_t>(parity == 0 ? a - 1 : a);
      const CarrierStateView e(states[parity], s);
      if (e.State() == 0) continue;
      const bool flag = RowFlagSet(job, r);
      const int32_t c = e.Position() + margin + FeedOffsetOf(job, e.Kind());
      if (margin != 0 && c > 0) {
        PlaneRow symbols = PlaneRowOf(st.SymbolPlane, r);
        const uint8_t here = symbols.Get(c);
        const uint8_t symbol = ParkedSymbol(flag, e.Kind(), parity, e.State());
        if (symbol != 0 && (here == kEmptyFrontSymbol || here == kEmptyBackSymbol) &&
            (parity == 1 || e.StartPosition() == kNotMoved)) {
          PlaneRowOf(st.ColourPlane, r).Set(c, s);
          symbols.Set(c, symbol);
        }
      }
      DrawBarCarrier(lib, e.Position(), s, job.Sim.CarrierSlots[s - 1].Rail, e.Kind(), BarPath{});
    }
  }
}

void CountCarrierEntry(Library& lib, uint16_t index) {
  lib.job.Sim.CarrierInfoCount = static_cast<int16_t>(index);
}

}  // namespace corvalin
