#include "model/model_image.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "job/library.h"
#include "job/messages.h"
#include "job/symbol_alphabet.h"
#include "job/vocabulary.h"
#include "model/model_records.h"
#include "program/start_statements.h"
#include "program/take_down.h"
#include "sim/records.h"
#include "store/coding.h"

namespace corvalin {

namespace {

struct SymbolPair {
  uint8_t front, back, symbol;
};
// Searched in this order; the first match wins.
constexpr SymbolPair kSymbolPairs[] = {
    {kCodeNone, kCodeNone, 13},
    {kCodeKnit, kCodeKnit, 17},
    {kCodeKnit, kCodeKnit2, 26},
    {kCodeKnit, kCodeTuck, 8},
    {kCodeKnit, kCodeTuck2, 2},
    {kCodeKnit, kCodeNone, 21},
    {kCodeKnit2, kCodeKnit, 6},
    {kCodeKnit2, kCodeKnit2, 27},
    {kCodeKnit2, kCodeTuck, 9},
    {kCodeKnit2, kCodeTuck2, 3},
    {kCodeKnit2, kCodeNone, 15},
    {kCodeTuck, kCodeKnit, 22},
    {kCodeTuck, kCodeKnit2, 29},
    {kCodeTuck, kCodeTuck, 11},
    {kCodeTuck, kCodeTuck2, 4},
    {kCodeTuck, kCodeNone, 12},
    {kCodeTuck2, kCodeKnit, 23},
    {kCodeTuck2, kCodeKnit2, 28},
    {kCodeTuck2, kCodeTuck, 16},
    {kCodeTuck2, kCodeTuck2, 5},
    {kCodeTuck2, kCodeNone, 14},
    {kCodeNone, kCodeKnit, 7},
    {kCodeNone, kCodeKnit2, 30},
    {kCodeNone, kCodeTuck, 20},
    {kCodeNone, kCodeTuck2, 41},
    {kCodeTransfer, kCodeNone, 18},
    {kCodeNone, kCodeTransfer, 19},
    {kCodeRelease, kCodeSelect, 34},
    {kCodeRelease2, kCodeSelect, 35},
    {kCodeSelect, kCodeRelease, 43},
    {kCodeSelect, kCodeRelease2, 42},
};

constexpr bool IsKnittingCode(uint8_t c) {
  switch (c) {
    case kCodeKnit: case kCodeKnit2: case kCodeTuck: case kCodeTuck2:
    case kCodeRelease: case kCodeRelease2: case kCodeSelect: case kCodeSelect2:
      return true;
    default:
      return false;
  }
}

constexpr bool IsNoAction(uint8_t c) {
  return c == kCodeNone || c == kCodeReceive || c == kCodeIdle;
}

// The pair table as a square indexed by each code's row (0 for a code that no pair names), so
// that a needle costs a few loads instead of a search of the pairs. By code as the host gives
// it, `sorted` holds the row of the code after sorting (bits 0-3) and how the code counts for
// the row's state and used needles.
constexpr uint8_t kPairRowBits = 0x0F;
constexpr uint8_t kCountsActive = 0x10;  // the needle does something
constexpr uint8_t kCountsKnit = 0x20;    // the row knits, on this bed
constexpr uint8_t kCountsTransfer = 0x40;
constexpr int kPairRows = 10;  // no pair, and the nine codes that pairs name

struct PairTables {
  std::array<uint8_t, 256> row{};     // by code as given
  std::array<uint8_t, 256> sorted{};  // by code as given: the row of its sorted code, counts
  std::array<std::array<int8_t, kPairRows>, kPairRows> symbol{};
};

constexpr PairTables MakePairTables() {
  PairTables t;
  int next = 1;
  for (const SymbolPair& p : kSymbolPairs) {
    for (uint8_t c : {p.front, p.back}) {
      if (t.row[c] != 0) continue;
      if (next >= kPairRows) throw "kPairRows too small";  // fails the constant evaluation
      t.row[c] = static_cast<uint8_t>(next++);
    }
  }
  for (auto& line : t.symbol) line.fill(-1);
  // Filled from the last pair back, so that the first match of the search wins.
  for (size_t k = std::size(kSymbolPairs); k > 0; --k) {
    const SymbolPair& p = kSymbolPairs[k - 1];
    t.symbol[t.row[p.front]][t.row[p.back]] = static_cast<int8_t>(p.symbol);
  }
  for (int c = 0; c < 256; ++c) {
    const uint8_t code = static_cast<uint8_t>(c);
    if (IsNoAction(code)) {
      t.sorted[c] = t.row[kCodeNone];
      continue;
    }
    uint8_t counts = kCountsActive;
    if (IsKnittingCode(code)) counts |= kCountsKnit;
    if (code == kCodeTransfer) counts |= kCountsTransfer;
    t.sorted[c] = static_cast<uint8_t>(t.row[c] | counts);
  }
  return t;
}
constexpr PairTables kPairTables = MakePairTables();

uint8_t* Row(Library& lib, int plane, uint16_t row) { return ModelPlane(lib, plane).Get(row); }

// Picture row `row` of a plane as N + 100 cells. The planes are sized for the job's needles at
// job start; a plane that is not hands out `spare`, so that no write leaves the row.
uint8_t* WholeRow(Library& lib, int plane, uint16_t row, std::vector<uint8_t>* spare) {
  T_ModBild& store = ModelPlane(lib, plane);
  const uint32_t cells = uint32_t{lib.job.Settings.NeedleCount} + 2 * kControlCells;
  if (store.ElementSize >= cells) return store.Get(row);
  spare->assign(cells, kNeedleDefault);
  return spare->data();
}

// The densities in force while a row is entered, and the set chosen last.
struct DensitySearch {
  T_ModFs working{};
  int last = 0;
};

bool Compatible(const T_ModFsRec& a, const T_ModFsRec& b) {
  const bool values = a.Value == b.Value || a.Value == 0 || b.Value == 0;
  const bool names = a.Name == b.Name || a.Name.empty() || b.Name.empty();
  return values && names;
}

bool SetCompatible(const T_ModFs& set, const T_ModFs& working) {
  for (int k = 0; k < 4; ++k) {
    if (!Compatible(set[k], working[k])) return false;
  }
  return true;
}

// The first compatible set, trying the last chosen one first; it takes over the working
// values and names. -1 when none is compatible.
int FindDensitySet(JobState& job, DensitySearch& search) {
  int chosen = -1;
  if (SetCompatible(job.Model.DensitySets[search.last], search.working)) {
    chosen = search.last;
  } else {
    for (int s = 0; s < static_cast<int>(job.Model.DensitySets.size()); ++s) {
      if (SetCompatible(job.Model.DensitySets[s], search.working)) {
        chosen = s;
        break;
      }
    }
  }
  if (chosen < 0) return -1;
  T_ModFs& set = job.Model.DensitySets[chosen];
  for (int k = 0; k < 4; ++k) {
    if (search.working[k].Value != 0) set[k].Value = search.working[k].Value;
    if (!search.working[k].Name.empty()) set[k].Name = search.working[k].Name;
  }
  search.last = chosen;
  return chosen;
}

// The density sets of row `cells` (N + 100 cells). REQUIRES: the codes and the per-needle
// values have NeedleCount entries.
void EnterDensities(Library& lib, const T_ModFs& settings, uint8_t* cells, bool front_knits,
                    bool back_knits, ModelRowInfo& info) {
  JobState& job = lib.job;
  const uint32_t n = job.Settings.NeedleCount;
  DensitySearch search;
  const std::array<T_FsDynamRec, 2>& dynamic = job.Sim.DynamicDensities;

  if (!dynamic[0].Flag && !dynamic[1].Flag) {
    if (front_knits) {
      search.working[0] = settings[0];
      search.working[1] = settings[1];
    }
    if (back_knits) {
      search.working[2] = settings[2];
      search.working[3] = settings[3];
    }
    const int set = std::max(0, FindDensitySet(job, search));
    std::memset(cells + kControlCells, set, n);
    return;
  }

  uint32_t start = 0;
  auto close_segment = [&](int64_t end) {
    const int set = FindDensitySet(job, search);
    if (set < 0) return;
    for (int64_t c = start; c <= end; ++c) cells[kControlCells + c] = static_cast<uint8_t>(set);
    start = static_cast<uint32_t>(end + 1);
  };
  const int16_t* values[2] = {dynamic[0].Flag ? dynamic[0].Values.data() : nullptr,
                              dynamic[1].Flag ? dynamic[1].Values.data() : nullptr};
  auto value_at = [&](int bed, uint32_t k, int setting) -> int16_t {
    return values[bed] != nullptr ? values[bed][k] : settings[2 * bed + setting].Value;
  };
  const std::array<uint8_t, 256> stitch = StitchSettings(job.Settings.StitchCodes);
  const uint8_t* front_codes = job.Sim.FrontCodes.data();
  const uint8_t* back_codes = job.Sim.BackCodes.data();

  for (uint32_t k = 0; k < n; ++k) {
    int concerned[2];
    int16_t value[2];
    int count = 0;
    const uint8_t front = front_codes[k];
    const uint8_t back = back_codes[k];
    if (front != 0) {
      const int setting = stitch[front] == 2 ? 1 : 0;
      concerned[count] = setting;
      value[count++] = value_at(kFrontBed, k, setting);
    }
    const int back_setting = stitch[back];
    if (back_setting != 0) {
      const int setting = back_setting == 2 ? 1 : 0;
      concerned[count] = 2 + setting;
      value[count++] = value_at(kBackBed, k, setting);
    }
    for (int i = 0; i < count; ++i) {
      T_ModFsRec& record = search.working[concerned[i]];
      if (record.Value != 0 && record.Value != value[i]) {
        close_segment(static_cast<int64_t>(k) - 1);
        info.DensityChange = 1;
        cells[47] = 3;
      }
      record.Value = value[i];
    }
  }
  close_segment(static_cast<int64_t>(n) - 1);
}

}  // namespace

std::array<uint8_t, 256> StitchSettings(const std::string& stitch_codes) {
  std::array<uint8_t, 256> settings{};
  for (size_t at = 0; at < stitch_codes.size(); ++at) {
    uint8_t& setting = settings[static_cast<uint8_t>(stitch_codes[at])];
    if (setting == 0) setting = (at + 1) % 2 == 1 ? 2 : 1;
  }
  return settings;
}

int SymbolOfPair(uint8_t front, uint8_t back) {
  return kPairTables.symbol[kPairTables.row[front]][kPairTables.row[back]];
}

void InitPlaneRow(Library& lib, int plane, uint16_t row) {
  T_ModBild& store = ModelPlane(lib, plane);
  uint8_t* cells = store.Get(row);
  const uint32_t width = store.ElementSize;
  std::memset(cells, kControlDefault, std::min(width, kControlCells));
  if (width > 2 * kControlCells) {
    std::memset(cells + kControlCells, kNeedleDefault, width - 2 * kControlCells);
    std::memset(cells + width - kControlCells, kControlDefault, kControlCells);
  }
}

void InsertModelRow(Library& lib, uint16_t row) {
  JobState& job = lib.job;
  // The image cannot grow past 16-bit row numbers.
  if (job.Model.ModelRowCount == kRowLimit) {
    lib.TellLimitOnce(messages::kLimitRows, messages::kRowsFull, job.Sim.RowCount);
    return;
  }
  ++job.Model.ModelRowCount;
  const uint16_t count = job.Model.ModelRowCount;
  if (row < 1) row = 1;
  if (row > count) row = count;
  for (uint32_t b = static_cast<uint32_t>(count) - 1; b >= row && b >= 1; --b) {
    for (int plane : kModelPlaneNumbers) {
      T_ModBild& store = ModelPlane(lib, plane);
      store.Put(static_cast<uint16_t>(b + 1), store.Get(static_cast<uint16_t>(b)));
    }
    lib.stores.ModelRowInfos.Put(static_cast<uint16_t>(b + 1),
                                 lib.stores.ModelRowInfos.Get(static_cast<uint16_t>(b)));
  }
  for (int plane : kModelPlaneNumbers) InitPlaneRow(lib, plane, row);
  const uint32_t n = job.Settings.NeedleCount;
  const uint32_t width = ModelPlane(lib, kModelCarrierPlane).ElementSize;
  if (width >= n + 2 * kControlCells) {
    std::memset(Row(lib, kModelCarrierPlane, row) + kControlCells, kNoCarrier, n);
    std::memset(Row(lib, kModelTrackPlane, row) + kControlCells, kNoTrack, n);
    Row(lib, kModelDensityPlane, row)[kControlCells + n + 49] = 0;
  }
  ModelRowInfo info = LoadModelRowInfo(lib, row);
  info.RowState = StateEmpty;
  StoreModelRowInfo(lib, row, info);
}

void DeleteModelRow(Library& lib, uint16_t row) {
  JobState& job = lib.job;
  if (job.Model.ModelRowCount == 0 || row < 1 || row > job.Model.ModelRowCount) return;
  if (row < job.Model.ModelRowCount) {
    for (uint32_t b = row; b < job.Model.ModelRowCount; ++b) {
      for (int plane : kModelPlaneNumbers) {
        T_ModBild& store = ModelPlane(lib, plane);
        store.Put(static_cast<uint16_t>(b), store.Get(static_cast<uint16_t>(b + 1)));
      }
    }
    lib.stores.ModelRowInfos.Delete(row);
  }
  --job.Model.ModelRowCount;
}

void KnitUnpartneredTransfers(int racking, uint8_t racking_bed, uint8_t* front, uint8_t* back,
                              size_t n) {
  // Only a transfer code changes anything; most rows have none.
  if (n == 0 || (std::memchr(front, kCodeTransfer, n) == nullptr &&
                 std::memchr(back, kCodeTransfer, n) == nullptr)) {
    return;
  }
  // From |racking| to n - 1 - |racking|, i - racking stays inside 0 .. n - 1.
  const int64_t reach = std::abs(racking);
  const int64_t front_shift = racking_bed == kFrontBed ? racking : 0;
  const int64_t back_shift = racking_bed == kBackBed ? racking : 0;
  for (int64_t i = reach; i <= static_cast<int64_t>(n) - 1 - reach; ++i) {
    uint8_t& f = front[i - front_shift];
    uint8_t& b = back[i - back_shift];
    if (f == kCodeTransfer && b != kCodeReceive) f = kCodeKnit;
    if (f != kCodeReceive && b == kCodeTransfer) b = kCodeKnit;
  }
}

NeedleUse EnterSymbols(const uint8_t* front, const uint8_t* back, size_t n, uint8_t* symbols,
                       uint8_t* row_state) {
  constexpr uint8_t kDecides = kCountsKnit | kCountsTransfer;
  uint8_t front_counts = 0, back_counts = 0;  // how any code of each bed counts
  uint8_t decider = 0;  // the last sorted code in the scan that decides the row state
  size_t lowest = kNoNeedleUsed, highest = 0;
  for (size_t j = 0; j < n; ++j) {
    const uint8_t f = kPairTables.sorted[front[j]];
    const uint8_t b = kPairTables.sorted[back[j]];
    if (((f | b) & kCountsActive) != 0) {
      if (lowest == kNoNeedleUsed) lowest = j;
      highest = j;
    }
    front_counts |= f;
    back_counts |= b;
    // The back code is sorted after the front code: it decides when both could.
    const uint8_t decides = (b & kDecides) != 0 ? b : f;
    if ((decides & kDecides) != 0) decider = decides;
    const int8_t symbol = kPairTables.symbol[f & kPairRowBits][b & kPairRowBits];
    if (symbol >= 0) symbols[j] = static_cast<uint8_t>(symbol);
  }
  if (decider != 0) *row_state = (decider & kCountsKnit) != 0 ? StateKnit : StateTransfer;
  NeedleUse use;
  use.front_idle = (front_counts & kCountsKnit) == 0;
  use.back_idle = (back_counts & kCountsKnit) == 0;
  use.lowest = static_cast<uint16_t>(lowest);
  use.highest = static_cast<uint16_t>(highest);
  return use;
}

namespace {

// The speed slot of `speed`: the slot that holds it, or the first free one, which takes it and
// adds a line to the speed list.
void ChooseSpeedSlot(Library& lib, uint16_t speed, ModelRowInfo& info) {
  JobState& job = lib.job;
  for (uint8_t d = 0; d < job.Model.SpeedSlots.size(); ++d) {
    if (job.Model.SpeedSlots[d] == 65535) {
      job.Model.SpeedSlots[d] = speed;
      EnterSpeed(lib, d, speed);
      info.SpeedSlot = d;
      job.Model.SpeedList += " " + job.Settings.ColourWord + "[" + SymbolLetter(d) +
                             "]: " + std::to_string(speed) + "\r\n";
      break;
    }
    if (job.Model.SpeedSlots[d] == speed) {
      info.SpeedSlot = d;
      break;
    }
  }
}

// The take-down slot of `take_down`, likewise; a new slot also gets its program statement.
void ChooseTakeDownSlot(Library& lib, const std::string& take_down, ModelRowInfo& info) {
  JobState& job = lib.job;
  for (uint8_t t = 0; t < job.Model.TakeDownSlots.size(); ++t) {
    if (job.Model.TakeDownSlots[t] == "Empty") {
      job.Model.TakeDownSlots[t] = take_down;
      info.TakeDownSlot = t;
      job.Model.TakeDownList +=
          " " + job.Settings.ColourWord + " [" + SymbolLetter(t) + "]: " + take_down + "\r\n";
      AddTakeDownStatement(lib, t, take_down);
      break;
    }
    if (job.Model.TakeDownSlots[t] == take_down) {
      info.TakeDownSlot = t;
      break;
    }
  }
}

// A repeat section's rows carry a mark that toggles with each section, and on the classic
// machines the repeat count.
void EnterRepeatMarks(Library& lib, const RowRecordView& row, ModelRowInfo& info) {
  JobState& job = lib.job;
  if (row.RepeatStart()) job.Model.RepeatToggle = job.Model.RepeatToggle == 9 ? 8 : 9;
  if (row.RepeatNumber() == 0) return;
  info.RepeatMark = job.Model.RepeatToggle;
  auto classic = [](uint8_t family) { return family >= 1 && family <= 3; };
  if (classic(lib.job.Settings.MachineFamily) && classic(lib.job.Settings.ParamFileFamily)) {
    info.RepeatValue = static_cast<uint8_t>(32 - (row.RepeatNumber() & 0xFF));
  }
}

// The needles used so far and the model width they span.
void WidenUsedRange(Library& lib, const NeedleUse& use) {
  if (use.highest == 0) return;
  JobState& job = lib.job;
  job.Model.UsedMin = std::min(job.Model.UsedMin, use.lowest);
  job.Model.UsedMax = std::max(job.Model.UsedMax, use.highest);
  job.Model.ModelWidth = static_cast<uint16_t>(job.Model.UsedMax - job.Model.UsedMin + 1);
  lib.job.Model.FirstColumn = static_cast<uint16_t>(job.Model.UsedMin + kControlCells);
}

// The clamp and cutter requests of the row intake reach the row once their delays, counted in
// direction changes, have run out; the cutter waits for a pending clamp.
void EnterClampAndCutter(Library& lib, uint16_t r, ModelRowInfo& info) {
  T_ModZusatzInfo& records = lib.stores.ModelRowInfos;
  const bool direction_changed =
      r > 1 && static_cast<uint8_t>(info.Direction) != records.Get(static_cast<uint16_t>(r - 1))[0];
  ClampSettingRecord& clamp = lib.job.Model.ClampSetting;
  CutterSettingRecord& cutter = lib.job.Model.CutterSetting;
  if (clamp.Defined && clamp.Delay > 0 && direction_changed) --clamp.Delay;
  if (clamp.Defined && clamp.Delay == 0) {
    clamp.Defined = 0;
    info.Clamps = clamp.Clamps;
  } else {
    info.Clamps = {' ', ' ', ' ', ' '};
  }
  if (!clamp.Defined && cutter.Delay > 0 && direction_changed) --cutter.Delay;
  if (!clamp.Defined && cutter.Delay == 0 && cutter.Sides != 0) {
    info.Cutter = cutter.Sides;
    cutter.Sides = 0;
    cutter.Delay = 0;
  } else {
    info.Cutter = 0;
  }
}

}  // namespace

void TakeClampAndCutter(Library& lib, const RowHeader& row) {
  ModelImageState& model = lib.job.Model;
  std::array<uint8_t, 4> clamps;
  if (RowClamps(row, &clamps)) {
    model.ClampSetting.Clamps = clamps;
    model.ClampSetting.Delay = row.ClampDelay;
    model.ClampSetting.Defined = 1;
  }
  if (row.CutterSides != 0) {
    model.CutterSetting.Sides = row.CutterSides;
    model.CutterSetting.Extra = row.CutterExtra;
    model.CutterSetting.Delay =
        static_cast<int16_t>(row.CutterDelay + 1 + model.ClampSetting.Delay);
  }
}

void AddModelRow(Library& lib) {
  JobState& job = lib.job;
  if (job.Model.ModelRowCount == kRowLimit) {
    lib.TellLimitOnce(messages::kLimitRows, messages::kRowsFull, job.Sim.RowCount);
    return;
  }
  const uint16_t r = static_cast<uint16_t>(job.Model.ModelRowCount + 1);
  // A record left over from an earlier job (no memory release in between) starts cleared,
  // as after a release.
  if (r <= lib.stores.ModelRowInfos.Count) lib.stores.ModelRowInfos.Clear(r);
  InsertModelRow(lib, r);
  job.Model.ModelRowSources.resize(r);
  job.Model.ModelRowSources[r - 1] = job.Sim.RowCount;

  RowRecordView row(lib.stores.Rows.Get(job.Sim.RowCount));
  const T_ModFs settings = RowDensities(job, row);
  const std::string take_down = RowTakeDown(job, row);
  const uint16_t speed = row.Speed();
  // Every per-needle array has n entries from here on, and every picture row n + 100 cells.
  const uint32_t n = job.Settings.NeedleCount;
  ResizeNeedleArrays(&job, job.Settings.NeedleCount);
  KnitUnpartneredTransfers(row.Racking(), job.Settings.RackingBed, job.Sim.FrontCodes.data(),
                           job.Sim.BackCodes.data(), n);

  ModelRowInfo info = LoadModelRowInfo(lib, r);
  std::vector<uint8_t> spare;
  const NeedleUse use =
      EnterSymbols(job.Sim.FrontCodes.data(), job.Sim.BackCodes.data(), n,
                   WholeRow(lib, kModelSymbolPlane, r, &spare) + kControlCells, &info.RowState);
  row.SetImageMark(0, use.front_idle ? 0 : 1);
  row.SetImageMark(1, use.back_idle ? 0 : 1);

  ChooseSpeedSlot(lib, speed, info);
  EnterDensities(lib, settings, WholeRow(lib, kModelDensityPlane, r, &spare), !use.front_idle,
                 !use.back_idle, info);
  ChooseTakeDownSlot(lib, take_down, info);
  EnterRepeatMarks(lib, row, info);
  WidenUsedRange(lib, use);

  info.Direction = static_cast<char>(row.Direction());
  info.FirstNeedle = use.lowest;
  info.LastNeedle = use.highest;
  info.FirstCarrier = row.FirstCarrierEntry();
  info.LastCarrier = row.LastCarrierEntry();
  info.Comb = row.CombRow();
  EnterClampAndCutter(lib, r, info);
  StoreModelRowInfo(lib, r, info);
}

}  // namespace corvalin
