#include "sim/row_intake.h"

#include <cstdint>
#include <string>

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
  return static_cast<uint8_t>(row.Direction) != job.LastDirection;
}

void AppendRowCodes(Library& lib, const RowHeader& row) {
  JobState& job = lib.job;
  const bool highlight = row.Highlight != 0;
  const bool in_repeat = job.RepeatNumberNow != 0;
  const bool front_displaced =
      (row.Racking != 0 && job.RackingBed == kFrontBed) || row.FrontOffset != 0;
  const bool back_displaced = row.Racking != 0 && job.RackingBed == kBackBed;
  job.RowAttributes.push_back(
      static_cast<char>(RowAttributeCode(highlight, in_repeat, front_displaced)));
  job.RowAttributes.push_back(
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
  const int32_t needles = job.NeedleCount;
  const int32_t margin = lib.kept.CombInfo.Margin;
  const std::string& pattern = lib.kept.CombInfo.Pattern;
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
  const size_t at = job.ClampPositions.find(digit);
  return at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1;
}

// A clamp or cutter row without a single mark is still initialised, so that the loops pass
// across it like across any other special row.
void DrawClampRow(Library& lib, uint16_t a) {
  const JobState& job = lib.job;
  static constexpr char kDigits[4] = {'2', '3', '3', '2'};
  bool first = true;
  for (int slot = 0; slot < 4; ++slot) {
    const uint8_t clamp = job.ClampCharacters[slot];
    const int32_t p = ClampPosition(job, kDigits[slot]);
    if (p == 0 || (clamp != 'C' && clamp != 'O')) continue;
    const int32_t column = slot < 2 ? job.LeftMargin - p : job.NeedleCount - job.LeftMargin + p;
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
    const bool left = (job.CutterFlags & 2) != 0;
    const bool right = (job.CutterFlags & 1) != 0;
    if (left) MarkSpecialRow(lib, a, MarkType::kCutter, job.LeftMargin - p, true);
    if (right) {
      MarkSpecialRow(lib, a, MarkType::kCutter, job.NeedleCount - job.LeftMargin + p, !left);
    }
    marked = left || right;
  }
  if (!marked) InitSpecialRows(lib, a);
}

enum class SpecialRow { kCombNow, kCombLater, kClamp, kCutter };

// Held at the limit: a wrapped counter would put the later rows in front of the output range.
void AdvanceRangeCounter(JobState* job) {
  if (job->OutputRows.Counter < 65535) ++job->OutputRows.Counter;
}

void InsertSpecialRow(Library& lib, const RowHeader& row, SpecialRow kind) {
  JobState& job = lib.job;
  if (job.ModelImageOn) AdvanceRangeCounter(&job);
  if (!job.SimulationOn) return;
  // A row that no longer fits the row numbers or the simulated rows is not drawn.
  if (job.RowCount == kRowLimit) {
    lib.TellLimitOnce(messages::kLimitRows, messages::kRowsFull, kRowLimit + 1u);
    return;
  }
  if (!SimRowsFit(job)) {
    lib.TellLimitOnce(messages::kLimitSimulation, messages::kSimulationFull, job.RowCount + 1u);
    return;
  }
  ++job.RowCount;
  // A special row writes no record of its own. Its element may still hold a row of an earlier
  // job that was not released; cleared, it reads as after a release and no search or query
  // takes that row's carriers or racking for this one.
  lib.stores.Rows.Clear(job.RowCount);
  job.SimRowCount = static_cast<uint16_t>(job.SimRowCount + 2);
  job.LastSimulatedRow = job.RowCount;
  CheckDisplayRows(lib);
  // Row n = RowCount owns simulated rows 2n - 1 and 2n; counted from the simulated rows, a host
  // that left out a selection cannot push them past the row numbers.
  const uint16_t a = job.SimRowCount;
  const char* name = "";
  switch (kind) {
    case SpecialRow::kCombNow: DrawCombRow(lib, a, kCombNowTable); name = " Kamm"; break;
    case SpecialRow::kCombLater: DrawCombRow(lib, a, kCombLaterTable); name = " Kamm"; break;
    case SpecialRow::kClamp: DrawClampRow(lib, a); name = " Klemme"; break;
    case SpecialRow::kCutter: DrawCutterRow(lib, a); name = " Schere"; break;
  }
  AppendRowCodes(lib, row);
  job.RowFlags.push_back('\0');
  job.RowFlags.push_back('\0');
  job.RowComments.push_back(lib.Translate(name));
  DrawParkedCarriers(lib, job.SimRowCount);
}

void StoreRowRecord(Library& lib, const RowHeader& row, uint8_t comb_request) {
  JobState& job = lib.job;
  RowRecordView record(lib.stores.Rows.Get(job.RowCount));
  record.SetDirection(static_cast<uint8_t>(row.Direction));
  record.SetRacking(row.Racking);
  record.SetFrontOffset(row.FrontOffset);
  record.SetMoveDistance(row.MoveDistance);
  record.SetReserved(row.Reserved);
  record.SetRackingAfter(row.RackingAfter);
  uint16_t speed = row.Speed;
  if (job.ParamFileFamily < 1 || job.ParamFileFamily > 3) {
    speed = static_cast<uint16_t>(static_cast<uint32_t>(row.Speed) * job.SpeedPercent / 100);
  }
  record.SetSpeed(speed);
  SetRowTakeDown(&job, &record, row.TakeDown);
  record.SetCombRow(comb_request != kNoComb ? 1 : 0);
  record.SetRepeatStart(job.RepeatFlag);
  record.SetRepeatNumber(job.RepeatNumberNow);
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
  if (comb_request != kNoComb) job.CombSeen = 1;
  if (job.ClampCountdown > 0) job.ClampSeen = 1;

  if (comb_request == kCombNow) {
    comb_request = kNoComb;
    InsertSpecialRow(lib, row, SpecialRow::kCombNow);
  }
  if (comb_request != kNoComb) job.CombCountdown = static_cast<uint8_t>(comb_request + 1);
  if (job.CombCountdown > 0) {
    if (turns) --job.CombCountdown;
    if (job.CombCountdown == 0) InsertSpecialRow(lib, row, SpecialRow::kCombLater);
  }
  if (job.ClampCountdown > 0) {
    if (turns) --job.ClampCountdown;
    if (job.ClampCountdown == 0) InsertSpecialRow(lib, row, SpecialRow::kClamp);
  }
  if (job.CutterCountdown > 0) {
    if (turns) --job.CutterCountdown;
    if (job.CutterCountdown == 0) InsertSpecialRow(lib, row, SpecialRow::kCutter);
  }
  return comb_request;
}

// Whether the row is left out: outside the output row range (counted only for the model
// image), or past the last row number.
void DecideRowSkipped(Library& lib, const RowHeader& row) {
  JobState& job = lib.job;
  if (job.SimulationOn || job.ModelImageOn) {
    if (row.AdvancesRangeCounter != 0) AdvanceRangeCounter(&job);
    const uint16_t counter = job.OutputRows.Counter;
    job.RowsSkipped = !job.SimulationOn && (counter < job.OutputRows.First ||
                                            counter > job.OutputRows.Last ||
                                            row.ExcludeFromRange != 0);
  }
  // Row numbers end at kRowLimit: a row beyond that is taken as skipped, so that no later call
  // of the row overwrites an earlier row's data.
  if (!job.RowsSkipped && job.RowCount == kRowLimit) {
    job.RowsSkipped = 1;
    lib.TellLimitOnce(messages::kLimitRows, messages::kRowsFull, kRowLimit + 1u);
  }
}

// The next row number, its comment and its record.
void OpenRow(Library& lib, const RowHeader& row, uint8_t comb_request) {
  JobState& job = lib.job;
  ++job.RowCount;
  job.RowComments.push_back(row.Comment);
  ResizeNeedleArrays(&job, job.NeedleCount);
  StoreRowRecord(lib, row, comb_request);
  job.RepeatFlag = 0;
  job.DynamicDensities[kFrontBed].Flag = 0;
  job.DynamicDensities[kBackBed].Flag = 0;
}

// A clamp request (any clamp character given; 0 reads as blank) and a cutter request start
// their countdowns; the cutter's delay adds the clamp's.
void TakeClampAndCutterRequests(Library& lib, const RowHeader& row) {
  JobState& job = lib.job;
  KeptState& kept = lib.kept;
  std::array<uint8_t, 4> clamps = row.Clamps;
  bool any_clamp = false;
  for (uint8_t& c : clamps) {
    if (c == 0) c = ' ';
    if (c != ' ') any_clamp = true;
  }
  if (any_clamp) {
    kept.ClampSetting.Clamps = clamps;
    kept.ClampSetting.Delay = row.ClampDelay;
    kept.ClampSetting.Defined = 1;
    job.ClampCountdown = static_cast<int16_t>(row.ClampDelay + 1);
    job.ClampCharacters = clamps;
  }
  if (row.CutterSides != 0) {
    const int16_t total =
        static_cast<int16_t>(row.CutterDelay + 1 + kept.ClampSetting.Delay);
    kept.CutterSetting.Sides = row.CutterSides;
    kept.CutterSetting.Extra = row.CutterExtra;
    kept.CutterSetting.Delay = total;
    job.CutterCountdown = total;
    job.CutterFlags = row.CutterSides;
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
  if (!job.SimulationOn && !job.ModelImageOn && turns) job.CarrierInfoCount = 0;

  const uint8_t comb_request = InsertDueSpecialRows(lib, row, turns);
  if (job.SimulationOn && turns) ResetBarZone(lib);
  if (turns && job.DirectionChangeCount < 65535) ++job.DirectionChangeCount;
  job.LastDirection = static_cast<uint8_t>(row.Direction);

  if (job.SimulationOn) {
    AppendRowCodes(lib, row);
    job.RowFlags.push_back('\0');
    job.RowFlags.push_back(static_cast<char>(row.RowFlag));
  }
  DecideRowSkipped(lib, row);
  if (!job.RowsSkipped) OpenRow(lib, row, comb_request);
  TakeClampAndCutterRequests(lib, row);
}

void BeginnWs(Library& lib, const RepeatStart& repeat) {
  lib.job.RepeatFlag = 1;
  lib.job.RepeatNumberNow = repeat.Number;
  AddRepeatStatement(lib, 1, repeat.Number, repeat.Count, repeat.Comment);
}

void EndeWs(Library& lib) { lib.job.RepeatNumberNow = 0; }

void AddNZeile(Library& lib, const NeedleSectionRequest& section) {
  if (section.Needles == 0) return;
  JobState& job = lib.job;
  job.NeedleSections.push_back(NeedleSection{section.Needles, 0});
  const uint8_t odd = static_cast<uint8_t>(job.NeedleSections.size() % 2);
  uint8_t code = 13;
  if (section.FirstNumber != 0) {
    code = static_cast<uint8_t>(8 + odd);
  } else if (section.SecondNumber != 0) {
    code = static_cast<uint8_t>(3 + odd);
  }
  job.NeedleSections.back().Code = code;
  if (section.FirstNumber != 0) {
    AddRepeatStatement(lib, 0, section.FirstNumber, section.SecondNumber, section.Text);
  }
}

void ZeileFertig(Library& lib) {
  if (!lib.job.SimulationOn) return;
  DrawParkedCarriers(lib, lib.job.SimRowCount);
  UpdateJacquard(lib);
}

}  // namespace corvalin
