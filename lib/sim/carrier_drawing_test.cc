// The carrier strokes and the carrier-bar zone against their simple forms: a search of the yarn
// tables and a check at every cell for the stroke, both whole bar rows searched for the slot's
// old drawing on every redraw. Many strokes and redraws: random ends past either edge, kinds,
// rails the zone lacks, margins, rackings, flagged rows, leftovers in the zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/carriers.h"
#include "sim/records.h"
#include "unit/sim_fixture.h"

namespace corvalin {
namespace {

// The drawing as it stood before it was made fast.
namespace simple {

// Each front symbol has four replacements, picked by 2 * row flag + back empty; on a flagged row
// with a non-empty back, for example, table[2] is used.
struct FrontYarnEntry {
  uint8_t symbol;
  uint8_t table[4];
};
constexpr FrontYarnEntry kFrontYarn[] = {
    {18, {1, 0, 91, 0}}, {75, {5, 4, 92, 4}}, {20, {9, 8, 93, 8}}, {77, {13, 12, 98, 12}}};
// Each back symbol has eight replacements, picked by 4 * flag + 2 * front empty + previous front
// empty; takes_loop says whether the slot is also written into the back loop row.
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
// Indexed [0][kind][state - 1]; DrawCarrierStroke reads only the first half, with states 1 and 2.
constexpr uint8_t kParked[2][4][4] = {
    {{60, 58, 61, 59}, {105, 103, 106, 104}, {64, 62, 65, 63}, {64, 62, 65, 63}},
    {{60, 58, 70, 69}, {105, 103, 72, 71}, {64, 62, 74, 73}, {64, 62, 74, 73}},
};
// The symbol written at the feed column, one for each kind from 0 to 3.
constexpr uint8_t kFeedMark[4] = {'3', '3', '3', '4'};

// A bar row exists only when the job has rails and the row lies in 1..BarRows.
bool BarRowExists(const Library& lib, int32_t row) {
  return lib.job.Settings.RailCount > 0 && row >= 1 && row <= lib.job.Settings.BarRows;
}

// The body goes on row 2 * rail + 1, and the rail symbols and path on row 2 * rail, so rail 1 uses
// rows 3 and 2. If either row is missing, nothing is drawn.
void DrawBarCarrier(Library& lib, int32_t position, uint8_t slot, uint8_t rail, uint8_t kind,
                    BarPath path) {
  const JobState& job = lib.job;
  const int32_t body_row = 2 * rail + 1, rail_row = 2 * rail;
  if (rail < 1 || !BarRowExists(lib, body_row) || !BarRowExists(lib, rail_row)) return;
  ObjectSet& st = lib.stores;
  PlaneRow body_colour = PlaneRowOf(st.BarColourPlane, static_cast<uint16_t>(body_row));
  PlaneRow body_symbol = PlaneRowOf(st.BarSymbolPlane, static_cast<uint16_t>(body_row));
  PlaneRow rail_colour = PlaneRowOf(st.BarColourPlane, static_cast<uint16_t>(rail_row));
  PlaneRow rail_symbol = PlaneRowOf(st.BarSymbolPlane, static_cast<uint16_t>(rail_row));
  PlaneRow rail_path = PlaneRowOf(st.BarPathPlane, static_cast<uint16_t>(rail_row));
  const int32_t needles = job.Settings.NeedleCount;
  const int32_t margin = job.Settings.LeftMargin;
  // Kinds above 3 take the widths and feed offset of kind 0.
  const uint8_t k = kind <= 3 ? kind : 0;
  // The slot's old drawing is found by searching both whole rows: body cells become 209/'9', and
  // rail cells holding '3', '4' or '5' become 208/'B'.
  for (int32_t c = 0; c < body_colour.width() && c < body_symbol.width(); ++c) {
    if (body_colour.Get(c) == slot && body_symbol.Get(c) == '8') {
      body_colour.Set(c, 209);
      body_symbol.Set(c, '9');
    }
  }
  for (int32_t c = 0; c < rail_colour.width() && c < rail_symbol.width(); ++c) {
    const uint8_t symbol = rail_symbol.Get(c);
    if (rail_colour.Get(c) == slot && (symbol == '3' || symbol == '4' || symbol == '5')) {
      rail_colour.Set(c, 208);
      rail_symbol.Set(c, 'B');
    }
  }
  // Only the right edge cuts the position. With 64 needles, position 70 and margin 4, p is 64, and
  // the body runs from 68 - HalfWidthLeft to min(64, 68 + HalfWidthRight), which is 64.
  const int32_t p = std::min(position, needles);
  const int32_t first = std::max(0, p - job.Settings.HalfWidthLeft[k] + margin);
  const int32_t last = std::min(needles, p + job.Settings.HalfWidthRight[k] + margin);
  for (int32_t c = first; c <= last; ++c) {
    body_symbol.Set(c, '8');
    body_colour.Set(c, slot);
  }
  const int32_t feed = job.Settings.FeedOffsets[k];
  // Only kinds 2 and 3 fill the stretch between position and feed point; both ends are clamped to
  // 0..needles before the margin is added.
  if (k == 2 || k == 3) {
    const int32_t u = std::clamp(std::min(p, p + feed), 0, needles);
    const int32_t v = std::clamp(std::max(p, p + feed), 0, needles);
    for (int32_t c = u + margin; c <= v + margin; ++c) {
      rail_symbol.Set(c, '5');
      rail_colour.Set(c, slot);
    }
  }
  const int32_t mark = p + feed + margin;
  // A mark left of column 0 is skipped, while one past the right edge is still passed to Set.
  if (mark >= 0) {
    rail_symbol.Set(mark, kFeedMark[k]);
    rail_colour.Set(mark, slot);
  }
  // A path whose end lies left of its start writes nothing.
  for (int32_t c = std::max(0, path.from + margin); c <= std::min(needles, path.to + margin); ++c) {
    rail_path.Set(c, 254);
  }
}

// Lays the stroke of `entry` into sim rows a - 1 (front) and a (back), with loops in rows a + 1
// and a + 2. It then moves the slot's state and, when `drawing` is set, redraws the slot's bar
// carrier.
void DrawCarrierStroke(Library& lib, uint16_t a, CarrierEntryView entry, bool drawing) {
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const uint8_t slot = entry.Slot();
  // Slots 0 and 255 draw nothing.
  if (slot < 1 || slot > 254) return;
  // The record of sim row a is row a / 2 of the row store, so a = 6 reads record 3.
  const RowRecordView record(st.Rows.Get(static_cast<uint16_t>(a / 2)));
  const bool flag = a <= job.Sim.RowFlags.size() && job.Sim.RowFlags[a - 1] != 0;
  // The back loop lands at column c - shift; with racking 2 on the back bed, a knit at column 10
  // loops at column 8.
  const int32_t shift = record.Racking() * (job.Settings.RackingBed == kBackBed ? 1 : -1);
  const int32_t margin = job.Settings.LeftMargin;
  const int32_t left = entry.LeftEnd() + margin;
  // Only the right end is clipped to the needle count; on the left, the loop never goes below
  // column 1.
  const int32_t right = std::min<int32_t>(entry.RightEnd() + margin, job.Settings.NeedleCount);
  PlaneRow front_symbol = PlaneRowOf(st.SymbolPlane, static_cast<uint16_t>(a - 1));
  PlaneRow back_symbol = PlaneRowOf(st.SymbolPlane, a);
  PlaneRow front_colour = PlaneRowOf(st.ColourPlane, static_cast<uint16_t>(a - 1));
  PlaneRow back_colour = PlaneRowOf(st.ColourPlane, a);
  PlaneRow front_loop = PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 1));
  PlaneRow back_loop = PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 2));

  // The loop walks right to left, so previous_front_empty holds the state of the cell to the
  // right; it starts at 1, as if an empty cell lay past the right end.
  int previous_front_empty = 1;
  for (int32_t c = right; c >= std::max<int32_t>(1, left); --c) {
    if (!front_symbol.Inside(c)) continue;
    front_colour.Set(c, slot);
    back_colour.Set(c, slot);
    const uint8_t back = back_symbol.Get(c);
    const uint8_t front = front_symbol.Get(c);
    // Back 46 and front 45 count as empty in the table indexes.
    const int back_empty = back == 46 ? 1 : 0;
    const int front_empty = front == 45 ? 1 : 0;
    for (const BackYarnEntry& e : kBackYarn) {
      if (e.symbol != back) continue;
      // For example, a flagged row with an empty front and a non-empty right neighbour gives index
      // 4 + 2 + 0 = 6.
      back_symbol.Set(c, e.table[4 * flag + 2 * front_empty + previous_front_empty]);
      if (e.takes_loop) back_loop.Set(c - shift, slot);
      break;
    }
    for (const FrontYarnEntry& e : kFrontYarn) {
      if (e.symbol != front) continue;
      front_symbol.Set(c, e.table[2 * flag + back_empty]);
      front_loop.Set(c, slot);
      break;
    }
    previous_front_empty = front_empty;
  }

  CarrierStateView state(CarrierStateRow(lib, a), slot);
  // With a margin and a drawn stroke, a slot that already has a state leaves a parked symbol at
  // its old feed column, but only on a cell that holds 45.
  if (margin != 0 && drawing && state.State() != 0) {
    const uint8_t kind = state.Kind();
    const int32_t feed = kind <= 3 ? job.Settings.FeedOffsets[kind] : 0;
    const int32_t column = state.Position() + margin + feed;
    const uint8_t s = state.State();
    const uint8_t symbol = kind > 3 || s < 1 || s > 2 ? 0 : kParked[0][kind][s - 1];
    if (symbol != 0 && front_symbol.Inside(column) && front_symbol.Get(column) == 45) {
      front_colour.Set(column, slot);
      front_symbol.Set(column, symbol);
    }
  }
  // Direction '>' leaves the slot at the right end with state 2 and its start at the left; any
  // other direction does the reverse with state 1.
  const bool moving_right = record.Direction() == '>';
  state.SetPosition(moving_right ? entry.RightEnd() : entry.LeftEnd());
  state.SetState(moving_right ? 2 : 1);
  state.SetStartPosition(moving_right ? entry.LeftEnd() : entry.RightEnd());
  state.SetKind(entry.EndKind());
  if (drawing) {
    // The path stops one short of the end where the carrier stops, so a right stroke from 2 to 9
    // gets the path 2..8.
    const BarPath path = moving_right ? BarPath{entry.LeftEnd(), entry.RightEnd() - 1}
                                      : BarPath{entry.LeftEnd() + 1, entry.RightEnd()};
    simple::DrawBarCarrier(lib, state.Position(), slot, entry.Rail(), entry.EndKind(), path);
  }
  const uint8_t* back_states = CarrierStateRow(lib, a);
  uint8_t* front_states = CarrierStateRow(lib, static_cast<uint16_t>(a - 1));
  // The front row's states copy the back row's, unless both rows share one state row.
  if (front_states != back_states) {
    std::copy_n(back_states, CarrierStateView::kElementSize, front_states);
  }
  // End marks on the back row: a flagged row gets 48 on the left (when left is past column 0) and
  // 49 on the right; an unflagged row gets only 115 on the left.
  if (margin != 0) {
    if (flag) {
      if (left > 0) back_symbol.Set(left, 48);
      back_symbol.Set(right, 49);
    } else if (left > 0) {
      back_symbol.Set(left, 115);
    }
  }
}

}  // namespace simple

