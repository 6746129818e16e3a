// Stitch-density statements: each density set of the model image written into the program
// text in the shape that the parameter set's machine family understands.
#ifndef CORVALIN_PROGRAM_DENSITY_STATEMENTS_H_
#define CORVALIN_PROGRAM_DENSITY_STATEMENTS_H_

#include <cstdint>
#include <string>

#include "job/job_state.h"

namespace corvalin {
class Library;

// The whole part of a density in hundredths, at least 1, two digits: 1250 gives "12", 40 "01".
std::string Dens(uint32_t value);
// A density of a STOLL design converted for other machines: max(0, v - 600) * 100 / 19. Kept
// wider than 16 bits, so large densities are not wrapped.
uint32_t Stoll(uint32_t value);

// Writes the statements of density set `index` (0..18; -1 for the default statements, which
// set 0 makes first where the family combination has them) with the settings front 1, front 2,
// back 1 and back 2. Values are densities in hundredths, read as unsigned 16-bit; 0 is unused.
// Registers come from entry index + 1 of FrontDensityRegisters and BackDensityRegisters.
void AddDensityStatements(Library& lib, int index, const T_ModFsRec& f1, const T_ModFsRec& f2,
                          const T_ModFsRec& b1, const T_ModFsRec& b2);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_DENSITY_STATEMENTS_H_
