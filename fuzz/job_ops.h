// Drives one job through the core operations in an order and with values chosen by a fuzz
// input. Shared by the fuzz targets that run whole jobs: the job fuzzer and the parameter-file
// fuzzer. Values reach the limits the host may send (2,000 needles, the whole 8-bit racking
// range, 16-bit carrier ends, rails up to the 16-bit bar-zone height) when the input asks for
// the wide ranges; a repeat replays a stretch of the input, so a short input makes a long job.
#ifndef CORVALIN_FUZZ_JOB_OPS_H_
#define CORVALIN_FUZZ_JOB_OPS_H_

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "job/library.h"
#include "platform/platform.h"
#include "shell/blocks.h"
#include "shell/lifecycle.h"
#include "sim/carriers.h"
#include "sim/collision.h"
#include "sim/queries.h"
#include "sim/row_intake.h"
#include "sim/selection.h"

namespace corvalin {

// Codes the simulation knows, with a few it does not.
inline const std::string kCodeAlphabet =
    std::string("MmFfGgSsTtHhRrXxUuCc.+-~", 24) + '\x18' + '\x19' + '\x7E' + '\0';

// Machine names of every family and none.
inline const char* const kMachineNames[] = {"BREMWALDE VK1", "BREMWALDE VK2", "BREMWALDE VK3", "BREMWALDE VK4",
                                            "BREMWALDE VK5", "SHIMA SES", "STOLL CMS", "", "BREMWALDE"};

// The memory of a 32-bit host: after this many 1 MiB blocks of one input the system refuses
// every further one, as the host's address space would, and the library must cope. Without
// it a host asking for the widest bar zone would take the fuzzing machine's memory.
struct HostMemoryLimit {
  static constexpr int kBlocks = 768;
  HostMemoryLimit() { platform::FaultArm(platform::FaultKind::kBlock, kBlocks + 1, true); }
  ~HostMemoryLimit() { platform::FaultDisarm(); }
};

struct JobShape {
  bool wide = false;       // needles, margins, racking and carrier ends over their whole range
  bool many_rails = false;  // rails up to the bar zone's 16-bit height
};

// Work a single input may cause: enough for the 16-bit row limit with few needles, and for
// a few hundred rows at 2,000 needles.
struct JobBudget {
  uint32_t rows = 0;   // row headers sent
  uint64_t cells = 0;  // needles times rows sent
  static constexpr uint32_t kMaxRows = 66000;
  static constexpr uint64_t kMaxCells = 4u << 20;
  bool spent() const { return rows >= kMaxRows || cells >= kMaxCells; }
};

inline InitSettings FuzzSettings(FuzzInput& in, const JobShape& shape) {
  InitSettings s;
  if (shape.wide) {
    // The bar zone of many rails has as many columns as the job: 65,535 rows of 2,000 columns
    // would ask for gigabytes, as the host asked, so many rails come with few needles.
    s.NeedleCount = static_cast<uint16_t>(in.Word() % (shape.many_rails ? 49 : 2001));
    s.LeftMargin = in.Word() % 1024;
    s.CombMargin = in.Word() % 2048;
  } else {
    s.NeedleCount = static_cast<uint16_t>(in.Byte() % 48);
    s.LeftMargin = in.Byte() % 8;
    s.CombMargin = in.Byte() % 8;
  }
  s.SimulationOn = in.Byte() % 4 != 0;
  s.ModelImageOn = in.Byte() % 4 != 0;
  s.RackingBed = in.Byte() & 1;
  s.KoppValue = in.Word();
  s.Gauge = in.Byte();
  s.ReadYarnLine = in.Byte() & 1;
  s.CombPattern = in.Text(6);
  s.ClampPositions = in.Text(8);
  s.StitchCodes = in.Text(8);
  s.RailCount = shape.many_rails ? in.Word() % 32768 : in.Byte() % 5;
  s.WidthKind0 = shape.wide ? in.Word() % 64 : in.Byte() % 9;
  s.WidthKinds123 = shape.wide ? in.Word() % 64 : in.Byte() % 9;
  s.FeedOffset = in.Byte() % 4;
  s.CarrierLetterOrder = in.Byte() & 1;
  s.TzValue = in.Word();
  s.TzUValue = in.Word();
  s.TzNValue = in.Word();
  s.WaValue = in.Word();
  s.MachineName = kMachineNames[in.Byte() % std::size(kMachineNames)];
  s.ProgramName = in.Text(12);
  s.FirstOutputRow = in.Byte() % 4;
  s.LastOutputRow = in.Byte() % 16;
  return s;
}

class JobOps {
 public:
  JobOps(Library& lib, const JobShape& shape, const HostCallbacks& callbacks)
      : lib_(lib), shape_(shape), callbacks_(callbacks) {}