// Copies a whole element of the plane, so comparisons see every byte of the row, padding past the
// needles included.
std::vector<uint8_t> RowBytes(T_SimInfo& plane, uint16_t row) {
  const uint8_t* bytes = plane.Get(row);
  return std::vector<uint8_t>(bytes, bytes + plane.ElementSize);
}

// The bar zone's three planes, every row.
std::vector<std::vector<uint8_t>> Zone(Library& lib) {
  std::vector<std::vector<uint8_t>> rows;
  for (uint16_t r = 1; r <= lib.job.Settings.BarRows; ++r) {
    rows.push_back(RowBytes(lib.stores.BarColourPlane, r));
    rows.push_back(RowBytes(lib.stores.BarSymbolPlane, r));
    rows.push_back(RowBytes(lib.stores.BarPathPlane, r));
  }
  return rows;
}

// Writes the rows back in the order Zone took them: colour, symbol and path for each bar row.
void PutZone(Library& lib, const std::vector<std::vector<uint8_t>>& rows) {
  size_t k = 0;
  for (uint16_t r = 1; r <= lib.job.Settings.BarRows; ++r) {
    for (T_SimInfo* plane : {&lib.stores.BarColourPlane, &lib.stores.BarSymbolPlane,
                             &lib.stores.BarPathPlane}) {
      std::copy(rows[k].begin(), rows[k].end(), plane->Get(r));
      ++k;
    }
  }
}

