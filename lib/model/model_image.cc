#include "model/model_image.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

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

bool IsKnittingCode(uint8_t c) {
  switch (c) {
    case kCodeKnit: case kCodeKnit2: case kCodeTuck: case kCodeTuck2:
    case kCodeRelease: case kCodeRelease2: case kCodeSelect: case kCodeSelect2:
      return true;
    default:
      return false;
  }
}

bool IsNoAction(uint8_t c) { return c == kCodeNone || c == kCodeReceive || c == kCodeIdle; }

uint8_t* Row(Library& lib, int plane, uint16_t row) { return ModelPlane(lib, plane).Get(row); }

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

// 2 for a code whose character first stands at an odd position (1-based) of StitchCodes,
// 1 for an even position, 0 when it does not occur.
int StitchSetting(const std::string& stitch_codes, uint8_t code) {
  const size_t at = stitch_codes.find(static_cast<char>(code));
  if (at == std::string::npos) return 0;
  return (at + 1) % 2 == 1 ? 2 : 1;
}

void EnterDensities(Library& lib, const T_ModFs& settings, uint16_t r, bool front_knits,
                    bool back_knits, ModelRowInfo& info) {
  JobState& job = lib.job;
  const uint32_t n = job.Settings.NeedleCount;
  uint8_t* cells = Row(lib, kModelDensityPlane, r);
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
  auto value_at = [&](int bed, uint32_t k, int setting) -> int16_t {
    if (dynamic[bed].Flag && k < dynamic[bed].Values.size()) return dynamic[bed].Values[k];
    return settings[2 * bed + setting].Value;
  };

  for (uint32_t k = 0; k < n; ++k) {
    int concerned[2];
    int16_t value[2];
    int count = 0;
    const uint8_t front = k < job.Sim.FrontCodes.size() ? job.Sim.FrontCodes[k] : 0;
    const uint8_t back = k < job.Sim.BackCodes.size() ? job.Sim.BackCodes[k] : 0;
    if (front != 0) {
      const int setting = StitchSetting(job.Settings.StitchCodes, front) == 2 ? 1 : 0;
      concerned[count] = setting;
      value[count++] = value_at(kFrontBed, k, setting);
    }
    const int back_setting = StitchSetting(job.Settings.StitchCodes, back);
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

int SymbolOfPair(uint8_t front, uint8_t back) {
  for (const SymbolPair& p : kSymbolPairs) {
    if (p.front == front && p.back == back) return p.symbol;
  }
  return -1;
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

namespace {

// Transfers whose opposite needle does not receive become knits, in the codes themselves.
void KnitUnpartneredTransfers(const JobState& job, int racking, std::vector<uint8_t>& front,
                              std::vector<uint8_t>& back) {
  const int64_t n = job.Settings.NeedleCount;
  for (int64_t i = std::abs(racking); i <= n - 1 - std::abs(racking); ++i) {
    const int64_t fi = job.Settings.RackingBed == kFrontBed ? i - racking : i;
    const int64_t bi = job.Settings.RackingBed == kBackBed ? i - racking : i;
    if (fi < 0 || fi >= n || bi < 0 || bi >= n) continue;
    if (front[fi] == kCodeTransfer && back[bi] != kCodeReceive) front[fi] = kCodeKnit;
    if (front[fi] != kCodeReceive && back[bi] == kCodeTransfer) back[bi] = kCodeKnit;
  }
}

// Which beds knit in a row and the lowest and highest needle that does anything.
struct NeedleUse {
  bool front_idle = true;
  bool back_idle = true;
  uint16_t lowest = kNoNeedleUsed;
  uint16_t highest = 0;
};

// The symbol of every needle's code pair into picture row `r`, and the row's state: the last
// knitting or transfer code in the scan decides.
NeedleUse EnterSymbols(Library& lib, uint16_t r, const std::vector<uint8_t>& front,
                       const std::vector<uint8_t>& back, ModelRowInfo& info) {
  NeedleUse use;
  const int64_t n = lib.job.Settings.NeedleCount;
  uint8_t* symbols = Row(lib, kModelSymbolPlane, r);
  for (int64_t j = 0; j < n; ++j) {
    uint8_t codes[2] = {front[j], back[j]};
    for (int bed = 0; bed < 2; ++bed) {
      uint8_t& c = codes[bed];
      if (IsNoAction(c)) {
        c = 0;
        continue;
      }
      if (IsKnittingCode(c)) {
        info.RowState = StateKnit;
        (bed == kFrontBed ? use.front_idle : use.back_idle) = false;
      } else if (c == kCodeTransfer) {
        info.RowState = StateTransfer;
      }
      use.lowest = std::min<uint16_t>(use.lowest, static_cast<uint16_t>(j));
      use.highest = std::max<uint16_t>(use.highest, static_cast<uint16_t>(j));
    }
    const int symbol = SymbolOfPair(codes[0], codes[1]);
    if (symbol >= 0) symbols[kControlCells + j] = static_cast<uint8_t>(symbol);
  }
  return use;
}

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
  ResizeNeedleArrays(&job, job.Settings.NeedleCount);
  KnitUnpartneredTransfers(job, row.Racking(), job.Sim.FrontCodes, job.Sim.BackCodes);

  ModelRowInfo info = LoadModelRowInfo(lib, r);
  const NeedleUse use = EnterSymbols(lib, r, job.Sim.FrontCodes, job.Sim.BackCodes, info);
  row.SetImageMark(0, use.front_idle ? 0 : 1);
  row.SetImageMark(1, use.back_idle ? 0 : 1);

  ChooseSpeedSlot(lib, speed, info);
  EnterDensities(lib, settings, r, !use.front_idle, !use.back_idle, info);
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