  // Runs operations until the input or the budget ends.
  void Run(FuzzInput& in) {
    int steps = 0;
    while (!in.empty() && !budget_.spent() && ++steps < 400) Step(in, 0);
  }

  const JobBudget& budget() const { return budget_; }
  // What a job start in the middle of the job keeps.
  void KeepFiles(const std::string& output_path, const std::string& param_file) {
    output_path_ = output_path;
    param_file_ = param_file;
  }

 private:
  RowHeader Header(FuzzInput& in) {
    RowHeader r;
    const uint8_t d = in.Byte();
    r.Direction = d % 3 == 0 ? '<' : d % 3 == 1 ? '>' : static_cast<char>(d);
    if (shape_.wide) {
      r.Racking = static_cast<int8_t>(in.Byte());
      r.FrontOffset = static_cast<int8_t>(in.Byte());
      r.MoveDistance = static_cast<int8_t>(in.Byte());
      r.RackingAfter = static_cast<int8_t>(in.Byte());
    } else {
      r.Racking = static_cast<int8_t>(in.Byte() % 9 - 4);
      r.FrontOffset = static_cast<int8_t>(in.Byte() % 5 - 2);
      r.MoveDistance = static_cast<int8_t>(in.Byte() % 7 - 3);
      r.RackingAfter = static_cast<int8_t>(in.Byte() % 9 - 4);
    }
    r.Reserved = in.Byte();
    r.RowFlag = in.Byte();
    r.Speed = in.Word();
    r.TakeDown = in.Text(24);
    const uint8_t comb = in.Byte();
    r.CombRequest = comb < 200 ? 255 : static_cast<uint8_t>(comb % 4 == 0 ? 254 : comb % 6);
    for (DensitySetting& d2 : r.Densities) {
      const uint8_t v = in.Byte();
      d2.Value = v < 240 ? static_cast<int16_t>(v % 4 * 10 + v / 4 * 25) : in.Signed();
      d2.Name = in.Text(4);
    }
    for (uint8_t& c : r.Clamps) c = "CO \0x"[in.Byte() % 5];
    r.ClampDelay = static_cast<int16_t>(in.Byte() % 5 - 1);
    r.CutterSides = in.Byte() & 3;
    r.CutterDelay = static_cast<int16_t>(in.Byte() % 5 - 1);
    r.Highlight = in.Byte() & 1;
    r.Comment = in.Text(8);
    r.ExcludeFromRange = in.Byte() % 8 == 0;
    r.AdvancesRangeCounter = in.Byte() & 1;
    return r;
  }

  int16_t End(FuzzInput& in, uint16_t needles) {
    if (shape_.wide && in.Byte() % 8 == 0) return in.Signed();
    return static_cast<int16_t>(in.Word() % (needles + 20) - 10);
  }

