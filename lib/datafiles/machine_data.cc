#include "datafiles/machine_data.h"

#include "datafiles/data_file.h"
#include "datafiles/file_set.h"
#include "datafiles/image_file.h"
#include "datafiles/index_file.h"
#include "util/key_files.h"
#include "job/library.h"
#include "job/messages.h"
#include "job/symbol_alphabet.h"
#include "job/vocabulary.h"
#include "program/program_text.h"

namespace corvalin {
namespace {

constexpr uint16_t kMainSteps = 21;

void NextMainStep(Library& lib) {
  ++lib.job.Output.ProgressStep;
  lib.ReportProgress(0, kMainSteps, lib.job.Output.ProgressStep);
}

// Value and name as the list shows them: "01250N12".
std::string Setting(const T_ModFsRec& rec) { return ZeroPadded(rec.Value, 5) + rec.Name; }

// Why the set was not written, after the disk message.
void TellSetNotWritten(Library& lib, const DiskErrorRecord& failure) {
  lib.Tell(messages::kDiskError);
  if (failure.ErrorClass == kErrorClassRefused && lib.job.Model.ModelWidth > kMaxModelWidth) {
    lib.Tell(messages::kModelTooWide, std::to_string(lib.job.Model.ModelWidth));
  } else if (failure.ErrorClass == kErrorClassBusy) {
    lib.Tell(messages::kSetLocked, lib.job.Settings.OutputPath);
  } else {
    lib.TellFileFailure(messages::kFileNotWritten, failure);
  }
}

// What a commit could not clean up or put back; the set itself is told about by its caller.
void TellRemains(Library& lib, const FileSetWriter& set) {
  for (const std::string& path : set.unrestored()) lib.Tell(messages::kOldNotRestored, path);
  for (const DiskErrorRecord& leftover : set.leftovers()) {
    lib.TellFileFailure(messages::kLeftover, leftover);
  }
  if (set.unflushed().Failed) lib.TellFileFailure(messages::kFolderNotFlushed, set.unflushed());
}

// The members of the set after the index and the images: the three texts and, with a parameter
// set, the working parameter file and the program file; without one, older files of those two
// names leave with the set.
bool AddTextFiles(Library& lib, FileSetWriter* set) {
  JobState& job = lib.job;
  if (!WriteTextFile(lib, 11, job.Model.ExportHead, set) ||
      !WriteTextFile(lib, 12, job.Model.SymbolDefinitions, set) ||
      !WriteTextFile(lib, 9, job.Model.SpeedList + job.Model.TakeDownList + job.Output.DensityList,
                     set)) {
    return false;
  }
  const std::string d10 = WorkingParamFilePath(job.Settings.OutputPath);
  const std::string d45 = ProgramFilePath(job.Settings.OutputPath);
  if (job.Settings.MachineParamFile.empty()) {
    set->Drop(d10);
    set->Drop(d45);
    return true;
  }
  return set->AddBytes(d10, job.Texts.D10Text) && set->AddBytes(d45, ProgramText(lib));
}

}  // namespace

bool WriteTextFile(Library& lib, int number, const std::string& text, FileSetWriter* set) {
  return set->AddBytes(DataFileName(lib.job.Settings.OutputPath, number), text);
}

void AppendDensityLines(Library& lib) {
  JobState& job = lib.job;
  for (size_t i = 0; i < job.Model.DensitySets.size(); ++i) {
    const T_ModFs& set = job.Model.DensitySets[i];
    if (set[0].Value == 0 && set[1].Value == 0 && set[2].Value == 0 && set[3].Value == 0) continue;
    job.Output.DensityList += " " + job.Settings.ColourWord + " [" + SymbolLetter(i) +
                              "]: " + job.Settings.FrontWord + ": " + Setting(set[0]) + " (" +
                              Setting(set[1]) + ") " + job.Settings.BackWord + ": " +
                              Setting(set[2]) + " (" + Setting(set[3]) + ")\r\n";
  }
}

std::vector<std::string> MachineFileTargets(const std::string& output_path) {
  std::vector<std::string> targets = {output_path};
  for (const int number : {1, 2, 3, 5, 6, 9, 11, 12}) targets.push_back(DataFileName(output_path, number));
  targets.push_back(WorkingParamFilePath(output_path));
  targets.push_back(ProgramFilePath(output_path));
  return targets;
}

void RecoverMachineFileSet(const std::string& output_path) {
  if (output_path.empty()) return;
  RecoverFileSet(ShortStem(output_path), MachineFileTargets(output_path));
}

void WriteMachineData(Library& lib) {
  JobState& job = lib.job;
  ClearDiskError(&job.Output.DiskError);
  NextMainStep(lib);

  // Jobs whose data is known to be incomplete or unfit write nothing, so the older set stays.
  if (job.Records.MemoryRefused) {
    lib.Tell(messages::kDiskError);
    lib.Tell(messages::kSetNoMemory);
    return;
  }
  if (job.Records.ParamSetFailure.Failed) {
    lib.Tell(messages::kDiskError);
    lib.TellFileFailure(messages::kFileNotRead, job.Records.ParamSetFailure);
    return;
  }

  // The lock is held from before the first file to after the commit.
  FileSetWriter set(&job.Output.DiskError, ShortStem(job.Settings.OutputPath));
  bool ok = job.Model.ModelWidth <= kMaxModelWidth ? set.Begin() && WriteIndexFile(lib, &set) : set.Refuse();
  for (size_t i = 0; ok && i < kModelPlaneNumbers.size(); ++i) {
    NextMainStep(lib);
    ok = WriteImageFile(lib, kModelPlaneNumbers[i], &set);
  }
  if (ok) {
    lib.ReportProgress(1, 0, 0);
    NextMainStep(lib);
    AppendDensityLines(lib);
    ok = AddTextFiles(lib, &set) && set.Commit();
  }
  if (!ok) {
    set.Abandon();
    TellSetNotWritten(lib, set.failure());
  }
  TellRemains(lib, set);
  ClearDiskError(&job.Output.DiskError);
}

}  // namespace corvalin
