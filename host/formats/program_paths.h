// Paths that a program names: a knitting program file's `machine_file` and `output`, a knitout
// program's X-Machine-File header. A program may come from anyone, so such a path is resolved
// against the program file's folder, or against a folder the person running it names on the
// command line (--params for the machine parameter set, --output for the machine files), and
// may not leave it: no absolute path, no drive, no device, no ".." (nor a link) leading out.
// The machine parameter set's program template (beside the parameter file, extension D45) is
// found by the library in the same folder. Paths on the command line are the person's own and
// are used as given. Both program formats come through here (docs/knitting-program-format.md).
#ifndef CORVALIN_HOST_PROGRAM_PATHS_H_
#define CORVALIN_HOST_PROGRAM_PATHS_H_

#include <string>

#include "formats/program.h"

namespace host {

// Why `written` cannot be used inside `folder` ("an absolute path", "'..' leads out of the
// folder", ...), or empty when it stays inside. Both '/' and '\' separate names: a program
// is meant to run on either system.
std::string PathLeavingFolder(const std::string& folder, const std::string& written);

// The folders the person names on the command line; empty: not named.
struct PathRoots {
  std::string params;  // --params DIR
  std::string output;  // --output: a folder (ending in a separator, or one that exists) or the index file
};

// Resolves the job's machine parameter file in place, and chooses the index file: --output's
// file as given; else the program's `output` inside --output's folder or the program's folder;
// else STEM.IDX in --output's folder, or out/STEM.IDX from the working folder. False with
// "program:line:column: ..." in `error` for a path that leaves its folder.
bool ResolveProgramPaths(const std::string& program_path, const PathRoots& roots, const std::string& default_name,
                         JobHeader* job, std::string* output_path, std::string* error);

}  // namespace host

#endif  // CORVALIN_HOST_PROGRAM_PATHS_H_
