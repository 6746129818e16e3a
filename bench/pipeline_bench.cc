// The whole pipeline, natively and in one process: a generated knitting program text is parsed,
// driven through the 25 procedures of the linked-in core (rows, selections, strokes, a
// collision test every row), finished with every machine file written into a temporary
// folder, and, in the second family, drawn as a picture. The program repeats an 8-pass cycle
// over one carrier: knit, knit/tuck, every other loop to the back and home again, knit, lace
// transfers and a racked transfer back, knit.
//
// Reported per run: the stages (parse, rows, job end, picture) in milliseconds. The families
// over rows (500/2,000/8,000 passes x 500 needles) and over needles (2,000 passes x
// 245/500/980) give the exponents: time ~ size^k, printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include "driver/job_driver.h"
#include "driver/linked_core.h"
#include "formats/program_file.h"
#include "outputs/picture_sink.h"

namespace host {
namespace {

std::string Num(int v) { return std::to_string(v); }

std::string CycleProgram(int passes, int needles) {
  const std::string n = Num(needles), half = Num(needles / 2), quarter = Num(needles / 4);
  std::string t;
  t.reserve(static_cast<size_t>(passes) * 120 + 512);
  t += "job\n  needles = " + Num(needles + 8) + "\n  left_margin = 4\n  racking_bed = back\n  rails = 1\n";
  t += "  machine_name = \"BREMWALDE VK1\"\n  program_name = \"PIPE\"\n\n";
  t += "defaults\n  speed = 600\n  takedown = \"W10\"\n  density_front1 = 1100 N11\n  density_back1 = 1100 N11\n";
  t += "  front = .*4 M*" + n + " .*\n\n";
  const std::string stroke = "  carrier rail=1 slot=1 from=-2 to=" + Num(needles + 1) + "\n";
  const std::string crash = "  crash pairs=on\n";
  for (int p = 0; p < passes; ++p) {
    switch (p % 8) {
      case 0:
      case 4:
        t += "row >\n" + stroke + crash;
        break;
      case 1:
        t += "row <\n  front = .*4 (MF)*" + half + " .*\n" + stroke + crash;
        break;
      case 2:
        t += "row > speed=300\n  front = .*4 (T.)*" + half + " .*\n  back = .*4 (R.)*" + half + " .*\n" + crash;
        break;
      case 3:
        t += "row < speed=300\n  front = .*4 (R.)*" + half + " .*\n  back = .*4 (T.)*" + half + " .*\n" + crash;
        break;
      case 5:
        t += "row < speed=300\n  front = .*4 (T...)*" + quarter + " .*\n  back = .*4 (R...)*" + quarter + " .*\n" + crash;
        break;
      case 6:
        // Racked by one: back needle k faces front needle k + 1.
        t += "row > speed=300 racking=1\n  front = .*5 (R...)*" + quarter + " .*\n  back = .*4 (T...)*" + quarter +
             " .*\n" + crash;
        break;
      default:
        t += "row <\n" + stroke + crash;
        break;
    }
  }
  return t;
}

struct Stages {
  double parse = 0, rows = 0, end = 0, picture = 0;
  double Total() const { return parse + rows + end + picture; }
};

// Whole-run times by (passes, needles, picture), for the exponents.
std::map<std::tuple<int, int, bool>, double>& Totals() {
  static std::map<std::tuple<int, int, bool>, double> totals;
  return totals;
}

void BM_Pipeline(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0));
  const int needles = static_cast<int>(state.range(1));
  const bool picture = state.range(2) != 0;
  const std::string text = CycleProgram(passes, needles);
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("corvalin_pipeline_" + Num(passes) + "_" + Num(needles));
  fs::create_directories(dir);
  const Exports* core = LinkedCore();
  Stages sum;
  int runs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto parsed = ParseProgram(text, "pipeline.kpf");
    const auto t1 = std::chrono::steady_clock::now();
    auto* program = std::get_if<Program>(&parsed);
    if (program == nullptr || core == nullptr) {
      state.SkipWithError("the program did not parse or no core is linked in");
      break;
    }
    RunOptions options;
    options.output_path = (dir / "PIPE.IDX").string();
    PictureSink sink((dir / "PIPE.png").string(), SimView::kSimulation, PictureLimits{}, 1);
    if (picture) options.sinks.push_back(&sink);
    options.quiet = true;
    options.log_tests = false;
    RunReport report;
    RunJob(*core, *program, options, &report);
    if (!report.MachineFilesComplete() || report.written_files.empty() || (picture && !sink.report().written)) {
      state.SkipWithError("the job did not write its files");
      break;
    }
    sum.parse += std::chrono::duration<double>(t1 - t0).count();
    sum.rows += report.times.rows;
    sum.end += report.times.job_end;
    sum.picture += report.times.picture;
    ++runs;
  }
  if (runs > 0) {
    state.counters["parse_ms"] = sum.parse * 1000 / runs;
    state.counters["rows_ms"] = sum.rows * 1000 / runs;
    state.counters["end_ms"] = sum.end * 1000 / runs;
    state.counters["picture_ms"] = sum.picture * 1000 / runs;
    state.counters["total_ms"] = sum.Total() * 1000 / runs;
    Totals()[{passes, needles, picture}] = sum.Total() / runs;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int picture : {0, 1}) {
    for (int passes : {500, 2000, 8000}) b->Args({passes, 500, picture});
    // 980, not 1,000: the image files hold at most 982 needles, and a wider model writes none.
    for (int needles : {245, 980}) b->Args({2000, needles, picture});
  }
}
BENCHMARK(BM_Pipeline)->Apply(Sizes)->ArgNames({"passes", "needles", "picture"})->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// k in time ~ size^k between two runs; nan where one of them did not run.
double Exponent(std::tuple<int, int, bool> a, std::tuple<int, int, bool> b) {
  const auto& t = Totals();
  const auto ia = t.find(a), ib = t.find(b);
  if (ia == t.end() || ib == t.end()) return std::nan("");
  const double size_a = std::get<0>(a) * static_cast<double>(std::get<1>(a));
  const double size_b = std::get<0>(b) * static_cast<double>(std::get<1>(b));
  return std::log(ib->second / ia->second) / std::log(size_b / size_a);
}

void PrintExponents() {
  for (const bool picture : {false, true}) {
    std::printf("%s: rows 500->2000 k=%.2f, 2000->8000 k=%.2f; needles 245->980 k=%.2f, 500->980 k=%.2f\n",
                picture ? "with picture" : "no picture", Exponent({500, 500, picture}, {2000, 500, picture}),
                Exponent({2000, 500, picture}, {8000, 500, picture}), Exponent({2000, 245, picture}, {2000, 980, picture}),
                Exponent({2000, 500, picture}, {2000, 980, picture}));
  }
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  host::PrintExponents();
  benchmark::Shutdown();
  return 0;
}
