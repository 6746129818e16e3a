// The knitout import against the library's own work on the same job. A knitout text of 2,000
// passes over 500 needles is made in memory: stripes of two carriers knitting and tucking,
// every fourth pair of passes sending every other loop to the back and back again, stitch
// changes. Timed: reading and grouping it (and writing the program file), and the library
// taking in the imported rows, simulating them and finishing the job with its files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/knitout.h"
#include "formats/program_writer.h"
#include "job/library.h"
#include "shell/blocks.h"
#include "shell/lifecycle.h"
#include "sim/carriers.h"
#include "sim/row_intake.h"
#include "sim/selection.h"

namespace {

constexpr int kPasses = 2000;
constexpr int kNeedles = 500;

std::string MakeKnitout(int passes, int needles) {
  std::string t = ";!knitout-2\n;;Machine: BREMWALDE VK1\n;;Gauge: 7\n;;Carriers: 1 2 3 4\n;;Position: Keep\n";
  t.reserve(static_cast<size_t>(passes) * needles * 14);
  t += "in 1\nin 2\nx-stitch-number 10\n";
  char line[64];
  for (int p = 0; p < passes; ++p) {
    const int phase = p % 8;
    if (phase == 6 || phase == 7) {
      // Every other loop to the back and home again.
      for (int n = 0; n < needles; n += 2) {
        std::snprintf(line, sizeof line, phase == 6 ? "xfer f%d b%d\n" : "xfer b%d f%d\n", n, n);
        t += line;
      }
      continue;
    }
    if (phase == 0 && p % 64 == 0) t += (p / 64) % 2 ? "x-stitch-number 11\n" : "x-stitch-number 10\n";
    // Each carrier of the stripe goes right, then left.
    const int carrier = 1 + (p / 2) % 2;
    const bool right = p % 2 == 0;
    for (int k = 0; k < needles; ++k) {
      const int n = right ? k : needles - 1 - k;
      const char* op = (n + p) % 7 == 0 ? "tuck" : "knit";
      std::snprintf(line, sizeof line, "%s %c f%d %d\n", op, right ? '+' : '-', n, carrier);
      t += line;
    }
  }
  t += "out 1\nout 2\n";
  return t;
}

const std::string& Text() {
  static const std::string text = MakeKnitout(kPasses, kNeedles);
  return text;
}

size_t Lines(const std::string& t) {
  size_t n = 0;
  for (char c : t) n += c == '\n';
  return n;
}

void BM_KnitoutImport(benchmark::State& state) {
  const std::string& text = Text();
  int rows = 0;
  for (auto _ : state) {
    auto r = host::ImportKnitout(text, "bench.k");
    rows = std::get<host::KnitoutImport>(r).program.row_count;
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["lines"] = static_cast<double>(Lines(text));
  state.counters["rows"] = rows;
}
BENCHMARK(BM_KnitoutImport)->Unit(benchmark::kMillisecond);

// What `convert` does: the import and the program file.
void BM_KnitoutConvert(benchmark::State& state) {
  const std::string& text = Text();
  size_t written = 0;
  for (auto _ : state) {
    auto r = host::ImportKnitout(text, "bench.k");
    written = host::WriteProgramFile(std::get<host::KnitoutImport>(r).program).size();
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["kpf_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_KnitoutConvert)->Unit(benchmark::kMillisecond);

// The library on the imported program, through its row intake, as the host's calls reach it:
// job start, every row with its selection and strokes, the job end with finishing and files.
void BM_LibraryJob(benchmark::State& state) {
  using namespace corvalin;
  auto imported = host::ImportKnitout(Text(), "bench.k");
  const host::Program& p = std::get<host::KnitoutImport>(imported).program;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvalin_knitout_bench";
  std::filesystem::create_directories(dir);
  Library lib;
  double intake_seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    InitSettings s;
    s.NeedleCount = p.job.needles;
    s.LeftMargin = p.job.left_margin;
    s.RackingBed = p.job.racking_bed;
    s.SimulationOn = 1;
    s.ModelImageOn = 1;
    s.RailCount = p.job.rails;
    s.WidthKind0 = s.WidthKinds123 = 1;
    s.TzValue = 100;
    s.CombPattern = "01";
    s.MachineName = p.job.machine_name;
    s.ProgramName = "BENCH";
    s.OutputPath = (dir / "BENCH.IDX").string();
    DllSpeicherFrei(lib);
    DllInit(lib, s, HostCallbacks{});
    for (const host::Event& e : p.events) {
      const auto* row = std::get_if<host::Row>(&e);
      if (row == nullptr) continue;
      RowHeader h;
      h.Direction = row->direction;
      h.Racking = row->racking;
      h.RackingAfter = row->racking_after.value_or(row->racking);
      h.Speed = row->speed;
      h.CombRequest = row->comb;
      for (int k = 0; k < 4; ++k) h.Densities[k] = DensitySetting{row->densities[k].value, row->densities[k].name};
      h.AdvancesRangeCounter = 1;
      AddNeueZeile(lib, h);
      AddSelektion(lib, Selection{row->front, row->back, row->racking_change});
      for (const host::RowAction& a : row->actions) {
        const auto* c = std::get_if<host::CarrierStroke>(&a);
        if (c == nullptr) continue;
        corvalin::CarrierStroke f;
        f.Rail = c->rail;
        f.Slot = c->slot;
        f.FirstEnd = c->from;
        f.SecondEnd = c->to;
        f.EntryIndex = 65535;
        AddFf(lib, &f);
      }
      ZeileFertig(lib);
    }
    intake_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    InfoEndeFinish(lib);
    benchmark::DoNotOptimize(lib.job.Model.ModelRowCount);
  }
  state.counters["intake_ms"] = intake_seconds * 1000 / state.iterations();
  state.counters["rows"] = p.row_count;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_LibraryJob)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
