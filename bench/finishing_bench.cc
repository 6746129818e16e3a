// The end-of-program finishing of the model image on generated programs of growing length:
// 600 needles, 8 carriers, knitting rows, racked transfer rows, carrier-only moves (some with
// several carriers), a carrier running the same way twice, and repeat sections, taken in through the row intake. Only the fourteen finishing steps are timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "job/library.h"
#include "model/export_texts.h"
#include "model/finishing.h"
#include "model/model_image.h"
#include "model/model_records.h"
#include "shell/blocks.h"
#include "shell/lifecycle.h"
#include "sim/carriers.h"
#include "sim/records.h"
#include "sim/row_intake.h"
#include "sim/selection.h"

namespace corvalin {
namespace {

constexpr uint16_t kNeedles = 600;
constexpr int kCarriers = 8;
constexpr uint8_t kSideCarrier = kCarriers;  // knits a part of some rows beside the main carrier

// Through the carrier intake, as the host hands strokes over. The intake numbers entries in
// 15 bits; so that long programs keep a carrier in every knitting row, later strokes go
// straight into the carrier store as the intake would have stored them.
void AddStroke(Library& lib, uint8_t slot, int16_t first, int16_t second, uint8_t kind) {
  CarrierStroke s;
  s.Rail = static_cast<uint8_t>(1 + (slot - 1) / 2);
  s.Slot = slot;
  s.FirstEnd = first;
  s.SecondEnd = second;
  s.StartKind = kind;
  s.EndKind = kind;
  s.EntryIndex = 65535;
  AddFf(lib, &s);
  if (s.EntryIndex != 0) return;

  JobState& job = lib.job;
  const uint16_t index = static_cast<uint16_t>(static_cast<uint16_t>(job.Sim.CarrierInfoCount) + 1);
  job.Sim.CarrierInfoCount = static_cast<int16_t>(index);
  lib.stores.CarrierInfos.Clear(index);
  CarrierEntryView e(lib.stores.CarrierInfos.Get(index));
  e.SetRail(s.Rail);
  e.SetSlot(slot);
  e.SetLeftEnd(std::min(first, second));
  e.SetRightEnd(std::max(first, second));
  e.SetStartKind(kind);
  e.SetEndKind(kind);
  RowRecordView row(lib.stores.Rows.Get(job.Sim.RowCount));
  if (row.FirstCarrierEntry() == 0) row.SetFirstCarrierEntry(index);
  row.SetLastCarrierEntry(index);
}

void BuildProgram(Library& lib, int rows) {
  InitSettings s;
  s.NeedleCount = kNeedles;
  s.ModelImageOn = 1;
  s.RackingBed = 1;
  s.LeftMargin = 10;
  s.TzValue = 100;
  s.CombPattern = "01";
  s.StitchCodes = "MmFf";
  s.RailCount = kCarriers / 2;
  DllSpeicherFrei(lib);
  DllInit(lib, s, HostCallbacks{});

  std::vector<uint8_t> front(kNeedles), back(kNeedles);
  uint16_t repeat = 0;
  for (int n = 0; n < rows; ++n) {
    const int phase = n % 24;
    if (n % 240 == 0) {
      RepeatStart r;
      r.Number = ++repeat;
      r.Count = 3;
      BeginnWs(lib, r);
    }
    if (n % 240 == 120) EndeWs(lib);

    RowHeader h;
    h.Direction = (n % 2 == 0) ? '>' : '<';
    h.CombRequest = 255;
    h.Speed = static_cast<uint16_t>(100 + (n / 1000) % 5);
    h.TakeDown = (n % 48 < 24) ? "T1" : "T2";
    h.Densities[0].Value = 12;
    h.Densities[2].Value = 12;
    std::fill(front.begin(), front.end(), 0);
    std::fill(back.begin(), back.end(), 0);
    const int lo = 40 + (n % 7);
    const int hi = 560 - (n % 5);
    const uint8_t slot = static_cast<uint8_t>(1 + (n / 2) % (kCarriers - 1));
    if (phase == 10 || phase == 22) {
      // Racked transfer row, no carrier.
      h.Racking = static_cast<int8_t>(phase == 10 ? 1 : -1);
      for (int c = lo; c < hi; c += 2) front[c] = 24;
      AddNeueZeile(lib, h);
      AddSelektion(lib, Selection{front, back, 65535});
    } else if (phase == 5 || phase == 17) {
      // A carrier moves without knitting.
      AddNeueZeile(lib, h);
      AddSelektion(lib, Selection{front, back, 65535});
      AddStroke(lib, slot, static_cast<int16_t>(hi - 80), static_cast<int16_t>(hi - 10), 0);
      if (n % 48 == 17) {
        // Several carriers move in one row: each gets a row of its own.
        for (int k = 1; k <= 2; ++k) {
          AddStroke(lib, static_cast<uint8_t>(1 + (slot - 1 + k) % (kCarriers - 1)),
                    static_cast<int16_t>(hi - 80 - 30 * k), static_cast<int16_t>(hi - 10 - 30 * k),
                    0);
        }
      }
    } else {
      for (int c = lo; c < hi; ++c) {
        front[c] = (c % 2) ? 'M' : 'F';
        if (phase % 3 == 0) back[c] = 'm';
      }
      AddNeueZeile(lib, h);
      AddSelektion(lib, Selection{front, back, 65535});
      AddStroke(lib, slot, static_cast<int16_t>(lo - 15), static_cast<int16_t>(hi + 5),
                static_cast<uint8_t>(phase % 4 == 1 ? 2 : 0));
      if (phase == 8) {
        AddStroke(lib, static_cast<uint8_t>(1 + (slot % (kCarriers - 1))),
                  static_cast<int16_t>(lo), static_cast<int16_t>(lo + 200), 0);
      }
      // The side carrier runs rightwards only, alternately over the left and the right part,
      // so every second of its strokes needs a return stroke first. Split rows and return
      // strokes together keep the longest program inside the 16-bit row numbers.
      if (n % 48 == 2) {
        AddStroke(lib, kSideCarrier, static_cast<int16_t>(lo), static_cast<int16_t>(lo + 150), 0);
      } else if (n % 48 == 26) {
        AddStroke(lib, kSideCarrier, static_cast<int16_t>(hi - 150), static_cast<int16_t>(hi), 0);
      }
    }
  }
  // The last row into the image, as the job end does first.
  AddModelRow(lib);
}

// Seconds spent in each step over all iterations, reported as counters.
double g_step_seconds[14];
// What the last run did beyond the original rows: rows split off and return strokes inserted.
int g_split_rows = 0;
int g_return_strokes = 0;

void Finish(Library& lib) {
  using Step = void (*)(Library&);
  static constexpr Step kSteps[14] = {
      FitCarriers, SplitCarrierRows, RemoveEmptyRows,
      [](Library& l) { if (l.job.Sim.ClampSeen) MarkLastUses(l); },
      MergeCarrierMoves, ClearLeftCell7, [](Library&) {}, RemoveEmptyRows, MergeTransferRows,
      RemoveEmptyRows, SnapCarriers, WriteControlCells,
      [](Library& l) { WriteDensityDefinitions(l); BuildExportHead(l); },
      BuildSymbolDefinitions,
  };
  for (int i = 0; i < 14; ++i) {
    const uint16_t rows = lib.job.Model.ModelRowCount;
    const uint16_t entries = static_cast<uint16_t>(lib.job.Sim.CarrierInfoCount);
    const auto start = std::chrono::steady_clock::now();
    kSteps[i](lib);
    g_step_seconds[i] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 1) g_split_rows = lib.job.Model.ModelRowCount - rows;
    if (i == 11) g_return_strokes = static_cast<uint16_t>(lib.job.Sim.CarrierInfoCount) - entries;
  }
}

// A 32-bit FNV-1a hash of the finished planes, row records and carrier entries: a faster
// version of a step must leave it as it was.
uint32_t ImageHash(Library& lib) {
  uint32_t h = 2166136261u;
  auto add = [&h](const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
  };
  for (uint32_t r = 1; r <= lib.job.Model.ModelRowCount; ++r) {
    for (int plane : kModelPlaneNumbers) {
      T_ModBild& store = ModelPlane(lib, plane);
      add(store.Get(static_cast<uint16_t>(r)), store.ElementSize);
    }
    add(lib.stores.ModelRowInfos.Get(static_cast<uint16_t>(r)), ModelRowInfo::kSize);
  }
  const uint16_t entries = static_cast<uint16_t>(lib.job.Sim.CarrierInfoCount);
  for (uint32_t i = 1; i <= entries; ++i) {
    add(lib.stores.CarrierInfos.Get(static_cast<uint16_t>(i)), CarrierEntryView::kSize);
  }
  return h;
}

void BM_Finishing(benchmark::State& state) {
  Library lib;
  const int rows = static_cast<int>(state.range(0));
  for (double& t : g_step_seconds) t = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BuildProgram(lib, rows);
    state.ResumeTiming();
    Finish(lib);
    benchmark::DoNotOptimize(lib.job.Model.ModelRowCount);
  }
  state.counters["picture_rows"] = lib.job.Model.ModelRowCount;
  for (int i = 0; i < 14; ++i) {
    if (g_step_seconds[i] * 1000 / state.iterations() >= 1.0) {
      state.counters["step" + std::to_string(i + 1) + "_ms"] = g_step_seconds[i] * 1000 / state.iterations();
    }
  }
  state.counters["carrier_entries"] = static_cast<uint16_t>(lib.job.Sim.CarrierInfoCount);
  state.counters["return_strokes"] = g_return_strokes;
  state.counters["split_rows"] = g_split_rows;
  char label[32];
  std::snprintf(label, sizeof label, "image %08x", ImageHash(lib));
  state.SetLabel(label);
}
// Fixed iterations, as each one builds its program anew outside the timing; the short runs
// take more of them so that their figure is as steady as the long ones'. Odd counts: the
// repeat marks alternate from job to job, and the labelled image is the last job's.
BENCHMARK(BM_Finishing)->Arg(5000)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Finishing)->Arg(20000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Finishing)->Arg(60000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvalin

BENCHMARK_MAIN();
