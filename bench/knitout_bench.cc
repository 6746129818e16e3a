// The knitout route from the file's bytes to every machine file, by stage, against its floor.
//
// The workload is the pipeline benchmark's 8-pass cycle written as knitout: knit, knit and tuck,
// every other loop to the back and home again, knit, lace transfers and a transfer back at
// racking 1, knit; one carrier over N needles, P passes. It is written to a file first.
//
// The route, as `corvalin_host run` takes it: reading the file, its text as the library's code
// page, the import (two passes over the text), the rows through the 25 procedures of the
// linked-in core, the job end with every machine file. The floor, measured in the same run on
// the same sizes: reading the file, one scan of its bytes, touching every byte of the planes
// the job fills once (the simulation's and the model image's rows, as fresh memory), and
// writing and flushing as many bytes as the machine files hold. The ratio route / floor is
// printed at the end, from the quickest run of each (the one the machine's load disturbed
// least), in wall time and in the process's CPU time.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/text_util.h"
#include "driver/job_driver.h"
#include "driver/linked_core.h"
#include "formats/knitout.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string CycleKnitout(int passes, int needles) {
  std::string t = ";!knitout-2\n;;Machine: BREMWALDE VK1\n;;Carriers: 1\n;;Position: Keep\n";
  t.reserve(static_cast<size_t>(passes) * needles * 12 + 512);
  t += "x-stitch-number 11\nx-roller-advance 10\ninhook 1\n";
  char line[64];
  auto pass = [&](bool right, auto stitch) {
    for (int k = 0; k < needles; ++k) {
      const int n = right ? k : needles - 1 - k;
      std::snprintf(line, sizeof line, "%s %c f%d 1\n", stitch(n), right ? '+' : '-', n);
      t += line;
    }
  };
  auto xfer = [&](const char* format, int step, int first) {
    for (int n = first; n < needles; n += step) {
      std::snprintf(line, sizeof line, format, n, n, n + 1);
      t += line;
    }
  };
  for (int p = 0; p < passes; ++p) {
    switch (p % 8) {
      case 0: case 4: pass(true, [](int) { return "knit"; }); break;
      case 1: pass(false, [](int n) { return n % 2 == 0 ? "knit" : "tuck"; }); break;
      case 2: t += "x-speed-number 300\n"; xfer("xfer f%d b%d\n", 2, 0); break;
      case 3: xfer("xfer b%d f%d\n", 2, 0); t += "x-speed-number 600\n"; break;
      case 5: t += "x-speed-number 300\n"; xfer("xfer f%d b%d\n", 4, 0); break;
      case 6:
        // At racking 1 back needle n faces front needle n + 1.
        t += "rack 1\n";
        for (int n = 0; n + 1 < needles; n += 4) {
          std::snprintf(line, sizeof line, "xfer b%d f%d\n", n, n + 1);
          t += line;
        }
        t += "rack 0\nx-speed-number 600\n";
        break;
      default: pass(false, [](int) { return "knit"; }); break;
    }
    if (p == 0) t += "releasehook 1\n";
  }
  t += "outhook 1\n";
  return t;
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using Size = std::pair<int, int>;  // passes, needles

// The quickest run of each size (wall, CPU), and what the floor needs of the job it measured.
struct Quickest {
  double wall = HUGE_VAL, cpu = HUGE_VAL;
};
struct SizeFacts {
  size_t set_bytes = 0;    // the machine files' bytes
  size_t plane_bytes = 0;  // the simulation's and the model image's rows
};
std::map<Size, Quickest>& Route() {
  static std::map<Size, Quickest> m;
  return m;
}
std::map<Size, Quickest>& Floor() {
  static std::map<Size, Quickest> m;
  return m;
}
std::map<Size, SizeFacts>& Facts() {
  static std::map<Size, SizeFacts> m;
  return m;
}

fs::path WorkDir(const Size& size, const char* what) {
  const fs::path dir = fs::temp_directory_path() /
                       ("corvalin_knitout_" + std::string(what) + "_" + std::to_string(size.first) + "_" +
                        std::to_string(size.second));
  fs::create_directories(dir);
  return dir;
}

// The workload's file, written once per size.
std::string WorkloadFile(const Size& size) {
  const fs::path path = WorkDir(size, "program") / "CYCLE.k";
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << CycleKnitout(size.first, size.second);
  return path.string();
}

