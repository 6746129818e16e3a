#include "shell/lifecycle.h"

#include <algorithm>
#include <utility>

#include "datafiles/data_file.h"
#include "datafiles/machine_data.h"
#include "util/key_files.h"
#include "job/messages.h"
#include "job/vocabulary.h"
#include "model/export_texts.h"
#include "model/finishing.h"
#include "model/model_image.h"
#include "platform/platform.h"
#include "program/program_end.h"
#include "program/program_text.h"
#include "program/start_statements.h"
#include "sim/row_intake.h"

namespace corvalin {
namespace {

constexpr uint8_t kSimSymbolTable[1024] = {
#include "shell/sim_symbol_table.inc"
};

constexpr uint16_t kMainSteps = 21;

std::string WithoutLastThree(const std::string& text) {
  return text.substr(0, text.size() >= 3 ? text.size() - 3 : 0);
}

void SizeSimulation(Library& lib, const InitSettings& s) {
  KeptState& kept = lib.kept;
  kept.RailCount = s.RailCount;
  // Held at the 16-bit limit: a wrapped count would leave rails without rows.
  kept.BarRows = s.RailCount > 0 ? static_cast<uint16_t>(std::min(2 * s.RailCount + 1, 65535)) : 0;
  kept.CombInfo.Margin = s.CombMargin;
  kept.CombInfo.Pattern = s.CombPattern;

  ObjectSet& st = lib.stores;
  for (int plane = 1; plane <= 9; ++plane) {
    st.SimPlane(plane).SetWidth(plane == 4 ? 2u * s.NeedleCount : s.NeedleCount);
  }
  st.BarColourPlane.SetCount(kept.BarRows);
  st.BarPathPlane.SetCount(kept.BarRows);
  st.BarSymbolPlane.SetCount(kept.BarRows);

  // Division rounds toward zero, so a width of 0 gives (0, -1) for kind 0.
  const int w0 = s.WidthKind0;
  kept.HalfWidthLeft[0] = static_cast<int16_t>((w0 - 1) / 2);
  kept.HalfWidthRight[0] = static_cast<int16_t>(w0 - kept.HalfWidthLeft[0] - 1);
  const int w = s.WidthKinds123;
  const int left = std::max(0, (w - 1) / 2);
  const int right = std::max(0, w - left - 1);
  for (int kind = 1; kind <= 3; ++kind) {
    kept.HalfWidthLeft[kind] = static_cast<int16_t>(left);
    kept.HalfWidthRight[kind] = static_cast<int16_t>(right);
  }
}

// The host's parameter file into D10Text and the program template beside it into `d45`. A
// missing template is no program template; a file that is there but cannot be read stops the
// job's machine files, and the person running the job hears of it at once.
void ReadParameterSet(Library& lib, std::string* d45) {
  JobState& job = lib.job;
  const std::string template_path = WithoutLastThree(job.MachineParamFile) + "D45";
  platform::Status status = ReadWholeFile(job.MachineParamFile, &job.D10Text);
  if (status.ok() && platform::FileExists(template_path)) status = ReadWholeFile(template_path, d45);
  if (status.ok()) return;
  job.D10Text.clear();
  d45->clear();
  RecordFailure(&job.ParamSetFailure, status);
  lib.TellFileFailure(messages::kFileNotRead, job.ParamSetFailure);
}

// The working copies of the machine parameter set and the head lines of the lists.
void PrepareModelImage(Library& lib, const InitSettings& s) {
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const uint32_t width = static_cast<uint32_t>(job.NeedleCount) + 2 * kControlCells;
  for (T_ModBild* plane : {&st.ModelCarrierPlane, &st.ModelSymbolPlane, &st.ModelRangePlane,
                           &st.ModelTrackPlane, &st.ModelDensityPlane}) {
    plane->SetWidth(width);
  }

  // The host's parameter set is read once; the job works on it in memory (D10Text, D45Text)
  // and the job end writes both with the machine file set, so the working files on disk
  // change only together with the rest of the set.
  std::string d45;
  if (!job.MachineParamFile.empty()) {
    ReadParameterSet(lib, &d45);
    job.ParamFileFamily = MachineFamilyOf(ReadKeyIn(job.D10Text, "!M_COMP", ':') + " " +
                                          ReadKeyIn(job.D10Text, "!M_TYP", ':'));
  }
  job.SpeedList = " \r\n" + lib.Translate("Geschwindigkeit:") + "\r\n";
  job.TakeDownList = " \r\n" + lib.Translate("Warenabzug:") + "\r\n";
  job.DensityList = " \r\n" + lib.Translate("Festigkeit:") + "\r\n";

  if (!job.MachineParamFile.empty()) {
    job.MachineParamFile = WorkingParamFilePath(job.OutputPath);
    lib.kept.D45Text = std::move(d45);
    if (job.ParamFileFamily == 3 && job.ClampPositions == "0") {
      const size_t at = UpperCase(lib.kept.D45Text).find("$COMB;");
      if (at != std::string::npos) lib.kept.D45Text.erase(at, 6);
    }
    if (s.ReadYarnLine != 0) job.YarnLine = ReadKeyIn(job.D10Text, "!YARNLINE", ':');
    // An unread parameter set is not edited: the job end writes no file of it.
    if (s.Gauge != 0 && !job.ParamSetFailure.Failed) {
      const std::string gauge = std::to_string(s.Gauge);
      if (ReadKeyIn(job.D10Text, "!GAUGE", ':') != gauge) {
        WriteKeyLineIn(&job.D10Text, "!GAUGE          :" + gauge + ";", ':');
        if (lib.host.Message) {
          lib.ShowMessage(lib.Translate("Feinheit wurde ge\xE4ndert!"));
          lib.ShowMessage(lib.Translate("Bitte die Maschinenparameter kontrollieren"));
          lib.ShowMessage(std::string());
        }
      }
    }
  } else {
    // Working files of an earlier job leave with the next machine file set written.
    lib.kept.D45Text.clear();
  }

  job.OutputRows.First = s.FirstOutputRow;
  job.OutputRows.Last = s.LastOutputRow;
  job.RowsSkipped = 1;
  if (job.OutputRows.Last == 0) {
    job.OutputRows.Last = kRowLimit;
    job.RowsSkipped = 0;
  }
}

}  // namespace

const uint8_t* SimSymbolTable() { return kSimSymbolTable; }

void DllInit(Library& lib, const InitSettings& s, HostCallbacks callbacks) {
  JobState& job = lib.job;
  // Counters, flags, lists and tables to their start values; the output row range, the
  // jacquard views and the carrier slots with them.
  ResetJobState(&job);

  job.NeedleCount = s.NeedleCount;
  job.RackingBed = s.RackingBed;
  job.StitchCodes = s.StitchCodes;
  job.SimulationOn = s.SimulationOn;
  job.ModelImageOn = s.ModelImageOn;
  job.LeftMargin = s.LeftMargin;
  job.NoLeftMargin = s.LeftMargin == 0 ? 1 : 0;
  job.ModelWidth = s.NeedleCount;

  job.OutputPath = s.OutputPath;
  job.MachineParamFile = platform::FileExists(s.MachineParamFile) ? s.MachineParamFile : "";
  job.MachineName = s.MachineName;
  job.CarrierLetterOrder = s.CarrierLetterOrder;
  lib.host = std::move(callbacks);

  job.ColourWord = lib.Translate("Farbe");
  job.DensityWord = lib.Translate("Festigkeit");
  job.FrontWord = lib.Translate("vorne");
  job.BackWord = lib.Translate("hinten");
  job.Front1Word = lib.Translate("1. Fs vorne");
  job.Back1Word = lib.Translate("1. Fs hinten");
  job.Front2Word = lib.Translate("2. Fs vorne");
  job.Back2Word = lib.Translate("2. Fs hinten");

  lib.stores.NeedleInfos.SetWidth(job.NeedleCount);
  job.ClampPositions = s.ClampPositions;
  ResizeNeedleArrays(&job, job.NeedleCount);

  if (job.SimulationOn) SizeSimulation(lib, s);

  job.FeedOffsets = {0, 0, static_cast<int16_t>(-s.FeedOffset), static_cast<int16_t>(s.FeedOffset)};
  job.MachineFamily = MachineFamilyOf(job.MachineName);

  if (job.ModelImageOn) {
    PrepareModelImage(lib, s);
  } else {
    job.SpeedList.clear();
    job.TakeDownList.clear();
    job.DensityList.clear();
    job.MachineParamFile.clear();
    job.ParamFileFamily = 0;
  }

  ApplyStartStatements(lib, s.TzValue, s.TzUValue, s.TzNValue, s.KoppValue, s.ProgramName,
                       s.WaValue);
  if (!job.MachineParamFile.empty()) {
    LoadSpeedTable(lib);
    LoadDensityRegisters(lib);
  }
}

InfoEndeResult InfoEndeBegin(Library& lib, uint16_t needle_dev_reduce) {
  lib.job.NeedleDevReduce = needle_dev_reduce;
  return InfoEndeResult{lib.job.DirectionChangeCount, lib.job.BlockCount};
}

void InfoEndeFinish(Library& lib) {
  JobState& job = lib.job;
  if (job.RowCount > 0 && !job.RowsSkipped && job.ModelImageOn) AddModelRow(lib);
  if (job.RowCount == 0 || !job.ModelImageOn) return;

  using Step = void (*)(Library&);
  static constexpr Step kFinishingSteps[14] = {
      FitCarriers,
      SplitCarrierRows,
      RemoveEmptyRows,
      [](Library& l) { if (l.job.ClampSeen) MarkLastUses(l); },
      MergeCarrierMoves,
      ClearLeftCell7,
      [](Library&) {},  // only the progress count advances
      RemoveEmptyRows,
      MergeTransferRows,
      RemoveEmptyRows,
      SnapCarriers,
      WriteControlCells,
      [](Library& l) { WriteDensityDefinitions(l); BuildExportHead(l); },
      BuildSymbolDefinitions,
  };
  job.ProgressStep = 0;
  for (Step step : kFinishingSteps) {
    ++job.ProgressStep;
    lib.ReportProgress(0, kMainSteps, job.ProgressStep);
    step(lib);
  }
  // A parameter set that could not be read is not edited; the output step says why it writes
  // nothing.
  if (!job.MachineParamFile.empty() && !job.ParamSetFailure.Failed) WriteProgramEnd(lib);
  WriteMachineData(lib);
  lib.ReportProgress(0, 0, 0);
}

void AddNeueZeile(Library& lib, const RowHeader& row) {
  const JobState& job = lib.job;
  if (job.RowCount > 0 && !job.RowsSkipped && job.ModelImageOn) AddModelRow(lib);
  TakeRowHeader(lib, row);
}

void DllSpeicherFrei(Library& lib) { lib.ReleaseMemory(); }

const std::string& DllGetKommentar(Library& lib, uint16_t line) {
  const JobState& job = lib.job;
  const std::vector<std::string>& list =
      job.JacquardShown ? job.JacquardViews[lib.kept.ShownJacquardView & 1].Labels : job.RowComments;
  lib.CommentResult = line >= 1 && line <= list.size() ? list[line - 1] : std::string();
  return lib.CommentResult;
}

}  // namespace corvalin