class CarrierDrawingTest : public SimTest {
 protected:
  // WidthKind0 3 and WidthKinds123 5 make kind 0 narrower than kinds 1 to 3, so a wrong kind
  // lookup shows up in the zone.
  static void StartZone(Library& l, uint16_t needles, uint16_t margin, uint16_t rails) {
    InitSettings s;
    s.NeedleCount = needles;
    s.SimulationOn = 1;
    s.CombPattern = "01";
    s.LeftMargin = margin;
    s.RailCount = rails;
    s.WidthKind0 = 3;
    s.WidthKinds123 = 5;
    s.FeedOffset = 3;
    s.RackingBed = 1;
    DllInit(l, s, HostCallbacks{});
  }
  // A random redraw: slots that share rails, positions past both edges, kinds beyond 3,
  // rails beyond the zone, paths of any length.
  static void RandomRedraw(Library& lib, std::mt19937& rng, bool simple_form) {
    const int32_t n = lib.job.Settings.NeedleCount;
    static const uint8_t kSlots[] = {1, 2, 3, 4, 208, 209, 254};
    const uint8_t slot = kSlots[rng() % std::size(kSlots)];
    // Rails run to one past RailCount, so some redraws hit rows the zone lacks.
    const uint8_t rail = static_cast<uint8_t>(1 + rng() % (lib.job.Settings.RailCount + 1));
    const uint8_t kind = static_cast<uint8_t>(rng() % 6);
    // Positions run from -10 to n + 9, past both edges.
    const int32_t position = static_cast<int32_t>(rng() % (n + 20)) - 10;
    BarPath path;
    // Half of the redraws keep a default-constructed path.
    if (rng() % 2 == 0) {
      path.from = static_cast<int32_t>(rng() % (n + 10)) - 5;
      path.to = path.from + static_cast<int32_t>(rng() % (n + 5)) - 2;
    }
    if (simple_form) {
      simple::DrawBarCarrier(lib, position, slot, rail, kind, path);
    } else {
      DrawBarCarrier(lib, position, slot, rail, kind, path);
    }
  }
};

