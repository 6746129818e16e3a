// Drives one job through the core operations in an order and with values chosen by the input:
// whatever the host sends, the library must neither crash nor touch memory outside its arrays.
#include <cstdint>

#include "shell/blocks.h"
#include "job/library.h"
#include "shell/lifecycle.h"
#include "fuzz_input.h"
#include "sim/carriers.h"
#include "sim/collision.h"
#include "sim/queries.h"
#include "sim/row_intake.h"
#include "sim/selection.h"

namespace corvalin {
namespace {

// Codes the simulation knows, with a few it does not.
const std::string kCodeAlphabet = std::string("MmFfGgSsTtHhRrXxUuCc.+-~", 24) + '\x18' + '\x19' + '\x7E' + '\0';

InitSettings Settings(FuzzInput& in) {
  InitSettings s;
  s.NeedleCount = static_cast<uint16_t>(in.Byte() % 48);
  s.SimulationOn = in.Byte() % 4 != 0;
  s.ModelImageOn = in.Byte() % 4 != 0;
  s.RackingBed = in.Byte() & 1;
  s.LeftMargin = in.Byte() % 8;
  s.CombMargin = in.Byte() % 8;
  s.CombPattern = in.Text(6);
  s.ClampPositions = in.Text(8);
  s.StitchCodes = in.Text(8);
  s.RailCount = in.Byte() % 5;
  s.WidthKind0 = in.Byte() % 9;
  s.WidthKinds123 = in.Byte() % 9;
  s.FeedOffset = in.Byte() % 4;
  s.CarrierLetterOrder = in.Byte() & 1;
  s.TzValue = in.Word();
  s.FirstOutputRow = in.Byte() % 4;
  s.LastOutputRow = in.Byte() % 16;
  // No output path and no parameter set: the job end writes no file.
  return s;
}

RowHeader Header(FuzzInput& in) {
  RowHeader r;
  const uint8_t d = in.Byte();
  r.Direction = d % 3 == 0 ? '<' : d % 3 == 1 ? '>' : static_cast<char>(d);
  r.Racking = static_cast<int8_t>(in.Byte() % 9 - 4);
  r.FrontOffset = static_cast<int8_t>(in.Byte() % 5 - 2);
  r.MoveDistance = static_cast<int8_t>(in.Byte() % 7 - 3);
  r.RackingAfter = static_cast<int8_t>(in.Byte() % 9 - 4);
  r.RowFlag = in.Byte();
  r.Speed = in.Word();
  r.TakeDown = in.Text(24);
  const uint8_t comb = in.Byte();
  r.CombRequest = comb < 200 ? 255 : static_cast<uint8_t>(comb % 4 == 0 ? 254 : comb % 6);
  for (DensitySetting& d2 : r.Densities) {
    d2.Value = static_cast<int16_t>(in.Byte() % 4 * 10);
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

void RunJob(FuzzInput& in) {
  Library lib;
  DllInit(lib, Settings(in), HostCallbacks{});
  int steps = 0;
  while (!in.empty() && ++steps < 400) {
    const uint16_t needles = lib.job.NeedleCount;
    switch (in.Byte() % 20) {
      case 0: case 1:
        AddNeueZeile(lib, Header(in));
        break;
      case 2: case 3: {
        Selection s;
        const bool missing = in.Byte() % 8 == 0;
        if (!missing) {
          s.Front = in.Codes(needles, kCodeAlphabet);
          s.Back = in.Codes(needles, kCodeAlphabet);
        }
        const uint8_t change = in.Byte();
        s.RackingChangeNeedle = change < 128 ? 65535 : static_cast<uint16_t>(in.Word() % (needles + 3)) | ((change & 1) << 15);
        AddSelektion(lib, s);
        break;
      }
      case 4: {
        DynamicDensityRow d;
        d.Bed = in.Byte() & 1;
        for (uint16_t i = 0; i < needles; ++i) d.Values.push_back(static_cast<int16_t>(in.Byte() % 5));
        AddFsDynamisch(lib, d);
        break;
      }
      case 5: case 6: {
        CarrierStroke c;
        c.Rail = in.Byte() % 6;
        c.Attribute = in.Byte();
        const uint8_t slot = in.Byte();
        c.Slot = slot % 4 == 0 ? 255 : static_cast<uint8_t>(slot % 12);
        c.FirstEnd = static_cast<int16_t>(in.Byte() % (needles + 20) - 10);
        c.SecondEnd = static_cast<int16_t>(in.Byte() % (needles + 20) - 10);
        c.Flags = {static_cast<uint8_t>(in.Byte() & 1), static_cast<uint8_t>(in.Byte() & 1),
                   static_cast<uint8_t>(in.Byte() & 1)};
        c.StartKind = in.Byte() % 4;
        c.EndKind = in.Byte() % 4;
        c.EntryIndex = in.Byte() % 4 == 0 ? static_cast<uint16_t>(in.Byte() % 8) : 65535;
        AddFf(lib, &c);
        break;
      }
      case 7:
        ZeileFertig(lib);
        break;
      case 8: {
        RepeatStart r;
        r.Number = in.Byte() % 4;
        r.Count = in.Byte();
        r.Comment = in.Text(6);
        BeginnWs(lib, r);
        break;
      }
      case 9:
        EndeWs(lib);
        break;
      case 10: {
        NeedleSectionRequest n;
        n.Needles = in.Word() % 80;
        n.FirstNumber = in.Byte() % 3;
        n.SecondNumber = in.Byte();
        n.Text = in.Text(6);
        AddNZeile(lib, n);
        break;
      }
      case 11: {
        GetSimHoehe(lib);
        SimInfoRequest q;
        q.BarRow = static_cast<int16_t>(in.Byte() % 12 - 2);
        q.Scale = in.Byte() % 15;
        q.DisplayRow = in.Word() % (lib.job.SimRowCount + 12);
        q.NoLoopRow = in.Byte() & 1;
        q.NoDensityRow = in.Byte() & 1;
        SimInfoResult r;
        r.DisplayRow = q.DisplayRow;
        GetSimInfo(lib, q, &r);
        break;
      }
      case 12: {
        SimExtrasRequest q;
        q.ClearOnly = in.Byte() % 4 == 0;
        q.Symbol = in.Byte();
        q.Column = in.Word() % (needles + 8);
        q.DisplayRow = in.Word() % (lib.job.SimRowCount + 8);
        SimExtrasResult r;
        GetSimExtras(lib, q, &r);
        CarrierLabel label;
        GetSimFfInfo(lib, in.Byte(), &label);
        break;
      }
      case 13:
        ShowJacquard(lib, in.Byte() & 1, in.Byte() % 3);
        break;
      case 14: {
        CollisionRequest q;
        q.NeedlePairTest = in.Byte() & 1;
        q.MinDistance = in.Byte() % 8;
        q.Tolerance = in.Byte() % 4;
        CrashTesten(lib, q);
        break;
      }
      case 15: {
        EndPositionChange e;
        e.EntryIndex = static_cast<uint16_t>(in.Byte() % 10);
        e.NewEnd = static_cast<int16_t>(in.Byte() % (needles + 20) - 10);
        e.Side = (in.Byte() & 1) ? '>' : '<';
        FfEndPosChg(lib, e);
        break;
      }
      case 16:
        SetFfBar(lib, static_cast<uint16_t>(in.Byte() % (lib.job.RowCount + 3)));
        FfEinAus(lib, in.Byte() & 1);
        break;
      case 17:
        DllGetKommentar(lib, in.Word() % 64);
        MschnBild(lib, in.Byte(), in.Byte());
        break;
      case 18:
        DllInit(lib, Settings(in), HostCallbacks{});
        break;
      case 19:
        if (in.Byte() % 4 == 0) DllSpeicherFrei(lib);
        break;
    }
  }
  DllInfoEnde(lib, static_cast<uint16_t>(in.Word() % 100), [](const InfoEndeResult&) {});
  DllSpeicherFrei(lib);
}

}  // namespace
}  // namespace corvalin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvalin::FuzzInput in(data, size);
  corvalin::RunJob(in);
  return 0;
}
