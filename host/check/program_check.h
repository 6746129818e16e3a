// The whole-program check: the library's collision report of every row, the host's own
// findings (knitting without a carrier, carrier jumps, rails the machine lacks), and for knitout
// what the knitout model finds (check/model_findings.h), named by the program line they come from,
// each with a stable code and a severity, and printed as one table in which findings of one
// code are one line. The parts here call no export; the command that drives the library is in
// commands/check_command.cc.
#ifndef CORVALIN_HOST_PROGRAM_CHECK_H_
#define CORVALIN_HOST_PROGRAM_CHECK_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/model_findings.h"
#include "formats/knitout.h"
#include "formats/program.h"
#include "formats/program_source.h"

namespace host {

enum class FindingKind {
  kFacingNeedles,      // report record 1
  kCarrierOverNeedle,  // record 2
  kCarriersTooClose,   // record 3
  kNoCarrier,          // knit, tuck or split codes in a row without a carrier stroke
  kJump,               // a stroke starts away from where its carrier stands
  kMissingRail,        // a stroke on a rail beyond the job's rails
  kImportWarning,      // a warning of the knitout import
  kModel,              // a finding of the knitout model
  kProgramError,       // what the import or the run refuses: the program cannot be made
};

struct Finding {
  FindingKind kind = FindingKind::kFacingNeedles;
  int line = 0;  // line of the program file
  int row = 0;   // row of the program, 1-based; 0: none
  std::string needle;
  std::string bed;
  std::string carrier;
  std::string what;
  // The finding's stable code and its severity; empty: the kind's own (CodeOf, SeverityOf).
  std::string code;
  Severity severity = Severity::kWarning;
  bool severity_given = false;
};

// The stable code of a finding ("facing-needles", "float", ...) and its severity.
std::string CodeOf(const Finding& finding);
Severity SeverityOf(const Finding& finding);

// A finding of the knitout model, or a fault that keeps the program from being made.
Finding FindingOfModel(const ModelFinding& model, int row);
Finding FindingOfError(const ParseError& error);

// One record of the library's collision report (docs/collision-report.md).
struct CollisionRecord {
  int type = 0;  // 1, 2 or 3
  int needle = 0;      // type 1: column - LeftMargin
  int bed = 0;         // type 2: 1 front, 2 back
  int rail = 0;        // types 2 and 3 (carrier A)
  char letter = ' ';   // types 2 and 3 (carrier A)
  int rail_b = 0;      // type 3
  char letter_b = ' '; // type 3
  int position = 0;    // types 2 and 3: position of the carrier (A)
};

// Reads the report text; false when it does not follow the record layout.
bool ParseCollisionReport(std::string_view text, std::vector<CollisionRecord>* out);

// What the findings are named by: the program and, for a knitout import, its row sources and
// carrier names (a .kpf has none; its rows name their own lines and slots).
struct CheckSource {
  const Program* program = nullptr;
  const std::vector<RowSource>* rows = nullptr;
  const std::vector<std::string>* carrier_names = nullptr;
  const std::vector<SourceNote>* warnings = nullptr;  // joined to the table as findings
  int needle_offset = 0;
};

// What the findings of a program read from a file are named by.
CheckSource CheckSourceOf(const ProgramSource& source);

// The host's own findings, from the program alone.
std::vector<Finding> HostFindings(const CheckSource& source);

// The program row (1-based) whose knitout lines hold `line`, 0: none.
int RowOfLine(const std::vector<RowSource>& rows, int line);

// For knitout: the knitout model's findings of the program's `text`, each with its row, added
// to `findings`, out of which go the import's warnings that the model says itself. Nothing for
// a knitting program file. `check` and the viewer page of `run` find the same.
void AddModelFindings(const ProgramSource& source, const std::string& text, const CheckLimits& limits,
                      std::vector<Finding>* findings);

// Errors first, then by line (findings without a line last).
void SortFindings(std::vector<Finding>* findings);

// The name findings give the carrier in `slot`: its knitout name, else "slot N".
std::string CarrierNameOf(const CheckSource& source, int slot);

// The findings of one row's collision report. `row_index` is 0-based over the program's rows;
// `slot_of` names the slot of a carrier by rail and letter (0: unknown).
void CollisionFindings(const CheckSource& source, size_t row_index, const Row& row,
                       const std::vector<CollisionRecord>& records,
                       const std::function<int(int rail, char letter)>& slot_of, std::vector<Finding>* out);

// The table, one line a code (a code found more than once gives its count and first lines),
// and a summary line. `notes` follow the table.
std::string FormatFindings(const std::vector<Finding>& findings, const std::vector<std::string>& notes = {});

// Every finding on a line of its own: line, severity, code, needle, carrier, what, tab-separated.
std::string ListFindings(const std::vector<Finding>& findings);

// How many findings are errors (with `strict`, warnings count as errors too).
int ErrorCount(const std::vector<Finding>& findings, bool strict);

}  // namespace host

#endif  // CORVALIN_HOST_PROGRAM_CHECK_H_