TEST_F(CarrierDrawingTest, BarCarrierEqualsTheSearchOfBothRows) {
  std::mt19937 rng(29);
  for (uint16_t needles : {uint16_t{1}, uint16_t{5}, uint16_t{64}, uint16_t{990}}) {
    for (uint16_t margin : {uint16_t{0}, uint16_t{4}}) {
      SCOPED_TRACE(testing::Message() << needles << " needles, margin " << margin);
      // The same job in a second library, drawn by the simple form.
      Library simple_lib;
      StartZone(lib, needles, margin, 3);
      StartZone(simple_lib, needles, margin, 3);
      // Leftovers in the zone before it is first filled: the first redraw of each slot must
      // find them as the search does.
      for (auto* l : {&lib, &simple_lib}) {
        // Both libraries get the same leftover bytes, seeded by the needle count.
        std::mt19937 same(needles);
        for (uint16_t r = 1; r <= l->job.Settings.BarRows; ++r) {
          for (T_SimInfo* plane : {&l->stores.BarColourPlane, &l->stores.BarSymbolPlane}) {
            uint8_t* bytes = plane->Get(r);
            for (uint32_t c = 0; c < plane->ElementSize; ++c) {
              bytes[c] = static_cast<uint8_t>(plane == &l->stores.BarColourPlane
                                                  ? 1 + same() % 3
                                                  : "8345B9"[same() % 6]);
            }
          }
        }
      }
      for (int step = 0; step < 400; ++step) {
        // Resets at steps 50, 147, 244 and 341 check redraws on a freshly reset zone.
        if (step % 97 == 50) {
          ResetBarZone(lib);
          ResetBarZone(simple_lib);
        }
        // Each step seeds a fresh engine and copies it, so both forms draw from identical random
        // values.
        std::mt19937 same(rng());
        std::mt19937 copy = same;
        RandomRedraw(lib, same, false);
        RandomRedraw(simple_lib, copy, true);
        ASSERT_TRUE(Zone(lib) == Zone(simple_lib)) << "step " << step;
      }
    }
  }
}

