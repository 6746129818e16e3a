// The library-wide state of one job, in parts by owner. Every item carries the name it has in
// the design, and ResetJobState gives each the value it holds before P_DllInit fills in the
// host's settings.
#ifndef CORVALIN_JOB_JOB_STATE_H_
#define CORVALIN_JOB_JOB_STATE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "job/vocabulary.h"

namespace corvalin {

class StatementIndex;

// One yarn-carrier slot (6 bytes in the original record layout).
struct CarrierSlot {
  int16_t Position = 32767;  // 32767: free
  uint8_t Rail = 0;
  uint8_t Side = 0;
  uint8_t Order = 0;
};
constexpr int kCarrierSlotCount = 254;

struct T_SimKammInfo {
  uint16_t Margin = 0;
  std::string Pattern;
};

struct T_ModFsRec {
  int16_t Value = 0;
  std::string Name;
};
using T_ModFs = std::array<T_ModFsRec, 4>;

// Per-needle densities of the current row for one bed.
struct T_FsDynamRec {
  uint8_t Flag = 0;
  std::vector<int16_t> Values;  // T_FsDynam
};

// A needle section from P_DllAddNZeile: needle count and section code.
struct NeedleSection {
  uint16_t Needles = 0;
  uint8_t Code = 0;
};

// Outcome of the last data-file operation of the machine data output.
struct DiskErrorRecord {
  uint8_t Failed = 0;       // 1 after a failed operation
  // 10 after a failed file operation, 20 after a refusal, 30 when another writer held the lock
  uint16_t ErrorClass = 0;
  uint16_t ErrorCode = 0;   // the system's error value (65535 when larger), 1 for the others
  std::string Path;         // the file that the failed operation concerned
  std::string Reason;       // the system's text for the error
};

// The clamp request of a row, counted down by the model image in direction changes.
struct ClampSettingRecord {
  std::array<uint8_t, 4> Clamps{' ', ' ', ' ', ' '};  // 'C' closed, 'O' open, blank none
  int16_t Delay = 0;
  uint8_t Defined = 0;
};

// The cutter request of a row; Delay is the total delay (cutter and clamp delay + 1).
struct CutterSettingRecord {
  uint8_t Sides = 0;  // bit 1 left cutter, bit 0 right cutter
  uint8_t Extra = 0;
  int16_t Delay = 0;
};

// The columns where one slot's carrier may stand drawn on one rail of the carrier-bar zone:
// its body in the rail's body row, its feed line and mark in the rail row (first > last: none).
struct BarDrawing {
  int32_t BodyFirst = 0, BodyLast = -1;
  int32_t RailFirst = 0, RailLast = -1;
};

struct JacquardView {
  uint16_t RowCount = 0;
  int32_t LastSimRow = 0;
  std::vector<std::string> Labels;
};

struct OutputRowRange {
  uint16_t First = 0;
  uint16_t Last = 0;
  uint16_t Counter = 0;
};

// The host's settings of the job: taken in by the job flow (job start, and the job end's
// needle-device reduction) and only read by every subsystem.
struct HostSettings {
  uint16_t NeedleCount = 0;
  uint8_t RackingBed = 0;
  std::string StitchCodes;
  uint8_t SimulationOn = 0;
  uint8_t ModelImageOn = 0;
  uint16_t LeftMargin = 0;
  uint8_t NoLeftMargin = 1;
  std::string OutputPath;
  std::string MachineParamFile;
  std::string MachineName;
  uint8_t MachineFamily = 0;
  uint8_t ParamFileFamily = 0;
  uint8_t CarrierLetterOrder = 0;
  std::string ClampPositions;
  std::array<int16_t, 4> FeedOffsets{};  // by carrier kind 0 to 3
  uint16_t NeedleDevReduce = 0;
  // The host's translations of the words that the outputs use.
  std::string ColourWord, DensityWord, FrontWord, BackWord;
  std::string Front1Word, Back1Word, Front2Word, Back2Word;

  // Set only when the simulation is sized; kept from the previous job otherwise.
  T_SimKammInfo CombInfo;
  uint16_t RailCount = 0;  // rails of the carrier-bar zone
  uint16_t BarRows = 0;
  std::array<int16_t, 4> HalfWidthLeft{};  // by carrier kind 0 to 3
  std::array<int16_t, 4> HalfWidthRight{};
};

// What the row intake and the simulation record, row by row.
struct SimulationState {
  OutputRowRange OutputRows;
  uint8_t RowsSkipped = 0;
  uint8_t BarZoneShown = 0;
  uint16_t RowCount = 0;
  uint16_t SimRowCount = 0;
  // The row (RowCount as it was) that made simulated rows SimRowCount - 1 and SimRowCount.
  uint16_t LastSimulatedRow = 0;
  uint16_t ReportedHeight = 0;
  int16_t CarrierInfoCount = 0;
  // Carrier-state rows 1 to this count hold this job's states; the store keeps the elements of
  // an earlier job, so a row above it is made again from its predecessor before use.
  uint16_t CarrierStateRows = 0;
  uint16_t DirectionChangeCount = 0;
  uint8_t LastDirection = kNoDirection;
  uint8_t ClampSeen = 0;
  uint8_t CombSeen = 0;
  uint8_t CombCountdown = 0;
  int16_t ClampCountdown = 0;
  std::array<uint8_t, 4> ClampCharacters{};
  int16_t CutterCountdown = 0;
  uint8_t CutterFlags = 0;
  uint8_t RepeatFlag = 0;
  uint16_t RepeatNumberNow = 0;
  std::string RowAttributes;
  std::string RowFlags;
  std::string YarnLine;  // read from the parameter set at job start, marked by the strokes

