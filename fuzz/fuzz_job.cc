// Drives one job through the core operations in an order and with values chosen by the input:
// whatever the host sends, the library must neither crash nor touch memory outside its arrays.
// The first byte picks the shape: the wide ranges, many rails, and the output step, which
// writes the machine file set (with one of the sample parameter sets) into a folder of this
// process and reads it back.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/text_util.h"
#include "fuzz_input.h"
#include "job/library.h"
#include "job_ops.h"
#include "job_output.h"
#include "shell/lifecycle.h"

namespace corvalin {
namespace {

const char* const kParamSets[] = {"VK1", "VK3", "VK4", "SHIMA", "STOLL"};

// The sample parameter sets, copied once into the process's folder: the job reads them there.
std::string ParamSet(int which) {
  const std::filesystem::path dir = FuzzFolder() / "params";
  const std::string name = kParamSets[which % std::size(kParamSets)];
  const std::filesystem::path d10 = dir / (name + ".D10");
  if (!std::filesystem::exists(d10)) {
    for (const char* ext : {".D10", ".D45"}) {
      const auto bytes = host::ReadFileBytes(std::string(CORVALIN_SOURCE_DIR "/samples/params/") + name + ext);
      if (!bytes || !host::WriteFileReplacing((dir / (name + ext)).string(), *bytes)) __builtin_trap();
    }
  }
  return d10.string();
}

void RunJob(FuzzInput& in) {
  const uint8_t shape_byte = in.Byte();
  JobShape shape;
  shape.wide = shape_byte & 1;
  shape.many_rails = (shape_byte & 0x0E) == 0x0E;
  const bool output = shape_byte & 0x10;
  const bool params = output && (shape_byte & 0x20);

  HostMemoryLimit memory;
  MessageCount messages;
  Library lib;
  InitSettings settings = FuzzSettings(in, shape);
  const std::string index_path = (FuzzFolder() / "FUZZ.IDX").string();
  if (output) settings.OutputPath = index_path;
  if (params) settings.MachineParamFile = ParamSet(shape_byte >> 6);
  const HostCallbacks callbacks = messages.Callbacks(in.Text(12));
  DllInit(lib, settings, callbacks);
  JobOps ops(lib, shape, callbacks);
  ops.KeepFiles(settings.OutputPath, settings.MachineParamFile);
  const uint16_t reduce = in.Word() % 100;
  ops.Run(in);
  if (output) {
    EndJobAndCheck(lib, index_path, params && !lib.job.Settings.MachineParamFile.empty(), reduce,
                   &messages);
  } else {
    DllInfoEnde(lib, reduce, [](const InfoEndeResult&) {});
  }
  DllSpeicherFrei(lib);
}

}  // namespace
}  // namespace corvalin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvalin::FuzzInput in(data, size);
  corvalin::RunJob(in);
  return 0;
}