  void Step(FuzzInput& in, int depth) {
    const uint16_t needles = lib_.job.Settings.NeedleCount;
    const uint8_t kind = in.Byte() % 21;
    // Inside a repeat only the row calls: a job start, a release or a bar-zone redraw played
    // thousands of times would make the work grow with the rails, not the rows.
    if (depth > 0 && (kind == 16 || kind == 18 || kind == 19)) return;
    switch (kind) {
      case 0: case 1:
        // Each row redraws the bar zone: its rows count as well.
        ++budget_.rows;
        budget_.cells += (needles + 1u) * (1u + lib_.job.Settings.BarRows);
        AddNeueZeile(lib_, Header(in));
        break;
      case 2: case 3: {
        Selection s;
        const bool missing = in.Byte() % 8 == 0;
        if (!missing) {
          s.Front = in.Codes(needles, kCodeAlphabet);
          s.Back = in.Codes(needles, kCodeAlphabet);
        }
        const uint8_t change = in.Byte();
        s.RackingChangeNeedle =
            change < 128 ? 65535 : static_cast<uint16_t>((in.Word() % (needles + 3)) | ((change & 1) << 15));
        AddSelektion(lib_, s);
        break;
      }
      case 4: {
        DynamicDensityRow d;
        d.Bed = in.Byte() & 1;
        if (in.Byte() % 8 != 0) {
          for (uint16_t i = 0; i < needles; ++i) d.Values.push_back(static_cast<int16_t>(in.Byte() % 5));
        }
        AddFsDynamisch(lib_, d);
        break;
      }
      case 5: case 6: {
        CarrierStroke c;
        c.Rail = shape_.many_rails ? in.Byte() : in.Byte() % 6;
        c.Attribute = in.Byte();
        const uint8_t slot = in.Byte();
        c.Slot = slot % 4 == 0 ? 255 : slot % 3 == 0 ? slot : static_cast<uint8_t>(slot % 12);
        c.FirstEnd = End(in, needles);
        c.SecondEnd = End(in, needles);
        c.Flags = {static_cast<uint8_t>(in.Byte() & 1), static_cast<uint8_t>(in.Byte() & 1),
                   static_cast<uint8_t>(in.Byte() & 1)};
        c.StartKind = in.Byte() % 4;
        c.EndKind = in.Byte() % 4;
        c.EntryIndex = in.Byte() % 4 == 0 ? static_cast<uint16_t>(in.Byte() % 8) : 65535;
        AddFf(lib_, &c);
        break;
      }
      case 7:
        ZeileFertig(lib_);
        break;
      case 8: {
        RepeatStart r;
        r.Number = in.Byte() % 4;
        r.Count = in.Word();
        r.Comment = in.Text(6);
        BeginnWs(lib_, r);
        break;
      }
      case 9:
        EndeWs(lib_);
        break;
      case 10: {
        NeedleSectionRequest n;
        n.Needles = shape_.wide ? in.Word() : in.Word() % 80;
        n.FirstNumber = in.Byte() % 3;
        n.SecondNumber = in.Byte();
        n.Text = in.Text(6);
        AddNZeile(lib_, n);
        break;
      }
      case 11: {
        GetSimHoehe(lib_);
        SimInfoRequest q;
        q.BarRow = shape_.many_rails ? in.Signed() : static_cast<int16_t>(in.Byte() % 12 - 2);
        q.Scale = in.Byte() % 15;
        q.DisplayRow = in.Byte() % 8 == 0 ? in.Word() : in.Word() % (lib_.job.Sim.SimRowCount + 12);
        q.NoLoopRow = in.Byte() & 1;
        q.NoDensityRow = in.Byte() & 1;
        SimInfoResult r;
        r.DisplayRow = q.DisplayRow;
        GetSimInfo(lib_, q, &r);
        break;
      }
      case 12: {
        SimExtrasRequest q;
        q.ClearOnly = in.Byte() % 4 == 0;
        q.Symbol = in.Byte();
        q.Column = in.Byte() % 8 == 0 ? in.Word() : in.Word() % (needles + 8);
        q.DisplayRow = in.Word() % (lib_.job.Sim.SimRowCount + 8);
        SimExtrasResult r;
        GetSimExtras(lib_, q, &r);
        CarrierLabel label;
        GetSimFfInfo(lib_, in.Byte(), &label);
        break;
      }
      case 13:
        ShowJacquard(lib_, in.Byte() & 1, in.Byte() % 3);
        break;
      case 14: {
        CollisionRequest q;
        q.NeedlePairTest = in.Byte() & 1;
        q.MinDistance = in.Byte() % 8;
        q.Tolerance = in.Byte() % 4;
        CrashTesten(lib_, q);
        break;
      }
      case 15: {
        EndPositionChange e;
        e.EntryIndex = static_cast<uint16_t>(in.Byte() % 10);
        e.NewEnd = End(in, needles);
        e.Side = (in.Byte() & 1) ? '>' : '<';
        FfEndPosChg(lib_, e);
        break;
      }
      case 16:
        SetFfBar(lib_, static_cast<uint16_t>(in.Word() % (lib_.job.Sim.RowCount + 3)));
        FfEinAus(lib_, in.Byte() & 1);
        break;
      case 17:
        DllGetKommentar(lib_, in.Word() % 64);
        MschnBild(lib_, static_cast<int32_t>(in.Signed()) * (in.Byte() % 4 == 0 ? 65536 : 1), in.Signed());
        break;
      case 18:
        // A second job start in the middle keeps the output settings of the first.
        if (in.Byte() % 4 == 0) {
          InitSettings s = FuzzSettings(in, shape_);
          s.OutputPath = output_path_;
          s.MachineParamFile = param_file_;
          DllInit(lib_, s, callbacks_);
        }
        break;
      case 19:
        if (in.Byte() % 4 == 0) DllSpeicherFrei(lib_);
        break;
      case 20: {
        // A stretch of the input played again and again: a few bytes make thousands of rows.
        // Counts past 255 are rare, so that most inputs stay quick; a seed reaches the row limit.
        const size_t length = in.Byte();
        const uint16_t count = in.Byte() == 0xFF ? in.Word() : in.Byte();
        const std::string body = in.Bytes(length);
        if (depth > 0) break;
        for (uint32_t k = 0; k < count && !budget_.spent(); ++k) {
          FuzzInput again(reinterpret_cast<const uint8_t*>(body.data()), body.size());
          int steps = 0;
          while (!again.empty() && !budget_.spent() && ++steps < 64) Step(again, depth + 1);
        }
        break;
      }
    }
  }

  Library& lib_;
  JobShape shape_;
  HostCallbacks callbacks_;
  JobBudget budget_;
  std::string output_path_;
  std::string param_file_;
};

}  // namespace corvalin

#endif  // CORVALIN_FUZZ_JOB_OPS_H_