  // Per-needle arrays and lists. The arrays keep their contents across job starts where their
  // length stays (see ResizeNeedleArrays).
  std::vector<uint8_t> FrontCodes;  // T_StrickChar
  std::vector<uint8_t> BackCodes;   // T_StrickChar
  std::array<T_FsDynamRec, 2> DynamicDensities;  // front, back
  std::vector<NeedleSection> NeedleSections;
  std::vector<std::string> RowComments;
  std::array<JacquardView, 2> JacquardViews;
  uint8_t JacquardShown = 0;
  std::array<CarrierSlot, kCarrierSlotCount> CarrierSlots;  // slot s at index s - 1
  // Where each slot drew on each rail since the zone was last filled, rail r and slot s at
  // (r - 1) * kCarrierSlotCount + s - 1, so that a redraw erases a carrier where it stands
  // instead of searching both rows. A rail past the end has nothing drawn once the zone has
  // been filled in this job (BarZoneFilled); before that, its rows may hold anything.
  std::vector<BarDrawing> BarDrawings;
  uint8_t BarZoneFilled = 0;
  // Loop holders 1 to NeedleCount (entry 0 unused) for the loop moves H and h; 255 = empty.
  // Empty until the first knitting row is simulated.
  std::vector<uint8_t> HoldBuffer;
  // The texts that row records refer to: reference k is entry k - 1, reference 0 the empty
  // text (see sim/records.h).
  std::vector<std::string> RowTexts;

  // Kept from the previous job.
  uint8_t ShownJacquardView = 0;
};

// The model image, its value tables and the texts made from them.
struct ModelImageState {
  uint16_t ModelRowCount = 0;
  // The row record behind each picture row as entered (picture row k at k - 1); special rows
  // taken in with the simulation on have no picture row, so the numberings can differ.
  std::vector<uint16_t> ModelRowSources;
  uint16_t ModelWidth = 0;
  uint16_t UsedMin = kNoNeedleUsed;
  uint16_t UsedMax = 0;
  std::array<uint16_t, 10> SpeedSlots{};
  std::array<std::string, 19> TakeDownSlots;
  std::array<T_ModFs, 19> DensitySets;
  std::string SpeedList, TakeDownList;
  std::string ExportHead, SymbolDefinitions;  // contents of the export head and symbol files

  // Kept from the previous job.
  ClampSettingRecord ClampSetting;
  CutterSettingRecord CutterSetting;
  uint16_t FirstColumn = 0;
  uint8_t RepeatToggle = 9;
};

// The machine program's texts and what the program statements count.
struct OutputTexts {
  // The working parameter file, held here for the whole job: read at job start, edited by
  // every later key write, written with the machine file set at the job end.
  std::string D10Text;
  uint16_t SpeedPercent = 0;
  uint16_t NextWRegister = 1;
  // The slots' letters in order of first use, at most 23; padded with '.' at program end.
  std::string CarriersUsed;

  // Kept from the previous job.
  std::string D45Text;  // the program text; replaced at job start when the model image is on
  // While repeat and needle-section statements come in, the program text is held here and
  // D45Text is empty; program/program_text.h hands out the text (program/statement_index.h).
  std::shared_ptr<StatementIndex> D45Index;
  std::array<uint16_t, 10> SpeedTable{};
  std::array<uint16_t, 20> FrontDensityRegisters{};
  std::array<uint16_t, 20> BackDensityRegisters{};
};

// The machine data output: its progress, the density list and the last disk failure.
struct MachineDataOutput {
  uint16_t ProgressStep = 0;
  std::string DensityList;
  DiskErrorRecord DiskError;
};

// What the library records about the job as a whole: memory and the failures that stop the
// machine file set.
struct JobRecords {
  uint16_t BlockCount = 0;
  // The parameter set could not be read at job start: the file and the system's reason. The
  // job's machine file set is then not written.
  DiskErrorRecord ParamSetFailure;
  // A store could not grow in this job: its data is incomplete, so no machine file is written.
  uint8_t MemoryRefused = 0;
  // The 16-bit limits already told in this job (messages::Limit bits).
  uint8_t LimitsTold = 0;
};

// The state of one job, in parts by the subsystem that writes them (lib/owners.txt): the job
// flow takes the host's settings in and starts every part; afterwards each part is written
// only by its owner and read by the others.
struct JobState {
  HostSettings Settings;
  SimulationState Sim;
  ModelImageState Model;
  OutputTexts Texts;
  MachineDataOutput Output;
  JobRecords Records;
};

// Puts every item of the job state to its value before the host's settings are applied:
// counters 0, texts and lists empty, slots free, tables cleared. The items marked as kept, the
// rail numbers of the carrier slots and the per-needle arrays keep their contents.
void ResetJobState(JobState* job);

// Gives the per-needle arrays the length `needles`; existing entries keep their values, new
// ones are 0.
void ResizeNeedleArrays(JobState* job, uint16_t needles);

}  // namespace corvalin

#endif  // CORVALIN_JOB_JOB_STATE_H_
