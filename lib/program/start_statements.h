// Statements and tables of the machine program made at job start.
#ifndef CORVALIN_PROGRAM_START_STATEMENTS_H_
#define CORVALIN_PROGRAM_START_STATEMENTS_H_

#include <cstdint>
#include <string>

namespace corvalin {
class Library;

void ApplyStartStatements(Library& lib, uint16_t tz, uint16_t tz_u, uint16_t tz_n, uint16_t kopp,
                          const std::string& program_name, uint16_t wa);
void LoadSpeedTable(Library& lib);
// A speed slot of the model image takes `speed`: the program's speed table follows.
void EnterSpeed(Library& lib, uint8_t slot, uint16_t speed);
void LoadDensityRegisters(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_START_STATEMENTS_H_
