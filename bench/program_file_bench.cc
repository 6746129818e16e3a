// The stand-in host's knitting program parser on generated program texts: 2,000 and 60,000
// rows of 500 and 900 needles, the code strings written as repeated groups (short lines that
// expand a lot) or as literal strings (a character per needle, the bulk of a machine-made
// file), each row with several fields and a carrier stroke, every tenth with a collision test
// and per-needle densities. Reported in bytes of program text per second.
//
// Warm runs keep freed memory in the process, so that they time the parser rather than the
// kernel's first touch of fresh pages; "fresh" runs hand it back before every iteration, as a
// host that parses once in a new process finds it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/text_util.h"
#include "formats/program_file.h"

namespace host {
namespace {

enum class Codes { kGroups, kLiteral };

// A literal code string of `needles` characters that changes from row to row.
std::string LiteralCodes(int needles, int row, bool front) {
  static const char kKnit[] = "MmFfGgSsC-HhTR";
  std::string s(static_cast<size_t>(needles), '.');
  for (int n = 4; n < needles - 4; ++n) {
    const int k = (n + row * 3 + (front ? 0 : 1)) % 17;
    s[n] = k < 14 ? kKnit[k % 4 + (row % 5 == 4 ? 10 : 0)] : '.';
  }
  return s;
}

std::string GroupCodes(int needles, int row, bool front) {
  const int pairs = (needles - 8) / 2;
  switch (row % 3) {
    case 0:
      return front ? ".*4 (M.)*" + std::to_string(pairs) + " .*" : ".*4 (.M)*" + std::to_string(pairs) + " .*";
    case 1:
      return front ? ".*4 ((MF)*2 (.m)*3)*" + std::to_string(pairs / 5) + " .*" : ".* F*4";
    default:
      return front ? "(M-)*" : ".*4 (.T)*" + std::to_string(pairs) + " .*";
  }
}

std::string ProgramText(int rows, int needles, Codes codes) {
  std::string t;
  t += "# generated for the parser benchmark\n";
  t += "job\n  needles = " + std::to_string(needles) + "\n  left_margin = 4\n  rails = 2\n";
  t += "  machine_name = \"BREMWALDE VK1\"\n  program_name = \"BENCH\"\n  output = out/BENCH.IDX\n\n";
  t += "defaults\n  speed = 600\n  takedown = \"W10\"\n  density_front1 = 1100 N11\n  density_back1 = 1100 N11\n";
  t += "  front = .*4 (M.)*" + std::to_string((needles - 8) / 2) + " .*\n\n";
  for (int r = 0; r < rows; ++r) {
    t += r % 2 == 0 ? "row > speed=500 comment=\"row " : "row < speed=450 comment=\"row ";
    t += std::to_string(r + 1) + "\"\n";
    for (const bool front : {true, false}) {
      t += front ? "  front = " : "  back  = ";
      t += codes == Codes::kLiteral ? LiteralCodes(needles, r, front) : GroupCodes(needles, r, front);
      t += "   # the " + std::string(front ? "front" : "back") + " bed\n";
    }
    t += "  density_front2 = 1250 \"N 12.5\"\n  racking = " + std::to_string(r % 3 - 1) + "\n";
    if (r % 10 == 0) t += "  back_densities = 1100*8, 1200*" + std::to_string(needles / 2 - 8) + ", 1100*\n";
    t += "  carrier rail=1 slot=" + std::to_string(r % 6 + 1) + " from=-2 to=" + std::to_string(needles + 1) + " type=1\n";
    if (r % 10 == 0) t += "  crash pairs=on distance=2\n";
  }
  return t;
}

void CheckParsed(benchmark::State& state, const std::variant<Program, ParseError>& parsed, int rows) {
  if (const auto* e = std::get_if<ParseError>(&parsed)) {
    state.SkipWithError(e->ToString().c_str());
  } else if (std::get<Program>(parsed).row_count != rows) {
    state.SkipWithError("wrong row count");
  }
}

// Args: rows, needles, 0 for groups or 1 for literal code strings, 1 for fresh memory.
void BM_ParseProgram(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int needles = static_cast<int>(state.range(1));
  const bool fresh = state.range(3) != 0;
  const std::string text = ProgramText(rows, needles, state.range(2) != 0 ? Codes::kLiteral : Codes::kGroups);
  for (auto _ : state) {
    auto parsed = ParseProgram(text, "bench.kpf");
    benchmark::DoNotOptimize(parsed);
    state.PauseTiming();  // freeing the program is no part of reading it
    CheckParsed(state, parsed, rows);
    parsed = ParseError{};
    if (fresh) malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
}

// The same from a file, as the host takes it: read whole, then parsed, in fresh memory.
void BM_ReadAndParseProgramFile(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int needles = static_cast<int>(state.range(1));
  const std::string text = ProgramText(rows, needles, state.range(2) != 0 ? Codes::kLiteral : Codes::kGroups);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("corvalin_parser_bench_" + std::to_string(getpid()) + ".kpf")).string();
  if (!WriteFileReplacing(path, text)) {
    state.SkipWithError("cannot write the program file");
    return;
  }
  for (auto _ : state) {
    const auto bytes = ReadFileBytes(path, kMaxProgramBytes + 1);
    if (!bytes) {
      state.SkipWithError("cannot read the program file");
      break;
    }
    auto parsed = ParseProgram(*bytes, path);
    benchmark::DoNotOptimize(parsed);
    state.PauseTiming();
    CheckParsed(state, parsed, rows);
    parsed = ParseError{};
    malloc_trim(0);
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void Programs(benchmark::internal::Benchmark* b) {
  for (const int rows : {2000, 60000}) {
    for (const int needles : {500, 900}) {
      for (const int literal : {0, 1}) b->Args({rows, needles, literal, 0});
    }
  }
  b->Args({60000, 900, 0, 1})->Args({60000, 900, 1, 1});
  b->ArgNames({"rows", "needles", "literal", "fresh"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ParseProgram)->Apply(Programs);
BENCHMARK(BM_ReadAndParseProgramFile)->Args({60000, 900, 1})->ArgNames({"rows", "needles", "literal"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  // Freed memory stays in the process (up to the largest block glibc will take from the heap).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
