// Closing parameter lines and the program file, written at program end.
#ifndef CORVALIN_PROGRAM_PROGRAM_END_H_
#define CORVALIN_PROGRAM_PROGRAM_END_H_

namespace corvalin {
class Library;

void WriteProgramEnd(Library& lib);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_PROGRAM_END_H_
