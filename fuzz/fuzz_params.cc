// The machine parameter set from the input: a key-line parameter file and the program template
// beside it, read at job start (start statements, speed table, density registers, the yarn line
// and the gauge), edited through the job (repeat and needle-section statements, densities) and
// closed at program end, then written with the machine file set and read back. Besides, the
// key-line helpers on the same text: a value written under a plain key reads back as written.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/text_util.h"
#include "fuzz_input.h"
#include "job/library.h"
#include "job_ops.h"
#include "job_output.h"
#include "util/key_files.h"

namespace corvalin {
namespace {

// A key and a value of letters and digits: what the library itself writes.
std::string Plain(FuzzInput& in, size_t limit) {
  static const char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_!";
  std::string s;
  for (size_t n = in.Byte() % (limit + 1); n > 0; --n) s.push_back(kPlain[in.Byte() % (sizeof(kPlain) - 1)]);
  return s;
}

void KeyLines(FuzzInput& in, std::string text) {
  const std::string key = "!" + Plain(in, 12);
  const std::string value = Plain(in, 40);
  const char separator = ":="[in.Byte() & 1];
  ReadKeyIn(text, key, separator);
  // Every line that starts with the key gets the value after its own separator; one without a
  // separator keeps its text in front of the value and reads back otherwise.
  bool without_separator = false;
  for (const std::string& line : SplitLines(text)) {
    if (line.compare(0, key.size(), key) == 0 && line.find(separator) == std::string::npos) without_separator = true;
  }
  WriteKeyLineIn(&text, key + std::string(in.Byte() % 4, ' ') + separator + value + ";", separator);
  if (!without_separator && ReadKeyIn(text, key, separator) != value) __builtin_trap();
}

void RunJob(FuzzInput& in) {
  const std::string d10 = in.Bytes(in.Word());
  const std::string d45 = in.Bytes(in.Word());
  KeyLines(in, d10);

  const std::filesystem::path dir = FuzzFolder() / "set";
  const std::string param_path = (dir / "PARAM.D10").string();
  if (!host::WriteFileReplacing(param_path, d10) || !host::WriteFileReplacing((dir / "PARAM.D45").string(), d45)) {
    __builtin_trap();
  }
  JobShape shape;
  HostMemoryLimit memory;
  MessageCount messages;
  Library lib;
  InitSettings settings = FuzzSettings(in, shape);
  settings.ModelImageOn = 1;
  settings.OutputPath = (FuzzFolder() / "PARAMJOB.IDX").string();
  settings.MachineParamFile = param_path;
  const HostCallbacks callbacks = messages.Callbacks();
  DllInit(lib, settings, callbacks);
  JobOps ops(lib, shape, callbacks);
  ops.KeepFiles(settings.OutputPath, settings.MachineParamFile);
  const uint16_t reduce = in.Word() % 100;
  ops.Run(in);
  EndJobAndCheck(lib, settings.OutputPath, !lib.job.Settings.MachineParamFile.empty(), reduce,
                 &messages, true);
  DllSpeicherFrei(lib);
}

}  // namespace
}  // namespace corvalin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvalin::FuzzInput in(data, size);
  corvalin::RunJob(in);
  return 0;
}
