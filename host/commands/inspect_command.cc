// `corvalin_host inspect INDEXFILE [--raw] [--pictures DIR]`: exit 0 when the whole set was read
// (and the pictures written), 1 when a file is missing or damaged, 2 for wrong arguments.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "commands/commands.h"
#include "commands/exit_codes.h"
#include "commands/help.h"
#include "commands/options.h"
#include "outputs/inspect_picture.h"
#include "outputs/plane_picture.h"
#include "readback/inspect.h"

namespace host {

int InspectCommand(int argc, char** argv) {
  std::string pictures;
  bool raw = false;
  std::vector<std::string> operands;
  OptionTable table;
  table.Flag("--raw", &raw).Text("--pictures", "DIR", &pictures, false).Operands({"INDEXFILE"}, 1, &operands);
  std::string fault;
  if (!table.Parse(argc, argv, 2, &fault)) return UsageFault("inspect", fault);
  const std::string& index_path = operands[0];
  // --raw skips the summary entirely; InspectFileSet handles the pictures itself and its result
  // maps to 0 or 1.
  if (raw) return InspectFileSet(index_path, pictures) ? kExitOk : kExitInput;

  FileSet set;
  const bool read = LoadFileSet(index_path, &set);
  // Problems are printed before the read result is checked, so a set that fails to load still
  // explains why.
  for (const std::string& p : set.problems) std::fprintf(stderr, "%s\n", p.c_str());
  if (!read) return kExitInput;
  WriteSummary(set, [](const std::string& text) { std::printf("%s\n", Cp1252ToUtf8(text).c_str()); });
  // A set that loaded but reported problems still gets its summary and pictures, yet exits 1.
  bool ok = set.problems.empty();
  if (!pictures.empty()) {
    const std::string stem = std::filesystem::path(index_path).stem().string();
    for (int p = 0; p < kPlaneCount; ++p) {
      if (!set.planes[p]) continue;
      const PlaneInfo& plane = PlaneOf(p);
      // For example an index file JOB.IDX gives pictures named DIR/JOB-<plane ext>.png, one for
      // each plane the set contains.
      const std::string path = (std::filesystem::path(pictures) / (stem + "-" + plane.ext + ".png")).string();
      std::string note;
      if (WriteKnitterPlane(set, p, path, &note)) {
        std::printf("picture of %s %s: %s%s\n", plane.ext, plane.name, path.c_str(), note.c_str());
      } else {
        std::fprintf(stderr, "%s: cannot write the picture%s\n", path.c_str(), note.c_str());
        // A picture that fails is reported and the remaining planes are still written.
        ok = false;
      }
    }
  }
  return ok ? kExitOk : kExitInput;
}

}  // namespace host
