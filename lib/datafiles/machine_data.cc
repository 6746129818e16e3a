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
  ++lib.job.ProgressStep;
  lib.ReportProgress(0, kMainSteps, lib.job.ProgressStep);
}

// Value and name as the list shows them: "01250N12".
std::string Setting(const T_ModFsRec& rec) { return ZeroPadded(rec.Value, 5) + rec.Name; }

// Why the set was not written, after the disk message.
void TellSetNotWritten(Library& lib, const DiskErrorRecord& failure) {
  lib.Tell(messages::kDiskError);
  if (failure.ErrorClass == kErrorClassRefused && lib.job.ModelWidth > kMaxModelWidth) {
    lib.Tell(messages::kModelTooWide, std::to_string(lib.job.ModelWidth));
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
}

// The members of the set after the index and the images: the three texts and, with a parameter
// set, the working parameter file and the program file; without one, older files of those two
// names leave with the set.
bool AddTextFiles(Library& lib, FileSetWriter* set) {
  JobState& job = lib.job;
  if (!WriteTextFile(lib, 11, job.ExportHead, set) ||
      !WriteTextFile(lib, 12, job.SymbolDefinitions, set) ||
      !WriteTextFile(lib, 9, job.SpeedList + job.TakeDownList + job.DensityList, set)) {
    return false;
  }
  const std::string d10 = WorkingParamFilePath(job.OutputPath);
  const std::string d45 = ProgramFilePath(job.OutputPath);
  if (job.MachineParamFile.empty()) {
    set->Drop(d10);
    set->Drop(d45);
    return true;
  }
  return set->AddBytes(d10, job.D10Text) && set->AddBytes(d45, lib.kept.D45Text);
}

}  // namespace

bool WriteTextFile(Library& lib, int number, const std::string& text, FileSetWriter* set) {
  return set->AddBytes(DataFileName(lib.job.OutputPath, number), text);
}

void AppendDensityLines(Library& lib) {
  JobState& job = lib.job;
  for (size_t i = 0; i < job.DensitySets.size(); ++i) {
    const T_ModFs& set = job.DensitySets[i];
    if (set[0].Value == 0 && set[1].Value == 0 && set[2].Value == 0 && set[3].Value == 0) continue;
    job.DensityList += " " + job.ColourWord + " [" + SymbolLetter(i) + "]: " + job.FrontWord +
                       ": " + Setting(set[0]) + " (" + Setting(set[1]) + ") " + job.BackWord +
                       ": " + Setting(set[2]) + " (" + Setting(set[3]) + ")\r\n";
  }
}

void WriteMachineData(Library& lib) {
  JobState& job = lib.job;
  ClearDiskError(&job.DiskError);
  NextMainStep(lib);

  // Jobs whose data is known to be incomplete or unfit write nothing, so the older set stays.
  if (job.MemoryRefused) {
    lib.Tell(messages::kDiskError);
    lib.Tell(messages::kSetNoMemory);
    return;
  }
  if (job.ParamSetFailure.Failed) {
    lib.Tell(messages::kDiskError);
    lib.TellFileFailure(messages::kFileNotRead, job.ParamSetFailure);
    return;
  }

  FileSetWriter set(&job.DiskError);
  bool ok = job.ModelWidth <= kMaxModelWidth ? WriteIndexFile(lib, &set) : set.Refuse();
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
  ClearDiskError(&job.DiskError);
}

}  // namespace corvalin
