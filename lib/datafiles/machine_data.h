// The output step: image files, index file and text files of the machine data file set.
#ifndef CORVALIN_DATAFILES_MACHINE_DATA_H_
#define CORVALIN_DATAFILES_MACHINE_DATA_H_

#include <string>
#include <vector>

namespace corvalin {
class Library;

class FileSetWriter;

// Writes the machine file set of OutputPath as a whole (datafiles/file_set.h): the index, the
// five image files, the three text files and, with a parameter set, the working parameter file
// and the program file. Continues the main progress with steps 15 to 21, and stops after the
// step that failed. When any file fails, the model is refused, the parameter set could not be
// read or memory was refused in the job, no file of the older set is touched and the message
// callback hears "Fehler beim Diskhandling" and then the cause.
void WriteMachineData(Library& lib);

// Adds text file `number` (short stem + ".Dnn") with exactly `text` to the set. False on
// failure, recorded in the set and lib.job.Output.DiskError.
bool WriteTextFile(Library& lib, int number, const std::string& text, FileSetWriter* set);

// One line per density set with a non-zero value, appended to DensityList.
void AppendDensityLines(Library& lib);

// Every file a set of `output_path` may have: the index, the image and text files, the working
// parameter file and the program file.
std::vector<std::string> MachineFileTargets(const std::string& output_path);

// At the job start: a commit of the output path's set that a process left unfinished is put
// back to the older set, when no other process is writing the set (datafiles/file_set.h).
void RecoverMachineFileSet(const std::string& output_path);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_MACHINE_DATA_H_