TEST_F(CarrierDrawingTest, StrokeEqualsTheSimpleForm) {
  std::mt19937 rng(31);
  for (uint16_t needles : {uint16_t{1}, uint16_t{2}, uint16_t{7}, uint16_t{64}, uint16_t{990}}) {
    for (uint16_t margin : {uint16_t{0}, uint16_t{3}}) {
      SCOPED_TRACE(testing::Message() << needles << " needles, margin " << margin);
      StartZone(lib, needles, margin, 2);
      for (int k = 0; k < (needles > 100 ? 30 : 80); ++k) {
        // Random direction, a racking from -3 to 3, and a flag on about a third of the rows.
        RowHeader header = Row(rng() % 2 == 0 ? '>' : '<');
        header.Racking = static_cast<int8_t>(static_cast<int>(rng() % 7) - 3);
        header.RowFlag = static_cast<uint8_t>(rng() % 3 == 0 ? 1 : 0);
        // Knits and tucks of both settings among empty and other needles.
        static const uint8_t kCodes[] = {0, 0, 'M', 'm', 'F', 'f', 'G', 'S', '-'};
        Selection sel;
        for (int c = 0; c < needles; ++c) {
          sel.Front.push_back(kCodes[rng() % std::size(kCodes)]);
          sel.Back.push_back(kCodes[rng() % std::size(kCodes)]);
        }
        sel.RackingChangeNeedle = kNoRackingChange;
        AddNeueZeile(lib, header);
        AddSelektion(lib, sel);
        // The row count after the intake is used as the back row a.
        const uint16_t a = lib.job.Sim.SimRowCount;
        if (k % 4 == 0) {
          // Rows flagged by the row itself or not at all, to draw both kinds of ends.
          lib.job.Sim.RowFlags.resize(std::max<size_t>(lib.job.Sim.RowFlags.size(), a), '\0');
          lib.job.Sim.RowFlags[a - 1] = static_cast<char>(rng() % 2);
        }
        for (int stroke = 0; stroke < 3; ++stroke) {
          uint8_t bytes[CarrierEntryView::kSize] = {};
          CarrierEntryView entry(bytes);
          entry.SetRail(static_cast<uint8_t>(1 + rng() % 3));
          // The third stroke of every ninth row uses slot 0, which draws nothing.
          entry.SetSlot(static_cast<uint8_t>(stroke == 2 && k % 9 == 0 ? 0 : 1 + rng() % 4));
          // Left ends start as low as -8, and strokes run up to needles + 7 long, so ends fall
          // past both edges.
          const int32_t from = static_cast<int32_t>(rng() % (needles + 12)) - 8;
          const int32_t to = from + static_cast<int32_t>(rng() % (needles + 8));
          entry.SetLeftEnd(static_cast<int16_t>(from));
          entry.SetRightEnd(static_cast<int16_t>(to));
          // End kinds 0 to 4, so kind 4 takes the fallback paths for kinds above 3.
          entry.SetEndKind(static_cast<uint8_t>(rng() % 5));
          const bool drawing = rng() % 4 != 0;

          CarrierStateRow(lib, a);  // both runs find the state rows made
          std::vector<std::vector<uint8_t>> before;
          auto take = [&] {
            std::vector<std::vector<uint8_t>> rows = Zone(lib);
            // Row a + 3 as well: a write past the end of row a + 2 lands in it.
            for (uint16_t r = static_cast<uint16_t>(a - 1); r <= a + 3; ++r) {
              for (T_SimInfo* plane : {&lib.stores.SymbolPlane, &lib.stores.ColourPlane,
                                       &lib.stores.LoopPlane}) {
                rows.push_back(RowBytes(*plane, r));
              }
            }
            for (uint16_t r = static_cast<uint16_t>(a - 1); r <= a; ++r) {
              const uint8_t* states = lib.stores.CarrierStates.Get(r);
              rows.emplace_back(states, states + CarrierStateView::kElementSize);
            }
            return rows;
          };
          auto put = [&](const std::vector<std::vector<uint8_t>>& rows) {
            PutZone(lib, rows);
            size_t at = 3u * lib.job.Settings.BarRows;
            for (uint16_t r = static_cast<uint16_t>(a - 1); r <= a + 3; ++r) {
              for (T_SimInfo* plane : {&lib.stores.SymbolPlane, &lib.stores.ColourPlane,
                                       &lib.stores.LoopPlane}) {
                std::copy(rows[at].begin(), rows[at].end(), plane->Get(r));
                ++at;
              }
            }
            for (uint16_t r = static_cast<uint16_t>(a - 1); r <= a; ++r) {
              std::copy(rows[at].begin(), rows[at].end(), lib.stores.CarrierStates.Get(r));
              ++at;
            }
          };
          // Snapshot the planes, run the simple form, restore the snapshot, then run the real
          // form, so both start from identical bytes and must end equal.
          before = take();
          simple::DrawCarrierStroke(lib, a, entry, drawing);
          const std::vector<std::vector<uint8_t>> expected = take();
          put(before);
          DrawCarrierStroke(lib, a, entry, drawing);
          ASSERT_TRUE(take() == expected) << "row " << k + 1 << " stroke " << stroke;
        }
        // The parked drawing is not compared here; it only changes the planes that the next row
        // starts from.
        DrawParkedCarriers(lib, a);
      }
    }
  }
}

}  // namespace
}  // namespace corvalin
