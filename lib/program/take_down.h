// Take-down and comb statements of the machine program.
#ifndef CORVALIN_PROGRAM_TAKE_DOWN_H_
#define CORVALIN_PROGRAM_TAKE_DOWN_H_

#include <cstdint>
#include <string>

namespace corvalin {
class Library;

// Writes take-down definition slot + 1 from a row's take-down text.
void AddTakeDownStatement(Library& lib, uint8_t slot, const std::string& text);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_TAKE_DOWN_H_
