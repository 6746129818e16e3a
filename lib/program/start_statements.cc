#include "program/start_statements.h"

#include "frame/library.h"

namespace corvalin {

void ApplyStartStatements(Library& lib, uint16_t tz, uint16_t tz_u, uint16_t tz_n, uint16_t kopp,
                          const std::string& program_name, uint16_t wa) {}
void LoadSpeedTable(Library& lib) {}
void LoadDensityRegisters(Library& lib) {}

}  // namespace corvalin
