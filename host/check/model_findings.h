// What the whole-program check finds in a knitout program through the knitout model: the
// knitting a machine does without complaint that still loses yarn or fabric (a transfer from an
// empty needle, knitting where the fabric was dropped, long floats, loops piled up, carriers
// left in, a hook never released, a carrier whose yarn a transfer moved to the other side of its
// next stitch). Each finding has a stable code, its severity and its knitout line.
#ifndef CORVALIN_HOST_MODEL_FINDINGS_H_
#define CORVALIN_HOST_MODEL_FINDINGS_H_

#include <string>
#include <vector>

#include "formats/knitout_model.h"

namespace host {

enum class Severity : uint8_t { kError, kWarning };
const char* SeverityName(Severity severity);  // "error", "warning"

// The limits of the warnings, as `check` takes them from its command line.
struct CheckLimits {
  int max_float = 10;  // needles between two stitches of a carrier; longer is a warning
  int max_stack = 3;   // loops on one needle; more is a warning
};

// A finding of the knitout model, with the line (and the needle and carrier) it concerns.
struct ModelFinding {
  const char* code = "";  // stable: "xfer-empty", "knit-after-drop", "float", ...
  Severity severity = Severity::kWarning;
  int line = 0;
  std::string needle;
  std::string carrier;
  std::string what;
};

// Runs the program through the model and gives its findings in line order. A program the model
// stops in (which the import refuses first) gives the findings up to that point.
std::vector<ModelFinding> FindModelFindings(const knitout_model::Program& program, const CheckLimits& limits);

}  // namespace host

#endif  // CORVALIN_HOST_MODEL_FINDINGS_H_
