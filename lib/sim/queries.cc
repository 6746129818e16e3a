#include "sim/queries.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "job/library.h"
#include "job/vocabulary.h"
#include "sim/records.h"

namespace corvalin {
namespace {

// Scale of the row flag by scale position 1 to 12.
constexpr uint8_t kScale[12] = {0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5};

// What the host reads where no row of the simulation exists: a zero-filled row as wide as the
// widest row (NeedleCount 16-bit values). It never moves and never goes away, so an address of
// it stays valid whatever happens to the stores.
alignas(4) const uint8_t kBlankRow[2 * 65536] = {};

// Simulated rows the host may see: none once the stores were emptied.
uint16_t VisibleSimRows(const Library& lib) {
  const ObjectSet& st = lib.stores;
  return std::min({lib.job.Sim.SimRowCount, st.SymbolPlane.Count, st.ColourPlane.Count});
}

// Bar-zone rows in the display: BarRows while the zone is shown and its rows exist.
uint16_t ShownBarRows(const Library& lib) {
  if (!lib.job.Sim.BarZoneShown) return 0;
  const ObjectSet& st = lib.stores;
  return std::min({lib.job.Settings.BarRows, st.BarColourPlane.Count, st.BarPathPlane.Count,
                   st.BarSymbolPlane.Count});
}

uint8_t ShownView(const Library& lib) { return lib.job.Sim.ShownJacquardView != 0 ? 1 : 0; }

T_SimInfo& JacquardPlane(Library& lib, uint8_t view) {
  return view == 0 ? lib.stores.FrontJacquardPlane : lib.stores.BackJacquardPlane;
}

uint16_t VisibleJacquardRows(Library& lib, uint8_t view) {
  return std::min(lib.job.Sim.JacquardViews[view].RowCount, JacquardPlane(lib, view).Count);
}

// Row `row` of a plane as the host may read it: `width` bytes, or the blank row where the
// element does not exist or is narrower.
const uint8_t* RowForHost(const T_SimInfo& plane, uint32_t row, uint32_t width) {
  if (row < 1 || row > plane.Count || plane.ElementSize < width) return kBlankRow;
  const uint8_t* bytes = plane.Existing(static_cast<uint16_t>(row));
  return bytes != nullptr ? bytes : kBlankRow;
}

uint8_t ByteOr(const std::string& text, uint32_t position, uint8_t absent) {
  return position >= 1 && position <= text.size() ? static_cast<uint8_t>(text[position - 1])
                                                  : absent;
}

bool IsKnitWithYarn(uint8_t symbol) {
  return symbol <= 7 || (symbol >= 79 && symbol <= 86) || symbol == 91 || symbol == 92;
}

uint32_t LabelNumber(const std::string& label) {
  return static_cast<uint32_t>(std::strtoul(label.c_str(), nullptr, 10));
}

void GetSimInfoJacquard(Library& lib, const SimInfoRequest& request, SimInfoResult* result) {
  const uint8_t view = ShownView(lib);
  const uint32_t height = VisibleJacquardRows(lib, view);
  const uint32_t bars = ShownBarRows(lib);
  const uint32_t needles = lib.job.Settings.NeedleCount;
  uint32_t r = request.DisplayRow;
  if (bars + height < r) r = 0;
  result->DisplayRow = static_cast<uint16_t>(r);
  const int32_t z = request.BarRow;
  const uint8_t* colours;
  if (bars > 0 && z > 0 && static_cast<uint32_t>(z) <= bars) {
    colours = RowForHost(lib.stores.BarColourPlane, bars - z + 1, needles);
  } else if (r > height) {
    colours = RowForHost(lib.stores.BarColourPlane, r - height, needles);
  } else {
    colours = RowForHost(JacquardPlane(lib, view), std::max<uint32_t>(r, 1), needles);
  }
  result->SymbolRow = colours;
  result->ColourRow = colours;
}

}  // namespace

CarrierLabel LabelOfSlot(const JobState& job, uint8_t slot) {
  CarrierLabel label{0, ' '};
  if (slot == 0 || slot == 255) return label;
  const CarrierSlot& own = job.Sim.CarrierSlots[slot - 1];
  label.Rail = own.Rail;
  int total = 0, left = 0;
  for (const CarrierSlot& other : job.Sim.CarrierSlots) {
    if (other.Rail != own.Rail) continue;
    if (other.Side == 'L' || other.Side == 'R') ++total;
    if (other.Side == 'L') ++left;
  }
  int b = 0;
  if (own.Side == 'L') b = left + 1 - own.Order;
  if (own.Side == 'R') b = own.Order + left;
  label.Letter = static_cast<char>(job.Settings.CarrierLetterOrder ? 96 + b : 97 + total - b);
  return label;
}

SimHeight GetSimHoehe(Library& lib) {
  JobState& job = lib.job;
  uint16_t h = VisibleSimRows(lib);
  if (job.Sim.JacquardShown) {
    h = VisibleJacquardRows(lib, ShownView(lib));
    // The last jacquard row may still grow: report it as changed again. No rows: nothing to
    // report again.
    if (h == job.Sim.ReportedHeight && job.Sim.ReportedHeight > 0) --job.Sim.ReportedHeight;
  }
  SimHeight out;
  // Held at the limit: a wrapped 0 would report no row as changed.
  out.FirstChanged =
      static_cast<uint16_t>(std::min<uint32_t>(job.Sim.ReportedHeight + 1u, kRowLimit));
  out.BarRows = 0;
  job.Sim.ReportedHeight = h;
  const uint16_t bars = ShownBarRows(lib);
  out.Height = h;
  if (bars > 0) {
    out.Height = static_cast<uint16_t>(std::min<uint32_t>(kRowLimit, uint32_t{h} + bars));
    out.BarRows = bars;
  }
  return out;
}

void GetSimInfo(Library& lib, const SimInfoRequest& request, SimInfoResult* result) {
  if (lib.job.Sim.JacquardShown) {
    GetSimInfoJacquard(lib, request, result);
    return;
  }
  const JobState& job = lib.job;
  const ObjectSet& st = lib.stores;
  const uint32_t needles = job.Settings.NeedleCount;
  const uint32_t sim_rows = VisibleSimRows(lib);
  const uint32_t bars = ShownBarRows(lib);
  uint32_t r = request.DisplayRow;
  if (bars + sim_rows < r) r = 0;
  result->DisplayRow = static_cast<uint16_t>(r);

  const int32_t z = request.BarRow;
  uint32_t bar_row = 0;
  if (bars > 0 && z > 0 && static_cast<uint32_t>(z) <= bars) {
    bar_row = bars - z + 1;
  } else if (r > sim_rows) {
    bar_row = r - sim_rows;
  }
  if (bar_row > 0) {
    result->SymbolRow = RowForHost(st.BarSymbolPlane, bar_row, needles);
    result->ColourRow = RowForHost(st.BarColourPlane, bar_row, needles);
    result->LoopRow = RowForHost(st.BarPathPlane, bar_row, needles);
    result->Attribute = kAttributePlain;
    result->Flag = 0;
    if (!request.NoDensityRow) {
      result->DensityRow = RowForHost(st.DensityPlane, sim_rows >= 1 ? 1 : 0, 2 * needles);
    }
    return;
  }

  // Row 0 stands for row 1; without simulated rows the host sees a blank row.
  const uint32_t row = std::max<uint32_t>(r, 1);
  const bool exists = row <= sim_rows;
  result->SymbolRow = RowForHost(st.SymbolPlane, exists ? row : 0, needles);
  result->ColourRow = RowForHost(st.ColourPlane, exists ? row : 0, needles);
  if (!request.NoLoopRow) result->LoopRow = RowForHost(st.LoopPlane, exists ? row : 0, needles);
  // A row without its attribute or flag byte shows as plain and unflagged.
  result->Attribute =
      exists ? ByteOr(job.Sim.RowAttributes, row, kAttributePlain) : kAttributePlain;
  const uint8_t flag = exists ? ByteOr(job.Sim.RowFlags, row, 0) : 0;
  // Scale positions outside the table scale every flag to 0.
  const uint8_t scale =
      request.Scale >= 1 && request.Scale <= 12 ? kScale[request.Scale - 1] : 0;
  result->Flag = static_cast<uint8_t>(flag * scale);
  if (!request.NoDensityRow) {
    result->DensityRow = RowForHost(st.DensityPlane, exists ? row : 0, 2 * needles);
  }
}

void GetSimFfInfo(Library& lib, uint8_t slot, CarrierLabel* label) {
  *label = LabelOfSlot(lib.job, slot);
}

void GetSimExtras(Library& lib, const SimExtrasRequest& request, SimExtrasResult* result) {
  const JobState& job = lib.job;
  if (request.ClearOnly) {
    result->Connector = 0;
    result->FrontRacking = 0;
    result->BackRacking = 0;
    result->ShortText[0] = 0;
    return;
  }
  // A display row without a knitting row (none yet, a bar row, or after a memory release)
  // reads as a row without racking and direction.
  const uint32_t n = (static_cast<uint32_t>(request.DisplayRow) + 1) / 2;
  uint8_t direction = 0;
  int8_t g = 0;
  if (n >= 1 && n <= job.Sim.RowCount && n <= lib.stores.Rows.Count) {
    RowRecordView record(lib.stores.Rows.Existing(static_cast<uint16_t>(n)));
    direction = record.Direction();
    g = record.Racking();
    const uint16_t change = record.RackingChangeNeedle();
    if (change != kNoRackingChange) {
      const uint32_t l = change & 0x7FFF;
      if ((direction == kMovingLeft && l > request.Column) ||
          (direction == kMovingRight && l < request.Column)) {
        g = record.RackingAfter();
      }
    }
  }
  result->FrontRacking = job.Settings.RackingBed == kFrontBed ? g : 0;
  result->BackRacking = job.Settings.RackingBed == kBackBed ? g : 0;
  switch (request.Symbol) {
    case 71: case 72: case 103: case 104: case 105: case 106: result->Connector = 'I'; break;
    case 62: case 63: case 73: result->Connector = '/'; break;
    case 64: case 65: case 74: result->Connector = '\\'; break;
    default: result->Connector = 0; break;
  }
  if (direction == kMovingLeft || direction == kMovingRight) {
    result->ShortText = {2, direction, direction};
  } else {
    result->ShortText[0] = 0;
  }
}

void ShowJacquard(Library& lib, uint8_t show, uint8_t view) {
  lib.job.Sim.JacquardShown = show;
  lib.job.Sim.ShownJacquardView = view != 0 ? 1 : 0;
  lib.job.Sim.ReportedHeight = 0;
  UpdateJacquard(lib);
}

void MschnBild(Library&, int32_t, int32_t) {}

void UpdateJacquard(Library& lib) {
  JobState& job = lib.job;
  if (!job.Sim.JacquardShown) return;
  const uint8_t view_number = ShownView(lib);
  JacquardView& view = job.Sim.JacquardViews[view_number];
  T_SimInfo& plane = JacquardPlane(lib, view_number);
  ObjectSet& st = lib.stores;
  const int32_t sim_rows = VisibleSimRows(lib);
  const uint16_t width = job.Settings.NeedleCount;
  if (view.Labels.empty()) view.Labels.emplace_back();
  // Up to the last simulated row, so that both beds show the latest knitting row.
  while (view.LastSimRow + 2 <= sim_rows) {
    view.LastSimRow += 2;
    const uint16_t r = static_cast<uint16_t>(view.LastSimRow);
    const uint16_t k = view.RowCount;
    PlaneRow current = PlaneRowOf(plane, std::max<uint16_t>(k, 1));
    std::vector<uint8_t> candidate(width, 0);
    for (int32_t c = 0; c < width; ++c) candidate[c] = current.Get(c);
    std::vector<uint8_t> fresh(width, kColourNothing);
    bool conflict = false;
    const PlaneRow symbols = PlaneRowOf(st.SymbolPlane, r);
    const PlaneRow colours = PlaneRowOf(st.ColourPlane, r);
    for (int32_t c = 0; c < width; ++c) {
      const uint8_t y = colours.Get(c, kColourNothing);
      if (!IsKnitWithYarn(symbols.Get(c, kEmptyFrontSymbol)) || y >= 200) continue;
      fresh[c] = y;
      if (conflict) continue;
      if (candidate[c] == kColourNothing) {
        candidate[c] = y;
      } else {
        conflict = true;
      }
    }
    if (!conflict) {
      for (int32_t c = 0; c < width; ++c) current.Set(c, candidate[c]);
      continue;
    }
    if (k == 65535) break;  // no further row number
    const uint32_t m = (static_cast<uint32_t>(r) + 1) / 2;
    if (k > 0 && k < view.Labels.size() && m != LabelNumber(view.Labels[k]) + 1) {
      view.Labels[k] += "-" + std::to_string(m - 1);
    }
    view.RowCount = static_cast<uint16_t>(k + 1);
    view.Labels.push_back(std::to_string(m));
    PlaneRow opened = PlaneRowOf(plane, view.RowCount);
    for (int32_t c = 0; c < width; ++c) opened.Set(c, fresh[c]);
  }
}

}  // namespace corvalin
