#include "datafiles/machine_data.h"

#include "datafiles/data_file.h"
#include "datafiles/image_file.h"
#include "datafiles/index_file.h"
#include "frame/key_files.h"
#include "frame/library.h"
#include "model/symbol_alphabet.h"

namespace corvalin {
namespace {

constexpr uint16_t kMainSteps = 21;
constexpr int kImagePlanes[] = {1, 2, 4, 5, 6};

void NextMainStep(Library& lib) {
  ++lib.job.ProgressStep;
  lib.ReportProgress(0, kMainSteps, lib.job.ProgressStep);
}

// Value and name as the list shows them: "01250N12".
std::string Setting(const T_ModFsRec& rec) { return ZeroPadded(rec.Value, 5) + rec.Name; }

}  // namespace

bool WriteTextFile(Library& lib, int number, const std::string& text) {
  DiskErrorRecord* error = &lib.job.DiskError;
  WriteDataFileReplacing(DataFileName(lib.job.OutputPath, number), error, [&](Sink* sink) {
    return WriteData(sink, text.data(), text.size(), error);
  });
  return error->Failed == 0;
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
  bool failed = false;

  NextMainStep(lib);
  WriteIndexFile(lib);
  if (job.DiskError.Failed) {
    // The image and text files of an earlier program stay as they were.
    ClearDiskError(&job.DiskError);
    lib.ShowMessage(lib.Translate("Fehler beim Diskhandling"));
    return;
  }

  for (int plane : kImagePlanes) {
    NextMainStep(lib);
    WriteImageFile(lib, plane);
    failed = failed || job.DiskError.Failed != 0;
  }
  lib.ReportProgress(1, 0, 0);
  NextMainStep(lib);

  AppendDensityLines(lib);
  failed = !WriteTextFile(lib, 11, job.ExportHead) || failed;
  failed = !WriteTextFile(lib, 12, job.SymbolDefinitions) || failed;
  failed = !WriteTextFile(lib, 9, job.SpeedList + job.TakeDownList + job.DensityList) || failed;
  ClearDiskError(&job.DiskError);
  if (failed) lib.ShowMessage(lib.Translate("Fehler beim Diskhandling"));
}

}  // namespace corvalin
