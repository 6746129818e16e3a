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
//
// Every iteration is one whole job. On a shared machine a run's mean moves with the load by more
// than the exponents differ, so the exponents come from the quickest job of each size (the one
// the load disturbed least), in wall time and in the process's CPU time, over three
// repetitions. The exponent is also taken from the even and the odd repetitions apart; while
// the two differ by more than 0.05, the two sizes run three repetitions more, at most four
// times, and an exponent whose halves still differ is marked unsteady.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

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

using Size = std::tuple<int, int, bool>;  // passes, needles, picture

// The quickest job of each repetition of a size, in wall and in CPU seconds.
struct Samples {
  std::vector<double> wall, cpu;
};
std::map<Size, Samples>& AllSamples() {
  static std::map<Size, Samples> samples;
  return samples;
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Rounds of repetitions that may follow the first for the sizes of an unsteady exponent.
constexpr int kMoreRounds = 4;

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
  double quickest_wall = HUGE_VAL, quickest_cpu = HUGE_VAL;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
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
    Stages job;
    job.parse = std::chrono::duration<double>(t1 - t0).count();
    job.rows = report.times.rows;
    job.end = report.times.job_end;
    job.picture = report.times.picture;
    quickest_wall = std::min(quickest_wall, job.Total());
    quickest_cpu = std::min(quickest_cpu, CpuSeconds() - cpu0);
    sum.parse += job.parse;
    sum.rows += job.rows;
    sum.end += job.end;
    sum.picture += job.picture;
    ++runs;
  }
  if (runs > 0) {
    state.counters["parse_ms"] = sum.parse * 1000 / runs;
    state.counters["rows_ms"] = sum.rows * 1000 / runs;
    state.counters["end_ms"] = sum.end * 1000 / runs;
    state.counters["picture_ms"] = sum.picture * 1000 / runs;
    state.counters["total_ms"] = sum.Total() * 1000 / runs;
    Samples& samples = AllSamples()[{passes, needles, picture}];
    samples.wall.push_back(quickest_wall);
    samples.cpu.push_back(quickest_cpu);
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
    ->MinTime(0.5)->Repetitions(3);

double SizeOf(const Size& s) { return std::get<0>(s) * static_cast<double>(std::get<1>(s)); }

// k in time ~ size^k from a to b, from the quickest job of the repetitions that `take` picks
// (by repetition index); nan where a size has none.
template <typename Take>
double ExponentOver(const Size& a, const Size& b, bool cpu, Take take) {
  const auto& all = AllSamples();
  const auto ia = all.find(a), ib = all.find(b);
  if (ia == all.end() || ib == all.end()) return std::nan("");
  auto quickest = [&](const Samples& s) {
    const std::vector<double>& values = cpu ? s.cpu : s.wall;
    double q = HUGE_VAL;
    for (size_t r = 0; r < values.size(); ++r) {
      if (take(r)) q = std::min(q, values[r]);
    }
    return q;
  };
  const double ta = quickest(ia->second), tb = quickest(ib->second);
  if (!(ta > 0 && ta < HUGE_VAL && tb > 0 && tb < HUGE_VAL)) return std::nan("");
  return std::log(tb / ta) / std::log(SizeOf(b) / SizeOf(a));
}

// The exponent from all repetitions, and from the even and the odd ones apart: two halves of
// the measurement that agree to 0.05 make the exponent steady enough to read.
struct Exponent {
  double k = std::nan(""), even = std::nan(""), odd = std::nan("");
  bool Steady() const { return std::abs(even - odd) <= 0.05; }
};

Exponent ExponentOf(const Size& a, const Size& b, bool cpu) {
  Exponent e;
  e.k = ExponentOver(a, b, cpu, [](size_t) { return true; });
  e.even = ExponentOver(a, b, cpu, [](size_t r) { return r % 2 == 0; });
  e.odd = ExponentOver(a, b, cpu, [](size_t r) { return r % 2 == 1; });
  return e;
}

struct Step {
  const char* name;
  Size from, to;
};
std::vector<Step> Steps(bool picture) {
  return {{"rows 500->2000", {500, 500, picture}, {2000, 500, picture}},
          {"rows 2000->8000", {2000, 500, picture}, {8000, 500, picture}},
          {"needles 245->980", {2000, 245, picture}, {2000, 980, picture}},
          {"needles 500->980", {2000, 500, picture}, {2000, 980, picture}}};
}

// The benchmark filter that runs the sizes of every exponent that ran but is not yet steady.
std::string UnsteadySizes() {
  std::vector<Size> sizes;
  for (const bool picture : {false, true}) {
    for (const Step& step : Steps(picture)) {
      for (const bool cpu : {false, true}) {
        const Exponent e = ExponentOf(step.from, step.to, cpu);
        if (std::isnan(e.k) || e.Steady()) continue;
        sizes.push_back(step.from);
        sizes.push_back(step.to);
      }
    }
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  std::string filter;
  for (const Size& size : sizes) {
    if (!filter.empty()) filter += '|';
    filter += "BM_Pipeline/passes:" + Num(std::get<0>(size)) + "/needles:" + Num(std::get<1>(size)) +
              "/picture:" + Num(std::get<2>(size)) + "/";
  }
  return filter;
}

void PrintExponents() {
  std::printf("exponents from the quickest job of each size; in brackets from the even and the odd "
              "repetitions apart:\n");
  for (const bool picture : {false, true}) {
    for (const bool cpu : {false, true}) {
      std::printf("%s, %s:", picture ? "with picture" : "no picture", cpu ? "cpu" : "wall");
      for (const Step& step : Steps(picture)) {
        const Exponent e = ExponentOf(step.from, step.to, cpu);
        std::printf(" %s k=%.2f [%.2f, %.2f]%s;", step.name, e.k, e.even, e.odd,
                    std::isnan(e.k) || e.Steady() ? "" : " unsteady");
      }
      std::printf("\n");
    }
  }
  std::printf("repetitions per size (p: with picture):");
  for (const auto& [size, samples] : AllSamples()) {
    std::printf(" %dx%d%s %zu", std::get<0>(size), std::get<1>(size), std::get<2>(size) ? "p" : "",
                samples.wall.size());
  }
  std::printf("\n");
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  // The sizes of an exponent that is not yet steady run again, a bounded number of times. A
  // reporter of its own: the library's default one does not survive a second run.
  benchmark::ConsoleReporter again;
  for (int round = 0; round < host::kMoreRounds; ++round) {
    const std::string filter = host::UnsteadySizes();
    if (filter.empty()) break;
    benchmark::RunSpecifiedBenchmarks(&again, filter);
  }
  host::PrintExponents();
  benchmark::Shutdown();
  return 0;
}
