#include "sim/row_intake.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "job/library.h"
#include "job/messages.h"
#include "job/vocabulary.h"
#include "program/program_text.h"
#include "sim/carriers.h"
#include "sim/queries.h"
#include "sim/records.h"
#include "sim/selection.h"

namespace corvalin {
namespace {

constexpr uint8_t kNoComb = 255;
constexpr uint8_t kCombNow = 254;

// Comb pattern tables: front symbol by digit at 0 and 1, back symbol at 2 and 3.
constexpr uint8_t kCombNowTable[4] = {33, 24, 46, 26};
constexpr uint8_t kCombLaterTable[4] = {33, 24, 46, 25};

enum class MarkType : uint8_t { kCutter = 0, kOpenClamp = 1, kClosedClamp = 2 };

bool DirectionChanges(const JobState& job, const RowHeader& row) {
  return static_cast<uint8_t>(row.Direction) != job.Sim.LastDirection;
}

void AppendRowCodes(Library& lib, const RowHeader& row) {
  JobState& job = lib.job;
  const bool highlight = row.Highlight != 0;
  const bool in_repeat = job.Sim.RepeatNumberNow != 0;
  const bool front_displaced =
      (row.Racking != 0 && job.Settings.RackingBed == kFrontBed) || row.FrontOffset != 0;
  const bool back_displaced = row.Racking != 0 && job.Settings.RackingBed == kBackBed;
  job.Sim.RowAttributes.push_back(
      static_cast<char>(RowAttributeCode(highlight, in_repeat, front_displaced)));
  job.Sim.RowAttributes.push_back(
      static_cast<char>(RowAttributeCode(highlight, in_repeat, back_displaced)));
}

// Column `column` of both simulated rows of a special row (back row `a`) gets the pair and no
// yarn colour.
void SetSpecialPair(Library& lib, uint16_t a, int32_t column, uint8_t front, uint8_t back) {
  ObjectSet& st = lib.stores;
  const uint16_t front_row = static_cast<uint16_t>(a - 1);
  const uint16_t back_row = a;
  PlaneRowOf(st.SymbolPlane, front_row).Set(column, front);
  PlaneRowOf(st.SymbolPlane, back_row).Set(column, back);
  PlaneRowOf(st.ColourPlane, front_row).Set(column, kColourNoYarn);
  PlaneRowOf(st.ColourPlane, back_row).Set(column, kColourNoYarn);
}

void MarkSpecialRow(Library& lib, uint16_t a, MarkType type, int32_t column, bool first) {
  if (first) InitSpecialRows(lib, a);
  uint8_t front = 0, back = 0;
  switch (type) {
    case MarkType::kCutter: front = 39; back = 40; break;
    case MarkType::kOpenClamp: front = 41; back = 42; break;
    case MarkType::kClosedClamp: front = 43; back = 44; break;
  }
  SetSpecialPair(lib, a, column, front, back);
}

void DrawCombRow(Library& lib, uint16_t a, const uint8_t (&table)[4]) {
  InitSpecialRows(lib, a);
  const JobState& job = lib.job;
  const int32_t needles = job.Settings.NeedleCount;
  const int32_t margin = lib.job.Settings.CombInfo.Margin;
  const std::string& pattern = lib.job.Settings.CombInfo.Pattern;
  if (2 * margin + 1 > needles) return;
  size_t next = 0;
  for (int32_t c = margin + 1; c <= needles - margin; ++c) {
    if (c == needles) continue;
    if (pattern.empty()) break;
    const char digit = pattern[next];
    next = (next + 1) % pattern.size();
    // Only the digits 0 and 1 name a comb symbol; any other character leaves the column empty.
    if (digit != '0' && digit != '1') continue;
    const int d = digit - '0';
    SetSpecialPair(lib, a, c, table[d], table[d + 2]);
  }
}

// 1-based position of the first `digit` in the clamp positions, 0 when absent.
int32_t ClampPosition(const JobState& job, char digit) {
  const size_t at = job.Settings.ClampPositions.find(digit);
  return at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1;
}

// A clamp or cutter row without a single mark is still initialised, so that the loops pass
// across it like across any other special row.
void DrawClampRow(Library& lib, uint16_t a) {
  const JobState& job = lib.job;
  static constexpr char kDigits[4] = {'2', '3', '3', '2'};
  bool first = true;
  for (int slot = 0; slot < 4; ++slot) {
    const uint8_t clamp = job.Sim.ClampCharacters[slot];
    const int32_t p = ClampPosition(job, kDigits[slot]);
    if (p == 0 || (clamp != 'C' && clamp != 'O')) continue;
    const int32_t column = slot < 2 ? job.Settings.LeftMargin - p
                                    : job.Settings.NeedleCount - job.Settings.LeftMargin + p;
    MarkSpecialRow(lib, a, clamp == 'O' ? MarkType::kOpenClamp : MarkType::kClosedClamp, column,
                   first);
    first = false;
  }
  if (first) InitSpecialRows(lib, a);
}

void DrawCutterRow(Library& lib, uint16_t a) {
  const JobState& job = lib.job;
  const int32_t p = ClampPosition(job, '1');
  bool marked = false;
  if (p > 0) {
    const bool left = (job.Sim.CutterFlags & 2) != 0;
    const bool right = (job.Sim.CutterFlags & 1) != 0;
    if (left) MarkSpecialRow(lib, a, MarkType::kCutter, job.Settings.LeftMargin - p, true);
    if (right) {
      MarkSpecialRow(lib, a, MarkType::kCutter,
                     job.Settings.NeedleCount - job.Settings.LeftMargin + p, !left);
    }
    marked = left || right;
  }
  if (!marked) InitSpecialRows(lib, a);
}

enum class SpecialRow { kCombNow, kCombLater, kClamp, kCutter };

// Held at the limit: a wrapped counter would put the later rows in front of the output range.
void AdvanceRangeCounter(JobState* job) {
  if (job->Sim.OutputRows.Counter < 65535) ++job->Sim.OutputRows.Counter;
}

void InsertSpecialRow(Library& lib, const RowHeader& row, SpecialRow kind) {
  JobState& job = lib.job;
  if (job.Settings.ModelImageOn) AdvanceRangeCounter(&job);
  if (!job.Settings.SimulationOn) return;
  // A row that no longer fits the row numbers or the simulated rows is not drawn.
  if (job.Sim.RowCount == kRowLimit) {
    lib.TellLimitOnce(messages::kLimitRows, messages::kRowsFull, kRowLimit + 1u);
    return;
  }
  if (!SimRowsFit(job)) {
    lib.TellLimitOnce(messages::kLimitSimulation, messages::kSimulationFull, job.Sim.RowCount + 1u);
    return;
  }
  ++job.Sim.RowCount;
  // A special row writes no record of its own. Its element may still hold a row of an earlier
  // job that was not released; cleared, it reads as after a release and no search or query
  // takes that row's carriers or racking for this one.
  lib.stores.Rows.Clear(job.Sim.RowCount);
  job.Sim.SimRowCount = static_cast<uint16_t>(job.Sim.SimRowCount + 2);
  job.Sim.LastSimulatedRow = job.Sim.RowCount;
  CheckDisplayRows(lib);
  // Row n = RowCount owns simulated rows 2n - 1 and 2n; counted from the simulated rows, a host
  // that left out a selection cannot push them past the row numbers.
  const uint16_t a = job.Sim.SimRowCount;
  const char* name = "";
  switch (kind) {
    case SpecialRow::kCombNow: DrawCombRow(lib, a, kCombNowTable); name = " Kamm"; break;
    case SpecialRow::kCombLater: DrawCombRow(lib, a, kCombLaterTable); name = " Kamm"; break;
    case SpecialRow::kClamp: DrawClampRow(lib, a); name = " Klemme"; break;
    case SpecialRow::kCutter: DrawCutterRow(lib, a); name = " Schere"; break;
  }
  AppendRowCodes(lib, row);
  job.Sim.RowFlags.push_back('\0');
  job.Sim.RowFlags.push_back('\0');
  job.Sim.RowComments.push_back(lib.Translate(name));
  DrawParkedCarriers(lib, job.Sim.SimRowCount);
}

void StoreRowRecord(Library& lib, const RowHeader& row, uint8_t comb_request) {
  JobState& job = lib.job;
  RowRecordView record(lib.stores.Rows.Get(job.Sim.RowCount));
  record.SetDirection(static_cast<uint8_t>(row.Direction));
  record.SetRacking(row.Racking);
  record.SetFrontOffset(row.FrontOffset);
  record.SetMoveDistance(row.MoveDistance);
  record.SetReserved(row.Reserved);
  record.SetRackingAfter(row.RackingAfter);
  uint16_t speed = row.Speed;
  if (job.Settings.ParamFileFamily < 1 || job.Settings.ParamFileFamily > 3) {
    speed = static_cast<uint16_t>(static_cast<uint32_t>(row.Speed) * job.Texts.SpeedPercent / 100);
  }
  record.SetSpeed(speed);
  SetRowTakeDown(&job, &record, row.TakeDown);
  record.SetCombRow(comb_request != kNoComb ? 1 : 0);
  record.SetRepeatStart(job.Sim.RepeatFlag);
  record.SetRepeatNumber(job.Sim.RepeatNumberNow);
  for (int k = 0; k < 4; ++k) {
    SetRowDensity(&job, &record, k, T_ModFsRec{row.Densities[k].Value, row.Densities[k].Name});
  }
  record.SetImageMark(0, 0);
  record.SetImageMark(1, 0);
}

// The special rows that fall due before this row: a comb row now, and the comb, clamp and
// cutter rows whose countdowns, counted in direction changes, run out here. Returns the comb
// request that the row keeps.
uint8_t InsertDueSpecialRows(Library& lib, const RowHeader& row, bool turns) {
  JobState& job = lib.job;
  uint8_t comb_request = row.CombRequest;
  if (comb_request != kNoComb) job.Sim.CombSeen = 1;
  if (job.Sim.ClampCountdown > 0) job.Sim.ClampSeen = 1;

  if (comb_request == kCombNow) {
    comb_request = kNoComb;
    InsertSpecialRow(lib, row, SpecialRow::kCombNow);
  }
  if (comb_request != kNoComb) job.Sim.CombCountdown = static_cast<uint8_t>(comb_request + 1);
  if (job.Sim.CombCountdown > 0) {
    if (turns) --job.Sim.CombCountdown;
    if (job.Sim.CombCountdown == 0) InsertSpecialRow(lib, row, SpecialRow::kCombLater);
  }
  if (job.Sim.ClampCountdown > 0) {
    if (turns) --job.Sim.ClampCountdown;
    if (job.Sim.ClampCountdown == 0) InsertSpecialRow(lib, row, SpecialRow::kClamp);
  }
  if (job.Sim.CutterCountdown > 0) {
    if (turns) --job.Sim.CutterCountdown;
    if (job.Sim.CutterCountdown == 0) InsertSpecialRow(lib, row, SpecialRow::kCutter);
  }
  return comb_request;
}

// Whether the row is left out: outside the output row range (counted only for the model
// image), or past the last row number.
void DecideRowSkipped(Library& lib, const RowHeader& row) {
  JobState& job = lib.job;
  if (job.Settings.SimulationOn || job.Settings.ModelImageOn) {
    if (row.AdvancesRangeCounter != 0) AdvanceRangeCounter(&job);
    const uint16_t counter = job.Sim.OutputRows.Counter;
    job.Sim.RowsSkipped = !job.Settings.SimulationOn &&
                          (counter < job.Sim.OutputRows.First ||
                           counter > job.Sim.OutputRows.Last || row.ExcludeFromRange != 0);
  }
  // Row numbers end at kRowLimit: a row beyond that is taken as skipped, so that no later call
  // of the row overwrites an earlier row's data.
  if (!job.Sim.RowsSkipped && job.Sim.RowCount == kRowLimit) {
    job.Sim.RowsSkipped = 1;
    lib.TellLimitOnce(messages::kLimitRows, messages::kRowsFull, kRowLimit + 1u);
  }
}

// The next row number, its comment and its record.
void OpenRow(Library& lib, const RowHeader& row, uint8_t comb_request) {
  JobState& job = lib.job;
  ++job.Sim.RowCount;
  job.Sim.RowComments.push_back(row.Comment);
  ResizeNeedleArrays(&job, job.Settings.NeedleCount);
  StoreRowRecord(lib, row, comb_request);
  job.Sim.RepeatFlag = 0;
  job.Sim.DynamicDensities[kFrontBed].Flag = 0;
  job.Sim.DynamicDensities[kBackBed].Flag = 0;
}

// A clamp request and a cutter request start the simulation's countdowns; the model image has
// taken them in already (TakeClampAndCutter), and its cutter delay is the total.
void TakeClampAndCutterRequests(Library& lib, const RowHeader& row) {
  JobState& job = lib.job;
  std::array<uint8_t, 4> clamps;
  if (RowClamps(row, &clamps)) {
    job.Sim.ClampCountdown = static_cast<int16_t>(row.ClampDelay + 1);
    job.Sim.ClampCharacters = clamps;
  }
  if (row.CutterSides != 0) {
    job.Sim.CutterCountdown = job.Model.CutterSetting.Delay;
    job.Sim.CutterFlags = row.CutterSides;
  }
}

}  // namespace

uint8_t RowAttributeCode(bool highlight, bool in_repeat, bool displaced) {
  if (highlight) return kAttributeHighlight;
  if (in_repeat && displaced) return kAttributeRepeatDisplaced;
  if (in_repeat) return kAttributeRepeat;
  if (displaced) return kAttributeDisplaced;
  return kAttributePlain;
}

void InitSpecialRows(Library& lib, uint16_t a) {
  ObjectSet& st = lib.stores;
  const uint16_t front = static_cast<uint16_t>(a - 1);
  const uint16_t back = a;
  PlaneRowOf(st.SymbolPlane, front).Fill(kEmptyFrontSymbol);
  PlaneRowOf(st.SymbolPlane, back).Fill(kEmptyBackSymbol);
  PlaneRowOf(st.ColourPlane, front).Fill(kColourNothing);
  PlaneRowOf(st.ColourPlane, back).Fill(kColourNothing);
  PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 1))
      .CopyFrom(PlaneRowOf(st.LoopPlane, front));
  PlaneRowOf(st.LoopPlane, static_cast<uint16_t>(a + 2))
      .CopyFrom(PlaneRowOf(st.LoopPlane, back));
  PlaneRowOf(st.LoopPlane, front).Fill(kNoLoop);
  PlaneRowOf(st.LoopPlane, back).Fill(kNoLoop);
}

