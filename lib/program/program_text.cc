#include "program/program_text.h"

#include "frame/library.h"

namespace corvalin {

void AddRepeatStatement(Library& lib, uint8_t kind, uint16_t first, uint16_t second,
                        const std::string& text) {}

}  // namespace corvalin
