// The machine program: names of its two working files and the statement editing of the
// program text held in memory (`D45Text`).
#ifndef CORVALIN_PROGRAM_PROGRAM_TEXT_H_
#define CORVALIN_PROGRAM_PROGRAM_TEXT_H_

#include <cstdint>
#include <string>

namespace corvalin {
class Library;

// `OutputPath` without its last three characters: "C:\PRG\MUSTER.ABC" gives "C:\PRG\MUSTER.".
// The working parameter file is LongStem + "D10", the program file LongStem + "D45".
std::string LongStem(const std::string& output_path);
// `OutputPath` without its last four characters: "C:\PRG\MUSTER"; the machine data files.
std::string ShortStem(const std::string& output_path);
std::string WorkingParamFilePath(const std::string& output_path);
std::string ProgramFilePath(const std::string& output_path);

// Sets, inserts or removes one statement of `text`. The key is the statement's name: the text
// before `separator`, counted in the statement as given but taken from it with blanks and
// control characters trimmed (so " $W05=12;" has the key "$W05="). Every occurrence of the key
// is removed up to its ';' outside round and square brackets, with a comment in braces that
// follows it after blanks. With `insert`, the statement then takes the place of the first
// occurrence, or, when there was none, goes on a line of its own in front of the first `anchor`
// (at the very beginning when the anchor is empty or absent).
// An occurrence whose ';' or whose comment's '}' is missing ends at the end of its line.
void EditStatementIn(std::string* text, const std::string& statement, const std::string& anchor,
                     char separator, bool insert);
// Removes the statement whose key starts at `at`, then a comment in braces after blanks, as
// EditStatementIn does with every occurrence of a key.
void RemoveStatementAt(std::string* text, size_t at, size_t key_length);
// The same on `D45Text`; every statement change of the program text goes through here.
void EditStatement(Library& lib, const std::string& statement, const std::string& anchor,
                   char separator, bool insert);

// The program text as it stands, with every statement made so far.
const std::string& ProgramText(Library& lib);
// Replaces the program text (the job start).
void SetProgramText(Library& lib, std::string text);

// A repeat section (kind 1: register `number`) or a needle section (kind 0: the next free
// register) as statement "$Wnn=vv;  {comment}" in front of "$W"; only when both the design's
// and the parameter set's machines are of families 1 to 3. `number` is unused for kind 0.
void AddRepeatStatement(Library& lib, uint8_t kind, uint16_t number, uint16_t value,
                        const std::string& comment);

}  // namespace corvalin

#endif  // CORVALIN_PROGRAM_PROGRAM_TEXT_H_
