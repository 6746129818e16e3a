// Small complete jobs, one per parameter family: the job start on a sample parameter set, the
// model image's tables and planes filled as the row intake would leave them, then the job end.
// The working files must match the expected files beside this test, which were derived by
// hand from the sample sets (tests/data/program_jobs).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/lifecycle.h"
#include "job/library.h"
#include "store/coding.h"
#include "support/temp_dir.h"

namespace corvalin {
namespace {

using testing::ReadFile;
using testing::SampleParamsDir;
using testing::TempDir;
using testing::WriteFile;

std::filesystem::path ExpectedDir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "program_jobs";
}

struct SlotUse {
  int slot;
  uint8_t rail;
  char side;
};

struct DensityUse {
  int set;
  T_ModFs settings;  // front 1, front 2, back 1, back 2
};

struct JobCase {
  std::string expected;  // file names of the expected D10 and D45
  std::string sample;    // sample parameter set
  std::string machine;   // the design's machine name
  std::string clamps = "1234";
  uint8_t read_yarn_line = 0;
  uint16_t tz = 0, tz_u = 0, tz_n = 0, wa = 0, kopp = 0;
  std::string program_name;
  uint16_t used_min = 10, used_max = 49;
  std::vector<uint16_t> speeds;  // speed slots 0.. in order of first use
  std::vector<DensityUse> densities;
  std::string carriers;
  std::vector<SlotUse> slots;
  std::string yarn_line;  // as the carrier intake changed it; empty: as read
};

// Picture rows of knitting without carriers, every needle of the used range knitting on both
// beds, and their row records.
void EnterRows(Library& lib, uint16_t rows, uint16_t used_min, uint16_t used_max) {
  JobState& job = lib.job;
  const uint32_t width = job.Settings.NeedleCount + 100u;
  ObjectSet& st = lib.stores;
  for (uint16_t r = 1; r <= rows; ++r) {
    for (T_ModBild* plane : {&st.ModelCarrierPlane, &st.ModelRangePlane, &st.ModelSymbolPlane,
                             &st.ModelDensityPlane, &st.ModelTrackPlane}) {
      std::memset(plane->Get(r), 40, width);
    }
    std::memset(st.ModelCarrierPlane.Get(r) + 50, 39, job.Settings.NeedleCount);
    std::memset(st.ModelRangePlane.Get(r) + 50, 6, job.Settings.NeedleCount);
    std::memset(st.ModelSymbolPlane.Get(r) + 50, 13, job.Settings.NeedleCount);
    std::memset(st.ModelSymbolPlane.Get(r) + 50 + used_min, 17, used_max - used_min + 1u);
    std::memset(st.ModelDensityPlane.Get(r) + 50, 0, job.Settings.NeedleCount);
    st.ModelDensityPlane.Get(r)[width - 1] = 0;
    std::memset(st.ModelTrackPlane.Get(r) + 50, 41, job.Settings.NeedleCount);

    uint8_t* info = st.ModelRowInfos.Get(r);
    std::memset(info, 0, 22);
    EncodeFixed8(info + 0, r % 2 ? '>' : '<');
    EncodeFixed8(info + 3, 40);
    EncodeFixed8(info + 4, 40);
    EncodeFixed16(info + 5, used_min);
    EncodeFixed16(info + 7, used_max);
    std::memcpy(info + 16, "    ", 4);
    EncodeFixed8(info + 21, 2);  // a knitting row without carriers
  }
  job.Sim.RowCount = rows;
  job.Model.ModelRowCount = rows;
  job.Model.UsedMin = used_min;
  job.Model.UsedMax = used_max;
  job.Model.ModelWidth = static_cast<uint16_t>(used_max - used_min + 1);
  lib.job.Model.FirstColumn = static_cast<uint16_t>(used_min + 50);
  // The last row lies outside the output range, so the job end adds no row of its own and
  // the image stays as entered here.
  job.Sim.RowsSkipped = 1;
}

TEST(ProgramEndJobTest, WorkingFilesOfOneJobPerParameterFamily) {
  std::vector<JobCase> cases(5);
  JobCase& a = cases[0];  // a STOLL design for a family 1 set: converted W statements
  a.expected = "vk1_stoll";
  a.sample = "VK1";
  a.machine = "STOLL CMS 530";
  a.read_yarn_line = 1;
  a.speeds = {80, 120};
  a.densities = {{0, {{{1300, "V1"}, {0, ""}, {1250, "H1"}, {0, ""}}}},
                 {1, {{{2500, "V2"}, {0, ""}, {0, ""}, {0, ""}}}}};
  a.carriers = "bc";
  a.slots = {{1, 1, 'L'}, {2, 1, 'R'}};

  JobCase& b = cases[1];  // speeds normalised with "$TZ=", intarsia groups
  b.expected = "vk3_shima";
  b.sample = "VK3";
  b.machine = "SHIMA SES 122-FF";
  b.speeds = {70, 35};
  b.densities = {{0, {{{1300, ""}, {0, ""}, {1250, ""}, {0, ""}}}},
                 {2, {{{0, ""}, {0, ""}, {480, ""}, {700, ""}}}}};
  b.carriers = "bcde";
  b.slots = {{1, 3, 'R'}, {2, 3, 'L'}, {3, 1, 'R'}, {4, 3, 'R'}};

  JobCase& c3 = cases[2];  // job-start statements, "$COMB;" dropped, FD statements
  c3.expected = "vk4_vk4";
  c3.sample = "VK4";
  c3.machine = "BREMWALDE VK4";
  c3.clamps = "0";
  c3.read_yarn_line = 1;
  c3.tz = 85;
  c3.tz_u = 90;
  c3.tz_n = 95;
  c3.wa = 40;
  c3.program_name = "Muster";
  c3.used_min = 1;
  c3.used_max = 58;
  c3.speeds = {50};
  c3.densities = {{0, {{{1300, ""}, {1100, "Rand"}, {1250, ""}, {0, ""}}}},
                  {3, {{{0, ""}, {0, ""}, {0, ""}, {600, ""}}}}};

  JobCase& d = cases[3];  // W-short statements, "$TZ_TAB="
  d.expected = "shima_vk3";
  d.sample = "SHIMA";
  d.machine = "BREMWALDE VK3";
  d.read_yarn_line = 1;
  d.speeds = {100, 80, 150, 75};
  d.densities = {{0, {{{1300, ""}, {0, ""}, {0, ""}, {0, ""}}}},
                 {1, {{{800, ""}, {0, ""}, {1250, ""}, {0, ""}}}}};
  d.carriers = "cb";
  d.slots = {{2, 8, 'L'}, {1, 8, 'L'}};

  JobCase& e = cases[4];  // NP statements, a yarn line changed by the carriers
  e.expected = "stoll_stoll";
  e.sample = "STOLL";
  e.machine = "STOLL CMS 530";
  e.used_min = 0;
  e.used_max = 59;
  e.speeds = {65};
  e.densities = {{0, {{{1250, "x"}, {0, ""}, {1205, "y"}, {0, ""}}}},
                 {4, {{{0, ""}, {0, ""}, {99, ""}, {0, ""}}}}};
  e.carriers = "b";
  e.slots = {{1, 2, 'R'}};
  e.yarn_line = "(1:N,2:I)";


  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.expected);
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "set");
    for (const char* ext : {".D10", ".D45"}) {
      WriteFile(dir.Path("set/" + c.sample + ext),
                ReadFile((SampleParamsDir() / (c.sample + ext)).string()));
    }

    Library lib;
    InitSettings s;
    s.NeedleCount = 60;
    s.ModelImageOn = 1;
    s.ClampPositions = c.clamps;
    s.ReadYarnLine = c.read_yarn_line;
    s.OutputPath = dir.Path("JOB.IDX");
    s.MachineParamFile = dir.Path("set/" + c.sample + ".D10");
    s.MachineName = c.machine;
    s.TzValue = c.tz;
    s.TzUValue = c.tz_u;
    s.TzNValue = c.tz_n;
    s.WaValue = c.wa;
    s.KoppValue = c.kopp;
    s.ProgramName = c.program_name;
    DllInit(lib, s, HostCallbacks{});

    EnterRows(lib, 3, c.used_min, c.used_max);
    for (size_t d = 0; d < c.speeds.size(); ++d) {
      lib.job.Model.SpeedSlots[d] = c.speeds[d];
      lib.job.Texts.SpeedTable[d] = c.speeds[d];
    }
    for (const DensityUse& use : c.densities) lib.job.Model.DensitySets[use.set] = use.settings;
    lib.job.Texts.CarriersUsed = c.carriers;
    for (const SlotUse& use : c.slots) {
      lib.job.Sim.CarrierSlots[use.slot - 1].Rail = use.rail;
      lib.job.Sim.CarrierSlots[use.slot - 1].Side = static_cast<uint8_t>(use.side);
    }
    if (!c.yarn_line.empty()) lib.job.Sim.YarnLine = c.yarn_line;

    InfoEndeFinish(lib);

    for (const char* ext : {".D10", ".D45"}) {
      const std::string expected = ReadFile((ExpectedDir() / (c.expected + ext)).string());
      ASSERT_NE(expected, "<missing>");
      EXPECT_EQ(ReadFile(dir.Path(std::string("JOB") + ext)), expected) << ext;
    }
    // The host's parameter set is never changed.
    EXPECT_EQ(ReadFile(dir.Path("set/" + c.sample + ".D10")),
              ReadFile((SampleParamsDir() / (c.sample + ".D10")).string()));
  }
}

}  // namespace
}  // namespace corvalin
