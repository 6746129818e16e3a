#include "shell/lifecycle.h"

#include <algorithm>
#include <new>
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
  JobState& job = lib.job;
  job.Settings.RailCount = s.RailCount;
  // Held at the 16-bit limit: a wrapped count would leave rails without rows.
  job.Settings.BarRows =
      s.RailCount > 0 ? static_cast<uint16_t>(std::min(2 * s.RailCount + 1, 65535)) : 0;
  job.Settings.CombInfo.Margin = s.CombMargin;
  job.Settings.CombInfo.Pattern = s.CombPattern;

  ObjectSet& st = lib.stores;
  for (int plane = 1; plane <= 9; ++plane) {
    st.SimPlane(plane).SetWidth(plane == 4 ? 2u * s.NeedleCount : s.NeedleCount);
  }
  st.BarColourPlane.SetCount(job.Settings.BarRows);
  st.BarPathPlane.SetCount(job.Settings.BarRows);
  st.BarSymbolPlane.SetCount(job.Settings.BarRows);

  // Division rounds toward zero, so a width of 0 gives (0, -1) for kind 0.
  const int w0 = s.WidthKind0;
  job.Settings.HalfWidthLeft[0] = static_cast<int16_t>((w0 - 1) / 2);
  job.Settings.HalfWidthRight[0] = static_cast<int16_t>(w0 - job.Settings.HalfWidthLeft[0] - 1);
  const int w = s.WidthKinds123;
  const int left = std::max(0, (w - 1) / 2);
  const int right = std::max(0, w - left - 1);
  for (int kind = 1; kind <= 3; ++kind) {
    job.Settings.HalfWidthLeft[kind] = static_cast<int16_t>(left);
    job.Settings.HalfWidthRight[kind] = static_cast<int16_t>(right);
  }
}

// The host's parameter file into D10Text and the program template beside it into `d45`. A
// missing template is no program template; a file that is there but cannot be read stops the
// job's machine files, and the person running the job hears of it at once.
void ReadParameterSet(Library& lib, std::string* d45) {
  JobState& job = lib.job;
  const std::string template_path = WithoutLastThree(job.Settings.MachineParamFile) + "D45";
  platform::Status status = ReadWholeFile(job.Settings.MachineParamFile, &job.Texts.D10Text);
  if (status.ok() && platform::FileExists(template_path)) status = ReadWholeFile(template_path, d45);
  if (status.ok()) return;
  job.Texts.D10Text.clear();
  d45->clear();
  RecordFailure(&job.Records.ParamSetFailure, status);
  lib.TellFileFailure(messages::kFileNotRead, job.Records.ParamSetFailure);
}

