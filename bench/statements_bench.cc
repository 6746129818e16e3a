// Needle-section and repeat statements into the program text, as a program with tens of
// thousands of needle sections sends them (each names the next free register): the statements
// alone, from the first to the text that the job end writes. The label is a hash of that text,
// which a faster version must leave as it was.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "job/library.h"
#include "program/program_text.h"

namespace corvalin {
namespace {

// The statement markers of the sample templates, in their order.
constexpr char kTemplate[] = "{ template }\r\n$W;\r\n&W();\r\n$Y=11;\r\n$V;\r\n$FF_COLOR;\r\n&INIT();\r\n&END= [];\r\n";

uint32_t Hash(const std::string& text) {
  uint32_t h = 2166136261u;
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

void BM_NeedleSectionStatements(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  Library lib;
  std::string text;
  for (auto _ : state) {
    lib.job.Settings.MachineFamily = 1;
    lib.job.Settings.ParamFileFamily = 1;
    lib.job.Texts.NextWRegister = 1;
    SetProgramText(lib, kTemplate);
    for (int i = 1; i <= sections; ++i) {
      AddRepeatStatement(lib, 0, 1, static_cast<uint16_t>(i % 100), "S" + std::to_string(i));
      // A repeat section now and then takes a register of its own again.
      if (i % 1000 == 0) AddRepeatStatement(lib, 1, static_cast<uint16_t>(i / 1000), 3, "Muster");
    }
    text = ProgramText(lib);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
  char label[32];
  std::snprintf(label, sizeof label, "text %08x", Hash(text));
  state.SetLabel(label);
}
BENCHMARK(BM_NeedleSectionStatements)->Arg(20000)->Arg(65535)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvalin
