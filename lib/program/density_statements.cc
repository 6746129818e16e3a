/*
 * Builds the density statements of one density set and inserts them into the program text through
 * EditStatement. CombinationOf maps the machine family and the parameter-set family to three
 * things: a statement shape, whether set 0 first writes default statements, and whether values
 * pass through Stoll. The FD shape writes all four settings in one statement. The W and NP shapes
 * write one statement each for a used back 1 and a used front 1 setting, back first, using the
 * register from the job's register lists.
 */
#include "program/density_statements.h"

#include <algorithm>

#include "util/key_files.h"
#include "job/library.h"
#include "program/program_text.h"
#include "job/symbol_alphabet.h"

namespace corvalin {
namespace {

enum class Shape { kNone, kWLong, kWShort, kNp, kFd };

struct Combination {
  Shape shape = Shape::kNone;
  bool defaults = false;  // the default statements come with set 0
  bool stoll = false;     // values of a STOLL design are converted
};

// Design and set must both lie in 1..5, and the set must be one of the cases listed; otherwise the
// shape is kNone. Example: design 5 with set 2 gives W-long with defaults and conversion. Set 5
// never converts, even with design 5.
Combination CombinationOf(uint8_t design, uint8_t set) {
  const bool stoll_design = design == 5;
  if (design < 1 || design > 5) return {};
  switch (set) {
    case 1:
    case 2: return {Shape::kWLong, true, stoll_design};
    case 4: return {Shape::kWShort, true, stoll_design};
    case 5: return {Shape::kNp, false, false};
    case 3: return {Shape::kFd, false, stoll_design};
    default: return {};
  }
}

uint16_t ValueOf(const T_ModFsRec& setting) { return static_cast<uint16_t>(setting.Value); }

// Pads the shorter side word to the longer word's length, with at most 17 blanks: "vorne" against
// "hinten" gets one.
std::string Blanks(size_t longer, size_t shorter) {
  return std::string(longer > shorter ? std::min<size_t>(longer - shorter, 17) : 0, ' ');
}

struct Sides {
  std::string front, back;
};

Sides SideTexts(const JobState& job, const T_ModFsRec& f1, const T_ModFsRec& b1) {
  const std::string front_fill =
      Blanks(job.Settings.BackWord.size(), job.Settings.FrontWord.size());
  const std::string back_fill = Blanks(job.Settings.FrontWord.size(), job.Settings.BackWord.size());
  const uint8_t set = job.Settings.ParamFileFamily;
  // For design 5 with a W set, the settings' own names replace the side words, but they are still
  // padded by the lengths of the words.
  if (job.Settings.MachineFamily == 5 && (set == 1 || set == 2 || set == 4)) {
    return {f1.Name + front_fill, b1.Name + back_fill};
  }
  return {job.Settings.FrontWord + front_fill, job.Settings.BackWord + back_fill};
}

// One register statement of the W-long, W-short or NP shape; empty when the shape has no
// text for the call.
std::string RegisterStatement(const JobState& job, Shape shape, int index, uint16_t reg,
                              uint32_t value, const std::string& side) {
  // A negative index marks the default statements, which carry no trailing comment.
  const bool commented = index >= 0;
  const char letter = SymbolLetter(index);
  switch (shape) {
    case Shape::kWLong: {
      std::string s = " $W" + ZeroPadded(reg, 2) + "=" + Dens(value) + ";";
      if (commented) s += "{ " + job.Settings.DensityWord + " [" + letter + "] " + side + " }";
      return s;
    }
    case Shape::kWShort: {
      std::string s = "$W" + ZeroPadded(reg, 2) + "=" + Dens(value) + ";";
      if (commented) s += "{ " + side + " }";
      return s;
    }
    case Shape::kNp:
      if (!commented) return std::string();
      // NP shows one decimal, taken from the hundredths without rounding: 1205 gives "12.0" and 99
      // gives "01.9". The default statements have no NP text.
      return "$NP" + ZeroPadded(reg, 2) + "=" + Dens(value) + "." +
             ZeroPadded(static_cast<int32_t>(value % 100), 2).substr(0, 1) + "," +
             job.Settings.DensityWord + " [" + letter + "] " + side + ";";
    default:
      return std::string();
  }
}

// The whole set in one two-line statement; a setting without a name is named by the set's
// letter and the translated setting word.
std::string FdStatement(const JobState& job, int index, const T_ModFsRec& f1, uint32_t vf1,
                        const T_ModFsRec& f2, uint32_t vf2, const T_ModFsRec& b1, uint32_t vb1,
                        const T_ModFsRec& b2, uint32_t vb2) {
  const char letter = SymbolLetter(index);
  // A named setting is written as it stands. An unnamed one becomes, for example, " [a] 2. Fs
  // hinten ".
  const auto name = [&](const T_ModFsRec& setting, const std::string& word) {
    return setting.Name.empty() ? " [" + std::string(1, letter) + "] " + word + " " : setting.Name;
  };
  return " $FD[" + std::string(1, letter) + "]= D" + Dens(vf1) + " {" +
         name(f1, job.Settings.Front1Word) + "}" + " - D" + Dens(vb1) + " {" +
         name(b1, job.Settings.Back1Word) + "} " + "," + "\r\n" + "          D" + Dens(vf2) + " {" +
         name(f2, job.Settings.Front2Word) + "}" + " - D" + Dens(vb2) + " {" +
         name(b2, job.Settings.Back2Word) + "} " + ";";
}

// Entry 0 belongs to the defaults (index -1), so set k reads entry k + 1. An index outside the
// list gives 65535.
uint16_t RegisterAt(const std::array<uint16_t, 20>& registers, int index) {
  const int entry = index + 1;
  return entry >= 0 && entry < static_cast<int>(registers.size()) ? registers[entry] : 65535;
}

}  // namespace

std::string Dens(uint32_t value) {
  return ZeroPadded(static_cast<int32_t>(std::max<uint32_t>(value / 100, 1)), 2);
}

uint32_t Stoll(uint32_t value) { return (value > 600 ? value - 600 : 0) * 100 / 19; }

void AddDensityStatements(Library& lib, int index, const T_ModFsRec& f1, const T_ModFsRec& f2,
                          const T_ModFsRec& b1, const T_ModFsRec& b2) {
  const JobState& job = lib.job;
  const Combination combination =
      CombinationOf(job.Settings.MachineFamily, job.Settings.ParamFileFamily);
  // Indexes outside -1..18 write nothing.
  if (combination.shape == Shape::kNone || index < -1 || index > 18) return;

  // The defaults use 100 for every setting, which Dens writes as "01". The recursive call has
  // index -1, so it cannot recurse again.
  if (index == 0 && combination.defaults) {
    const T_ModFsRec unit{100, std::string()};
    AddDensityStatements(lib, -1, unit, unit, unit, unit);
  }
  const auto convert = [&](const T_ModFsRec& setting) -> uint32_t {
    return combination.stoll ? Stoll(ValueOf(setting)) : ValueOf(setting);
  };

  if (combination.shape == Shape::kFd) {
    // An FD set whose four settings are all 0 is left out. Otherwise any zeros among them are
    // written as "D01".
    if (ValueOf(f1) == 0 && ValueOf(f2) == 0 && ValueOf(b1) == 0 && ValueOf(b2) == 0) return;
    EditStatement(lib,
                  FdStatement(job, index, f1, convert(f1), f2, convert(f2), b1, convert(b1), b2,
                              convert(b2)),
                  "$Y", '=', true);
    return;
  }

  const Sides sides = SideTexts(job, f1, b1);
  // NP statements go in front of "$W"; the other shapes go in front of "$Y".
  const std::string anchor = combination.shape == Shape::kNp ? "$W" : "$Y";
  const auto apply = [&](const std::string& statement) {
    if (!statement.empty()) EditStatement(lib, statement, anchor, '=', true);
  };
  // Back is written before front, each only when its setting is used. Front 2 and back 2 reach
  // only FD statements.
  if (ValueOf(b1) != 0) {
    apply(RegisterStatement(job, combination.shape, index,
                            RegisterAt(lib.job.Texts.BackDensityRegisters, index), convert(b1),
                            sides.back));
  }
  if (ValueOf(f1) != 0) {
    apply(RegisterStatement(job, combination.shape, index,
                            RegisterAt(lib.job.Texts.FrontDensityRegisters, index), convert(f1),
                            sides.front));
  }
}

}  // namespace corvalin