// The working copies of the machine parameter set and the head lines of the lists.
void PrepareModelImage(Library& lib, const InitSettings& s) {
  JobState& job = lib.job;
  ObjectSet& st = lib.stores;
  const uint32_t width = static_cast<uint32_t>(job.Settings.NeedleCount) + 2 * kControlCells;
  for (T_ModBild* plane : {&st.ModelCarrierPlane, &st.ModelSymbolPlane, &st.ModelRangePlane,
                           &st.ModelTrackPlane, &st.ModelDensityPlane}) {
    plane->SetWidth(width);
  }

  // The host's parameter set is read once; the job works on it in memory (D10Text, D45Text)
  // and the job end writes both with the machine file set, so the working files on disk
  // change only together with the rest of the set.
  std::string d45;
  if (!job.Settings.MachineParamFile.empty()) {
    ReadParameterSet(lib, &d45);
    job.Settings.ParamFileFamily =
        MachineFamilyOf(ReadKeyIn(job.Texts.D10Text, "!M_COMP", ':') + " " +
                        ReadKeyIn(job.Texts.D10Text, "!M_TYP", ':'));
  }
  job.Model.SpeedList = " \r\n" + lib.Translate("Geschwindigkeit:") + "\r\n";
  job.Model.TakeDownList = " \r\n" + lib.Translate("Warenabzug:") + "\r\n";
  job.Output.DensityList = " \r\n" + lib.Translate("Festigkeit:") + "\r\n";

  if (!job.Settings.MachineParamFile.empty()) {
    job.Settings.MachineParamFile = WorkingParamFilePath(job.Settings.OutputPath);
    SetProgramText(lib, std::move(d45));
    if (job.Settings.ParamFileFamily == 3 && job.Settings.ClampPositions == "0") {
      const size_t at = UpperCase(lib.job.Texts.D45Text).find("$COMB;");
      if (at != std::string::npos) lib.job.Texts.D45Text.erase(at, 6);
    }
    if (s.ReadYarnLine != 0) job.Sim.YarnLine = ReadKeyIn(job.Texts.D10Text, "!YARNLINE", ':');
    // An unread parameter set is not edited: the job end writes no file of it.
    if (s.Gauge != 0 && !job.Records.ParamSetFailure.Failed) {
      const std::string gauge = std::to_string(s.Gauge);
      if (ReadKeyIn(job.Texts.D10Text, "!GAUGE", ':') != gauge) {
        WriteKeyLineIn(&job.Texts.D10Text, "!GAUGE          :" + gauge + ";", ':');
        if (lib.host.Message) {
          lib.ShowMessage(lib.Translate("Feinheit wurde ge\xE4ndert!"));
          lib.ShowMessage(lib.Translate("Bitte die Maschinenparameter kontrollieren"));
          lib.ShowMessage(std::string());
        }
      }
    }
  } else {
    // Working files of an earlier job leave with the next machine file set written.
    SetProgramText(lib, std::string());
  }

  job.Sim.OutputRows.First = s.FirstOutputRow;
  job.Sim.OutputRows.Last = s.LastOutputRow;
  job.Sim.RowsSkipped = 1;
  if (job.Sim.OutputRows.Last == 0) {
    job.Sim.OutputRows.Last = kRowLimit;
    job.Sim.RowsSkipped = 0;
  }
}

}  // namespace

const uint8_t* SimSymbolTable() { return kSimSymbolTable; }

void DllInit(Library& lib, const InitSettings& s, HostCallbacks callbacks) {
  JobState& job = lib.job;
  // Counters, flags, lists and tables to their start values; the output row range, the
  // jacquard views and the carrier slots with them.
  ResetJobState(&job);

  job.Settings.NeedleCount = s.NeedleCount;
  job.Settings.RackingBed = s.RackingBed;
  job.Settings.StitchCodes = s.StitchCodes;
  job.Settings.SimulationOn = s.SimulationOn;
  job.Settings.ModelImageOn = s.ModelImageOn;
  job.Settings.LeftMargin = s.LeftMargin;
  job.Settings.NoLeftMargin = s.LeftMargin == 0 ? 1 : 0;
  job.Model.ModelWidth = s.NeedleCount;

  job.Settings.OutputPath = s.OutputPath;
  // A set that a process left in the middle of its commit is whole again before anything of
  // this job reads or writes beside it.
  RecoverMachineFileSet(job.Settings.OutputPath);
  job.Settings.MachineParamFile =
      platform::FileExists(s.MachineParamFile) ? s.MachineParamFile : "";
  job.Settings.MachineName = s.MachineName;
  job.Settings.CarrierLetterOrder = s.CarrierLetterOrder;
  lib.host = std::move(callbacks);

  job.Settings.ColourWord = lib.Translate("Farbe");
  job.Settings.DensityWord = lib.Translate("Festigkeit");
  job.Settings.FrontWord = lib.Translate("vorne");
  job.Settings.BackWord = lib.Translate("hinten");
  job.Settings.Front1Word = lib.Translate("1. Fs vorne");
  job.Settings.Back1Word = lib.Translate("1. Fs hinten");
  job.Settings.Front2Word = lib.Translate("2. Fs vorne");
  job.Settings.Back2Word = lib.Translate("2. Fs hinten");

  lib.stores.NeedleInfos.SetWidth(job.Settings.NeedleCount);
  job.Settings.ClampPositions = s.ClampPositions;
  ResizeNeedleArrays(&job, job.Settings.NeedleCount);

  if (job.Settings.SimulationOn) SizeSimulation(lib, s);

  job.Settings.FeedOffsets = {0, 0, static_cast<int16_t>(-s.FeedOffset),
                              static_cast<int16_t>(s.FeedOffset)};
  job.Settings.MachineFamily = MachineFamilyOf(job.Settings.MachineName);

  if (job.Settings.ModelImageOn) {
    PrepareModelImage(lib, s);
  } else {
    job.Model.SpeedList.clear();
    job.Model.TakeDownList.clear();
    job.Output.DensityList.clear();
    job.Settings.MachineParamFile.clear();
    job.Settings.ParamFileFamily = 0;
  }

  ApplyStartStatements(lib, s.TzValue, s.TzUValue, s.TzNValue, s.KoppValue, s.ProgramName,
                       s.WaValue);
  if (!job.Settings.MachineParamFile.empty()) {
    LoadSpeedTable(lib);
    LoadDensityRegisters(lib);
  }
}

