// Machine files back to knitout, on the largest programs of the corpus written by others
// (../shared/knitout-corpus; skipped where it is absent): to-knitout of a written set alone;
// the whole round trip (the program's set, to-knitout, the set of the knitout written back);
// and the diff of the program against its own set in knitting terms, each natively through the
// linked-in core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/text_util.h"
#include "commands/fabric_source.h"
#include "convert/to_knitout.h"
#include "driver/job_driver.h"
#include "driver/linked_core.h"
#include "formats/program_source.h"
#include "readback/fabric_diff.h"

namespace {

namespace fs = std::filesystem;

// By size of the file and by machine rows.
const char* const kPrograms[] = {"knitout-tools__examples_image-tube-diag.k", "knitout-tools__examples_entrelac.k"};

fs::path Scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("corvalin_round_trip_bench_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The program's set, written once into `dir`; its index path, or empty.
std::string WriteSet(const std::string& program_path, const fs::path& dir, const host::Exports& exports) {
  host::ProgramSource source;
  host::ParseError fault;
  if (!host::LoadProgramSource(program_path, false, &source, &fault)) return std::string();
  host::RunOptions options;
  options.output_path = (dir / "OUT.IDX").string();
  options.quiet = true;
  options.log_tests = false;
  host::RunReport report;
  host::RunJob(exports, source.content.program, options, &report);
  return report.MachineFilesComplete() ? options.output_path : std::string();
}

std::string Path(int which) { return std::string(CORVALIN_CORPUS_DIR) + "/" + kPrograms[which]; }

void BM_ToKnitout(benchmark::State& state) {
  if (!fs::exists(Path(state.range(0)))) return state.SkipWithError("no knitout corpus");
  const fs::path dir = Scratch("to_knitout");
  const std::string index = WriteSet(Path(state.range(0)), dir, *host::LinkedCore());
  if (index.empty()) return state.SkipWithError("the program gives no set");
  host::FileSet set;
  host::LoadFileSet(index, &set);
  size_t bytes = 0;
  for (auto _ : state) {
    host::ToKnitoutResult result;
    std::string error;
    if (!host::SetToKnitout(set, {}, &result, &error)) return state.SkipWithError(error.c_str());
    bytes = result.text.size();
    benchmark::DoNotOptimize(result.text.data());
  }
  state.counters["rows"] = set.Rows();
  state.counters["knitout_bytes"] = static_cast<double>(bytes);
  state.SetLabel(kPrograms[state.range(0)]);
  fs::remove_all(dir);
}
BENCHMARK(BM_ToKnitout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Program to set A, A back to knitout, the knitout to set B, and the two sets compared.
void BM_RoundTrip(benchmark::State& state) {
  if (!fs::exists(Path(state.range(0)))) return state.SkipWithError("no knitout corpus");
  const fs::path dir = Scratch("round_trip");
  const host::Exports& exports = *host::LinkedCore();
  bool equal = false;
  for (auto _ : state) {
    fs::remove_all(dir / "a");
    fs::remove_all(dir / "b");
    const std::string a = WriteSet(Path(state.range(0)), dir / "a", exports);
    host::FileSet set;
    host::LoadFileSet(a, &set);
    host::ToKnitoutResult result;
    std::string error;
    host::SetToKnitout(set, {}, &result, &error);
    const std::string back = (dir / "back.k").string();
    host::WriteFileReplacing(back, result.text);
    const std::string b = WriteSet(back, dir / "b", exports);
    equal = !b.empty();
    for (const char* ext : {"IDX", "D01", "D02", "D03", "D05", "D06", "D09", "D11", "D12"}) {
      equal = equal && host::ReadFileBytes(a.substr(0, a.size() - 3) + ext) == host::ReadFileBytes(b.substr(0, b.size() - 3) + ext);
    }
  }
  state.counters["byte_equal"] = equal ? 1 : 0;
  state.SetLabel(kPrograms[state.range(0)]);
  fs::remove_all(dir);
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// diff PROGRAM SET: the program's own job, its rows tied to its lines, the comparison.
void BM_DiffProgramAgainstItsSet(benchmark::State& state) {
  if (!fs::exists(Path(state.range(0)))) return state.SkipWithError("no knitout corpus");
  const fs::path dir = Scratch("diff");
  const host::Exports& exports = *host::LinkedCore();
  const std::string index = WriteSet(Path(state.range(0)), dir / "set", exports);
  bool same = false;
  for (auto _ : state) {
    fs::remove_all(dir / "job");
    fs::create_directories(dir / "job");
    host::FabricSide program, set;
    host::ReadFabric(Path(state.range(0)), "", &exports, (dir / "job").string(), &program);
    host::ReadFabric(index, "", nullptr, "", &set);
    same = host::DiffFabrics(program, set).equal;
  }
  state.counters["same"] = same ? 1 : 0;
  state.SetLabel(kPrograms[state.range(0)]);
  fs::remove_all(dir);
}
BENCHMARK(BM_DiffProgramAgainstItsSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
