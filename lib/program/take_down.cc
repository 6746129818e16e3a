#include "program/take_down.h"

#include "frame/library.h"

namespace corvalin {

void AddTakeDownStatement(Library& lib, uint8_t slot, const std::string& text) {}

}  // namespace corvalin