void TakeRowHeader(Library& lib, const RowHeader& row) {
  JobState& job = lib.job;
  const bool turns = DirectionChanges(job, row);
  if (!job.Settings.SimulationOn && !job.Settings.ModelImageOn && turns)
    job.Sim.CarrierInfoCount = 0;

  const uint8_t comb_request = InsertDueSpecialRows(lib, row, turns);
  if (job.Settings.SimulationOn && turns) ResetBarZone(lib);
  if (turns && job.Sim.DirectionChangeCount < 65535) ++job.Sim.DirectionChangeCount;
  job.Sim.LastDirection = static_cast<uint8_t>(row.Direction);

  if (job.Settings.SimulationOn) {
    AppendRowCodes(lib, row);
    job.Sim.RowFlags.push_back('\0');
    job.Sim.RowFlags.push_back(static_cast<char>(row.RowFlag));
  }
  DecideRowSkipped(lib, row);
  if (!job.Sim.RowsSkipped) OpenRow(lib, row, comb_request);
  TakeClampAndCutterRequests(lib, row);
}

void BeginnWs(Library& lib, const RepeatStart& repeat) {
  lib.job.Sim.RepeatFlag = 1;
  lib.job.Sim.RepeatNumberNow = repeat.Number;
  AddRepeatStatement(lib, 1, repeat.Number, repeat.Count, repeat.Comment);
}

