// The output step: image files, index file and text files of the machine data file set.
#ifndef CORVALIN_DATAFILES_MACHINE_DATA_H_
#define CORVALIN_DATAFILES_MACHINE_DATA_H_

#include <string>

namespace corvalin {
class Library;

// Continues the main progress with steps 15 to 21. Without a writable index file nothing else
// is written; a failed image or text file costs only that file. Any failure is shown to the
// user once.
void WriteMachineData(Library& lib);

// Text file `number` (short stem + ".Dnn") with exactly `text`, replacing an older one only when
// complete. False on failure, recorded in lib.job.DiskError.
bool WriteTextFile(Library& lib, int number, const std::string& text);

// One line per density set with a non-zero value, appended to DensityList.
void AppendDensityLines(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_MACHINE_DATA_H_
