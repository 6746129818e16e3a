// The program text of the machine program and its statements.
#ifndef CORVALIN_PROGRAM_PROGRAM_TEXT_H_
#define CORVALIN_PROGRAM_PROGRAM_TEXT_H_

#include <cstdint>
#include <string>

namespace corvalin {
class Library;

// The statement of a repeat section (kind 1) or a needle section (kind 0).
void AddRepeatStatement(Library& lib, uint8_t kind, uint16_t first, uint16_t second,
                        const std::string& text);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_PROGRAM_TEXT_H_
