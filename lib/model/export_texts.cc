/*
 * Builds three pieces of export text in the job's model fields, each line ended with "\r\n".
 * WriteDensityDefinitions adds the density statements of the job's density sets. BuildExportHead
 * writes the model width and row count, then lets CloseNeedleSections adjust
 * job.Sim.NeedleSections before listing them. BuildSymbolDefinitions counts how often each symbol
 * stands in the needle cells of the model symbol plane. It writes one definition per defined
 * symbol, most used first, then the fixed carrier-function block.
 */
#include "model/export_texts.h"

#include <array>
#include <cstdint>
#include <string>

#include "job/library.h"
#include "job/symbol_alphabet.h"
#include "model/finishing_util.h"
#include "program/density_statements.h"
#include "program/program_text.h"
#include "sim/row_intake.h"

namespace corvalin {
namespace {

// Symbol values below this have a slot in kSymbolDefinitions. Only these are summed and written,
// so any needle cell holding 44 to 255 is tallied but never defined.
constexpr int kSymbolCount = 44;

// Export name and number for one symbol, found by the symbol's value as the array index.
struct SymbolDefinition {
  const char* name;  // nullptr: the symbol has no definition
  // Written after ".1009\" in the symbol's definition line.
  int number;
};

// Indexed by symbol. The names are the design system's own, misspellings included.
constexpr std::array<SymbolDefinition, kSymbolCount> kSymbolDefinitions = {{
    {nullptr, 0},
    {nullptr, 0},
    {"STITCH FRONT - SHORT TUCK REAR", 6},
    {"STITCH FRONT SHORT - SHORT TUCK REAR", 7},
    {"TUCK FRONT - SHORT TUCK REAR", 8},
    {"TUCK FRONT SHORT - SHORT TUCK REAR", 9},
    {"STITCH FRONT SHORT - STITCH REAR", 30},
    {"STITCH REAR", 19},
    {"STITCH FRONT - TUCK REAR", 11},
    {"STITCH FRONT SHORT - TUCK REAR", 12},
    {"STITCH FRONT SHORT TUCK REAR WIHTOUT YF", 38},
    {"TUCK FRONT - TUCK REAR", 13},
    {"TUCK FRONT", 3},
    {"NO KNITTING", 5},
    {"SHORT TUCK FRONT", 4},
    {"SHORT STITCH SHORT", 2},
    {"TUCK FRONT SHORT - TUCK REAR", 14},
    {"ALL KNIT", 16},
    {"TRANSFER TO REAR", 26},
    {"TRANSFER TO FRONT", 25},
    {"TUCK REAR", 15},
    {"STITCH FRONT", 1},
    {"TUCK FRONT - STITCH REAR", 17},
    {"TUCK FRONT SHORT - STITCH REAR", 18},
    {nullptr, 0},
    {"PRESS OFF FRONT", 27},
    {"STITCH FRONT - SHORT STITCH REAR", 20},
    {"STITCH FRONT SHORT - SHORT STITCH REAR", 21},
    {"TUCK FRONT SHORT - SHORT STITCH REAR", 22},
    {"TUCK FRONT - SHORT STITCH REAR", 23},
    {"SHORT STITCH REAR", 24},
    {"SHORT TUCK FRONT STITCH REAR WIHTOUT YF", 39},
    {"PRESS OFF FRONT AND REAR", 28},
    {"PRESS OFF REAR", 29},
    {"SPLIT TO REAR", 37},
    {"SPLIT SHORT TO REAR", 35},
    {"TUCK FRONT WITHOUT YARNFEEDER", 32},
    {"TUCK REAR WITHOUT YARNFEEDER", 33},
    {"TUCK FRONT AND REAR SHORT WITHOUT YF", 31},
    {nullptr, 0},
    {nullptr, 0},
    {"SHORT TUCK REAR", 10},
    {"SPLIT SHORT TO FRONT", 34},
    {"SPLIT TO FRONT", 36},
}};

// One entry of the INTARSIADEFINITIONS block: the letter goes in brackets, the key after "YC-",
// the name in braces and the number after ".1009\".
struct CarrierFunction {
  char letter;
  const char* key;
  const char* name;
  int number;
};

// Written in this order on every export, whatever the model holds.
constexpr std::array<CarrierFunction, 9> kCarrierFunctions = {{
    {'a', "NOFUN", "NOFUN", 40},
    {'n', "HPGL", "FLOAT HPGL", 41},
    {'o', "HPGR", "FLOAT HPGR", 42},
    {'l', "HPML", "FLOAT HPML", 43},
    {'m', "HPMR", "FLOAT HPMR", 44},
    {'d', "KPGL", "FLOAT KPGL", 45},
    {'e', "KPGR", "FLOAT KPGR", 46},
    {'b', "KPML", "FLOAT KPML", 47},
    {'c', "KPMR", "FLOAT KPMR", 48},
}};

// The block is a header line, then three lines per entry. The first entry gives " [a],YC-NOFUN,"
// then " {NOFUN}=.1009\40;" then " ", each ended with "\r\n".
std::string CarrierFunctionBlock() {
  std::string block = "  \r\n {INTARSIADEFINITIONS}\r\n";
  for (const CarrierFunction& f : kCarrierFunctions) {
    block += std::string(" [") + f.letter + "],YC-" + f.key + ",\r\n";
    block += std::string(" {") + f.name + "}=.1009\\" + std::to_string(f.number) + ";\r\n";
    block += " \r\n";
  }
  return block;
}

}  // namespace

void WriteDensityDefinitions(Library& lib) {
  // Nineteen sets are read, indexes 0 to 18, so DensitySets must hold at least that many; each
  // passes its first four values.
  for (int i = 0; i < 19; ++i) {
    const T_ModFs& set = lib.job.Model.DensitySets[i];
    AddDensityStatements(lib, i, set[0], set[1], set[2], set[3]);
  }
  // Runs once, after all nineteen sets have added their statements.
  EditStatement(lib, "&END= [];", std::string(), '=', false);
}

// Replaces any earlier head. Width 120 and 300 rows give " AN=120;" and " KL=300x1x0;".
void BuildExportHead(Library& lib) {
  JobState& job = lib.job;
  std::string& head = job.Model.ExportHead;
  head =
      " {-------------------}\r\n"
      " { Import from VK900 }\r\n"
      " {-------------------}\r\n"
      " \r\n"
      " AN=" +
      std::to_string(job.Model.ModelWidth) +
      ";\r\n"
      " KL=" +
      std::to_string(job.Model.ModelRowCount) +
      "x1x0;\r\n"
      " \r\n"
      " PF=1;\r\n"
      " \r\n";
  // Must run before the list is read, so NeedleDev shows the sections as NeedleDevReduce leaves
  // them; sections {10,20,5} with reduce 12 list as "18[j],5[n]".
  CloseNeedleSections(lib, job.Model.ModelWidth, job.Settings.NeedleDevReduce);

  head += " NeedleDev=";
  bool listed = false;
  // Sections with no needles left are skipped; each other one is written as count[letter] with a
  // trailing comma, which pop_back removes from the last one.
  for (const NeedleSection& section : job.Sim.NeedleSections) {
    if (section.Needles > 0) {
      head += std::to_string(section.Needles) + "[" + SymbolLetter(section.Code) + "],";
      listed = true;
    }
  }
  // With every section used up the line keeps its "=" and states an empty list, rather than
  // losing the "=" to the closing ";".
  if (listed) head.pop_back();
  head += ";\r\n \r\n";
}

void BuildSymbolDefinitions(Library& lib) {
  JobState& job = lib.job;
  T_ModBild& plane = lib.stores.ModelSymbolPlane;
  // Rows narrower than the needle cells (a plane not sized for this job) are read only as far
  // as they reach.
  const uint32_t needle_end =
      std::min<uint32_t>(kControlCells + job.Settings.NeedleCount,
                         plane.ElementSize > kControlCells ? plane.ElementSize - kControlCells : 0);
  // Four tallies taken in turn: neighbouring cells mostly hold the same symbol, and one tally
  // would wait on its own last increment for every cell.
  std::array<std::array<uint32_t, 256>, 4> tallies{};
  // Rows are numbered from 1; a row the plane does not hold is skipped.
  for (uint32_t row = 1; row <= job.Model.ModelRowCount; ++row) {
    const uint8_t* cells = plane.Existing(static_cast<uint16_t>(row));
    if (cells == nullptr) continue;
    PrefetchRow(plane, row + 2);
    uint32_t cell = kControlCells;
    // Goes four cells at a time while four remain. With 7 needles, the first four cells go here
    // and the last three go to the loop below.
    for (; cell + 4 <= needle_end; cell += 4) {
      ++tallies[0][cells[cell]];
      ++tallies[1][cells[cell + 1]];
      ++tallies[2][cells[cell + 2]];
      ++tallies[3][cells[cell + 3]];
    }
    for (; cell < needle_end; ++cell) ++tallies[0][cells[cell]];
  }
  // Only the first kSymbolCount values of the four tallies are added together.
  std::array<uint32_t, kSymbolCount> counts{};
  for (int s = 0; s < kSymbolCount; ++s) {
    counts[s] = tallies[0][s] + tallies[1][s] + tallies[2][s] + tallies[3][s];
  }

  std::string& text = job.Model.SymbolDefinitions;
  text = " \r\n";
  // Selection by repeated maximum. Strict ">" keeps the lower symbol on ties, so 'r' (17) comes
  // before 'v' (21) when both count 500. Zeroing the winner writes each symbol at most once, and
  // the loop stops when no count is left.
  for (;;) {
    int best = 0;
    for (int s = 1; s < kSymbolCount; ++s) {
      if (counts[s] > counts[best]) best = s;
    }
    if (counts[best] == 0) break;
    counts[best] = 0;
    // Symbols without a definition cannot stand in needle cells; one that does anyway is left
    // out rather than written without a name.
    const SymbolDefinition& d = kSymbolDefinitions[best];
    if (d.name == nullptr) continue;
    text += " \r\n";
    text += std::string("  [") + SymbolLetter(best) + "]\r\n";
    text += std::string("  {") + d.name + "}=.1009\\" + std::to_string(d.number) + ";\r\n";
  }
  // Appended even when no symbol was written, for example with zero rows.
  text += CarrierFunctionBlock();
}

}  // namespace corvalin
