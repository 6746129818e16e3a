// Closing parameter lines and the program file, written at program end.
#ifndef CORVALIN_PROGRAM_PROGRAM_END_H_
#define CORVALIN_PROGRAM_PROGRAM_END_H_

#include <cstdint>

namespace corvalin {
class Library;

// The closing key lines of the working parameter file (D10Text). The program file is the
// program text as it stands (D45Text); both are written with the machine file set.
void WriteProgramEnd(Library& lib);

// A carrier slot is used for the first time: its letter joins the colour list while that holds
// fewer than 23.
void AddCarrierUsed(Library& lib, uint8_t slot);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_PROGRAM_END_H_