void EndeWs(Library& lib) { lib.job.Sim.RepeatNumberNow = 0; }

void AddNZeile(Library& lib, const NeedleSectionRequest& section) {
  if (section.Needles == 0) return;
  JobState& job = lib.job;
  job.Sim.NeedleSections.push_back(NeedleSection{section.Needles, 0});
  const uint8_t odd = static_cast<uint8_t>(job.Sim.NeedleSections.size() % 2);
  uint8_t code = 13;
  if (section.FirstNumber != 0) {
    code = static_cast<uint8_t>(8 + odd);
  } else if (section.SecondNumber != 0) {
    code = static_cast<uint8_t>(3 + odd);
  }
  job.Sim.NeedleSections.back().Code = code;
  if (section.FirstNumber != 0) {
    AddRepeatStatement(lib, 0, section.FirstNumber, section.SecondNumber, section.Text);
  }
}

void CloseNeedleSections(Library& lib, uint16_t width, uint32_t reduce) {
  std::vector<NeedleSection>& sections = lib.job.Sim.NeedleSections;
  if (sections.empty()) sections.push_back({width, 4});
  for (NeedleSection& section : sections) {
    const uint32_t taken = std::min<uint32_t>(reduce, section.Needles);
    section.Needles = static_cast<uint16_t>(section.Needles - taken);
    reduce -= taken;
  }
}

void ZeileFertig(Library& lib) {
  if (!lib.job.Settings.SimulationOn) return;
  DrawParkedCarriers(lib, lib.job.Sim.SimRowCount);
  UpdateJacquard(lib);
}

}  // namespace corvalin
