// One side of a comparison in knitting terms (docs/inspect-and-diff.md): a machine file set as
// it stands, or a program run through the library into a set of its own, its machine rows tied
// back to its lines.
#ifndef CORVALIN_HOST_COMMANDS_FABRIC_SOURCE_H_
#define CORVALIN_HOST_COMMANDS_FABRIC_SOURCE_H_

#include <string>

#include "driver/library_loader.h"
#include "readback/fabric_diff.h"

namespace host {

// True when the file starts as an index file does.
bool IsFileSet(const std::string& path);

// Reads one side: a set as it stands; a program through a job of the library (`exports`) whose
// set goes into the folder `scratch`, with its rows tied back to its lines. `params` is the
// folder of parameter sets, as `run --params` takes it; a program whose parameter set cannot be
// read runs without one (it changes no stitch). False after the reason is printed.
bool ReadFabric(const std::string& path, const std::string& params, const Exports* exports, const std::string& scratch,
                FabricSide* side);

// A folder of its own under the system's temporary folder, removed with everything in it when
// the object goes; empty when none could be made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace host

#endif  // CORVALIN_HOST_COMMANDS_FABRIC_SOURCE_H_