InfoEndeResult InfoEndeBegin(Library& lib, uint16_t needle_dev_reduce) {
  lib.job.Settings.NeedleDevReduce = needle_dev_reduce;
  return InfoEndeResult{lib.job.Sim.DirectionChangeCount, lib.job.Records.BlockCount};
}

namespace {

// False for a job without rows or model image: it has no steps and no progress display.
bool FinishJob(Library& lib) {
  JobState& job = lib.job;
  if (job.Sim.RowCount > 0 && !job.Sim.RowsSkipped && job.Settings.ModelImageOn) AddModelRow(lib);
  if (job.Sim.RowCount == 0 || !job.Settings.ModelImageOn) return false;

  using Step = void (*)(Library&);
  static constexpr Step kFinishingSteps[14] = {
      FitCarriers,
      SplitCarrierRows,
      RemoveEmptyRows,
      [](Library& l) { if (l.job.Sim.ClampSeen) MarkLastUses(l); },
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
  job.Output.ProgressStep = 0;
  for (Step step : kFinishingSteps) {
    ++job.Output.ProgressStep;
    lib.ReportProgress(0, kMainSteps, job.Output.ProgressStep);
    step(lib);
  }
  // A parameter set that could not be read is not edited; the output step says why it writes
  // nothing.
  if (!job.Settings.MachineParamFile.empty() && !job.Records.ParamSetFailure.Failed)
    WriteProgramEnd(lib);
  WriteMachineData(lib);
  return true;
}

}  // namespace

void InfoEndeFinish(Library& lib) {
  try {
    if (!FinishJob(lib)) return;
  } catch (const std::bad_alloc&) {
    // Memory the finishing steps or the output step needed beyond the stores: the set is not
    // written (a set begun is abandoned or, in its commit, left to its intent record), and the
    // host hears it as of any other set not written.
    lib.NoteMemoryRefused();
    lib.Tell(messages::kDiskError);
    lib.Tell(messages::kSetNoMemory);
  }
  lib.ReportProgress(0, 0, 0);
}

void AddNeueZeile(Library& lib, const RowHeader& row) {
  const JobState& job = lib.job;
  if (job.Sim.RowCount > 0 && !job.Sim.RowsSkipped && job.Settings.ModelImageOn) AddModelRow(lib);
  TakeClampAndCutter(lib, row);
  TakeRowHeader(lib, row);
}

void DllSpeicherFrei(Library& lib) { lib.ReleaseMemory(); }

const std::string& DllGetKommentar(Library& lib, uint16_t line) {
  const JobState& job = lib.job;
  const std::vector<std::string>& list =
      job.Sim.JacquardShown ? job.Sim.JacquardViews[lib.job.Sim.ShownJacquardView & 1].Labels
                            : job.Sim.RowComments;
  lib.CommentResult = line >= 1 && line <= list.size() ? list[line - 1] : std::string();
  return lib.CommentResult;
}

}  // namespace corvalin
