// The loop-level knitout model: reading and running generated programs of 500 to 8,000 passes
// over 250 and 500 needles (all-needle knitting on both beds, and every fourth pass a racked
// transfer pass), to show the time is linear in the text; and the whole corpus of programs
// written by others (../shared/knitout-corpus, skipped where it is absent), read and run.
// Reported in bytes of knitout text per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "formats/knitout_model.h"

namespace host::knitout_model {
namespace {

std::string ProgramText(int passes, int needles) {
  std::string t = ";!knitout-2\n;;Machine: bench\n;;Carriers: 1 2 3\nx-stitch-number 5\ninhook 1\n";
  for (int n = needles - 1; n >= 0; --n) t += "tuck - " + std::string(n % 2 ? "f" : "b") + std::to_string(n) + " 1\n";
  t += "releasehook 1\n";
  for (int p = 0; p < passes; ++p) {
    if (p % 4 == 3) {
      // Every loop of the back bed moves to the front and back again, one needle over.
      t += "rack 1\n";
      for (int n = 0; n + 1 < needles; ++n) t += "xfer b" + std::to_string(n) + " f" + std::to_string(n + 1) + "\n";
      t += "rack 0\n";
      for (int n = 1; n < needles; ++n) t += "xfer f" + std::to_string(n) + " b" + std::to_string(n) + "\n";
      continue;
    }
    const bool rising = p % 2 == 0;
    for (int i = 0; i < needles; ++i) {
      const int n = rising ? i : needles - 1 - i;
      t += (rising ? "knit + f" : "knit - f") + std::to_string(n) + " 1\n";
      t += (rising ? "knit + b" : "knit - b") + std::to_string(n) + " 1 ;both beds\n";
    }
  }
  t += "outhook 1\n";
  return t;
}

void RunOnce(benchmark::State& state, const std::string& text, const std::string& name) {
  const Program program = ReadKnitout(text, name);
  Machine machine(program);
  machine.RunToEnd();
  if (machine.error()) state.SkipWithError(machine.error()->ToString().c_str());
  benchmark::DoNotOptimize(machine.loop_total());
}

// Args: passes, needles.
void BM_ReadAndRun(benchmark::State& state) {
  const std::string text = ProgramText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) RunOnce(state, text, "bench.k");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_Corpus(benchmark::State& state) {
  const std::filesystem::path folder = CORVALIN_CORPUS_DIR;
  std::vector<std::pair<std::string, std::string>> files;
  if (std::filesystem::is_directory(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".k") continue;
      if (auto text = ReadFileBytes(entry.path().string())) files.emplace_back(entry.path().filename().string(), *text);
    }
  }
  if (files.empty()) {
    state.SkipWithError("no corpus at " CORVALIN_CORPUS_DIR);
    return;
  }
  int64_t bytes = 0;
  for (const auto& f : files) bytes += static_cast<int64_t>(f.second.size());
  for (auto _ : state) {
    for (const auto& [name, text] : files) {
      const Program program = ReadKnitout(text, name);
      Machine machine(program);
      machine.RunToEnd();
      benchmark::DoNotOptimize(machine.loop_total());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.counters["programs"] = static_cast<double>(files.size());
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_ReadAndRun)
    ->Args({500, 250})->Args({2000, 250})->Args({8000, 250})->Args({2000, 500})->Args({8000, 500})
    ->ArgNames({"passes", "needles"})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Corpus)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace host::knitout_model

BENCHMARK_MAIN();
