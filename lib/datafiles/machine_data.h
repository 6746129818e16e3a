// The output step: image files, index file and text files of the machine data file set.
#ifndef CORVALIN_DATAFILES_MACHINE_DATA_H_
#define CORVALIN_DATAFILES_MACHINE_DATA_H_

namespace corvalin {
class Library;

// Continues the main progress with steps 15 to 21.
void WriteMachineData(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_MACHINE_DATA_H_
