// The whole-program check: the library's collision report of every row and the host's own
// findings (knitting without a carrier, carrier jumps, rails the machine lacks), named by the
// program line they come from and printed as one table. The parts here call no export; the
// command that drives the library is in check_command.cc.
#ifndef CORVALIN_HOST_PROGRAM_CHECK_H_
#define CORVALIN_HOST_PROGRAM_CHECK_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
};

struct Finding {
  FindingKind kind = FindingKind::kFacingNeedles;
  int line = 0;  // line of the program file
  int row = 0;   // row of the program, 1-based; 0: none
  std::string needle;
  std::string bed;
  std::string carrier;
  std::string what;
};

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

// The findings of one row's collision report. `row_index` is 0-based over the program's rows;
// `slot_of` names the slot of a carrier by rail and letter (0: unknown).
void CollisionFindings(const CheckSource& source, size_t row_index, const Row& row,
                       const std::vector<CollisionRecord>& records,
                       const std::function<int(int rail, char letter)>& slot_of, std::vector<Finding>* out);

// The table, one line a finding, and a summary line.
std::string FormatFindings(const std::vector<Finding>& findings);

}  // namespace host

#endif  // CORVALIN_HOST_PROGRAM_CHECK_H_
