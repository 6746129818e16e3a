// `corvalin_host diff A B`: two fabrics compared in knitting terms, each a knitout program, a
// knitting program file or a machine file set (docs/inspect-and-diff.md). A program is run
// through the library into a set of its own first.
#ifndef CORVALIN_HOST_FABRIC_DIFF_COMMAND_H_
#define CORVALIN_HOST_FABRIC_DIFF_COMMAND_H_

#include <string>

#include "fabric_diff.h"
#include "library_loader.h"

namespace host {

// Reads one side of a comparison: a set as it stands; a program through a job of the library
// (`exports`) whose set goes into the folder `scratch`, with its rows tied back to its lines.
// `params` is the folder of parameter sets, as `run --params` takes it. False after the reason
// is printed.
bool ReadFabric(const std::string& path, const std::string& params, const Exports* exports, const std::string& scratch,
                FabricSide* side);
// True when the file starts as an index file does.
bool IsFileSet(const std::string& path);

// Exit 0 the fabrics are the same, 1 they differ, 2 one cannot be read (or made) whole, or wrong
// arguments. `diff --files A.IDX B.IDX` compares two sets file by file instead.
int FabricDiffCommand(int argc, char** argv, const std::string& default_library);

}  // namespace host

#endif  // CORVALIN_HOST_FABRIC_DIFF_COMMAND_H_