void BM_KnitoutRoute(benchmark::State& state) {
  const Size size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const std::string file = WorkloadFile(size);
  const fs::path dir = WorkDir(size, "route");
  const Exports* core = LinkedCore();
  double read = 0, decode = 0, import = 0, rows = 0, end = 0;
  Quickest& quickest = Route()[size];
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto text = ReadFileBytes(file);
    const double t_read = Since(t0);
    int line = 0, column = 0;
    std::string problem;
    if (!text || !ProgramTextToCp1252(&*text, &line, &column, &problem)) {
      state.SkipWithError("the workload cannot be read");
      break;
    }
    const double t_decode = Since(t0);
    auto imported = ImportKnitout(*text, file);
    text.reset();  // as `run` frees it before the job
    const double t_import = Since(t0);
    auto* k = std::get_if<KnitoutImport>(&imported);
    if (k == nullptr || core == nullptr) {
      state.SkipWithError("the workload does not import or no core is linked in");
      break;
    }
    RunOptions options;
    options.output_path = (dir / "CYCLE.IDX").string();
    options.quiet = true;
    options.log_tests = false;
    RunReport report;
    RunJob(*core, k->program, options, &report);
    if (!report.MachineFilesComplete() || report.written_files.empty()) {
      state.SkipWithError("the job did not write its files");
      break;
    }
    quickest.wall = std::min(quickest.wall, Since(t0));
    quickest.cpu = std::min(quickest.cpu, CpuSeconds() - cpu0);
    read += t_read;
    decode += t_decode - t_read;
    import += t_import - t_decode;
    rows += report.times.rows;
    end += report.times.job_end;
    SizeFacts& facts = Facts()[size];
    facts.set_bytes = 0;
    for (const std::string& f : report.written_files) facts.set_bytes += static_cast<size_t>(fs::file_size(f));
    // Planes of the simulation (symbol, colour, loop, two bytes of density a cell, two display
    // rows a row) and of the model image (five planes of NeedleCount + 100 cells a row).
    const size_t needle_count = k->program.job.needles;
    facts.plane_bytes = static_cast<size_t>(report.display_rows) * needle_count * 5 +
                        static_cast<size_t>(k->program.row_count) * (needle_count + 100) * 5;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read * 1000 / n;
  state.counters["decode_ms"] = decode * 1000 / n;
  state.counters["import_ms"] = import * 1000 / n;
  state.counters["rows_ms"] = rows * 1000 / n;
  state.counters["job_end_ms"] = end * 1000 / n;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void BM_Floor(benchmark::State& state) {
  const Size size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const std::string file = WorkloadFile(size);
  const auto facts = Facts().find(size);
  if (facts == Facts().end()) {
    state.SkipWithError("the route of this size has not run");
    return;
  }
  const fs::path dir = WorkDir(size, "floor");
  Quickest& quickest = Floor()[size];
  double read = 0, scan = 0, planes = 0, write = 0;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto text = ReadFileBytes(file);
    const double t_read = Since(t0);
    // One scan of its bytes: the lines counted, every byte looked at.
    size_t lines = 0;
    for (char c : *text) lines += c == '\n';
    benchmark::DoNotOptimize(lines);
    const double t_scan = Since(t0);
    text.reset();
    // Every byte of the planes touched once, in pages as fresh as a new process's: the heap
    // would hand a small size pages it touched in the run before.
    const size_t plane_bytes = facts->second.plane_bytes;
    void* memory = mmap(nullptr, plane_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      state.SkipWithError("no memory for the planes");
      break;
    }
    std::memset(memory, 1, plane_bytes);
    benchmark::DoNotOptimize(memory);
    munmap(memory, plane_bytes);
    const double t_planes = Since(t0);
    // The machine files' bytes written and flushed, in eleven files as the set has them.
    const std::vector<char> chunk(facts->second.set_bytes / 11 + 1, 'x');
    for (int f = 0; f < 11; ++f) {
      const fs::path p = dir / std::to_string(f);
      FILE* out = std::fopen(p.c_str(), "wb");
      if (out == nullptr) break;
      std::fwrite(chunk.data(), 1, chunk.size(), out);
      std::fflush(out);
      fsync(fileno(out));
      std::fclose(out);
    }
    const double t_write = Since(t0);
    quickest.wall = std::min(quickest.wall, t_write);
    quickest.cpu = std::min(quickest.cpu, CpuSeconds() - cpu0);
    read += t_read;
    scan += t_scan - t_read;
    planes += t_planes - t_scan;
    write += t_write - t_planes;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read * 1000 / n;
  state.counters["scan_ms"] = scan * 1000 / n;
  state.counters["planes_ms"] = planes * 1000 / n;
  state.counters["write_ms"] = write * 1000 / n;
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int passes : {2000, 8000}) b->Args({passes, 500});
}
// The route first: the floor takes the sizes of its planes and its set from it.
BENCHMARK(BM_KnitoutRoute)->Apply(Sizes)->ArgNames({"passes", "needles"})->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_Floor)->Apply(Sizes)->ArgNames({"passes", "needles"})->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)->Repetitions(3);

void PrintRatios() {
  std::printf("the knitout route against its floor (quickest runs):\n");
  for (const auto& [size, route] : Route()) {
    const auto floor = Floor().find(size);
    if (floor == Floor().end()) continue;
    std::printf("  %d passes x %d needles: route %.1f ms wall, %.1f ms cpu; floor %.1f ms wall, %.1f ms cpu; "
                "ratio %.2f wall, %.2f cpu\n",
                size.first, size.second, route.wall * 1000, route.cpu * 1000, floor->second.wall * 1000,
                floor->second.cpu * 1000, route.wall / floor->second.wall, route.cpu / floor->second.cpu);
  }
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  host::PrintRatios();
  benchmark::Shutdown();
  return 0;
}
