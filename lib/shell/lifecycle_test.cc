/*
 * Tests for the job flow over a fresh Library: job start with host settings, the end of a job as
 * seen through the progress callback, the comment lookup, the constant symbol table, memory
 * release and the job-state reset. Recorder keeps every Progress call as a (mode, total, position)
 * triple, so the tests can check which steps were announced and in what order. The tests that use
 * a Library call DllInit first, because the job start sets the state that the later checks read.
 */
#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace corvalin {
namespace {

using ProgressCall = std::tuple<int, int, int>;

// Collects the progress calls. The lambda captures this, so the Recorder must outlive the job
// whose callbacks it hands out.
struct Recorder {
  std::vector<ProgressCall> progress;
  HostCallbacks Callbacks() {
    HostCallbacks c;
    c.Progress = [this](uint8_t mode, uint16_t total, uint16_t position) {
      progress.emplace_back(mode, total, position);
    };
    return c;
  }
};

// Settings for a 20-needle job with the simulation on; only the model-image switch differs between
// tests.
InitSettings Settings(uint8_t model_image_on) {
  InitSettings s;
  s.NeedleCount = 20;
  s.SimulationOn = 1;
  s.ModelImageOn = model_image_on;
  return s;
}

TEST(InfoEnde, WithoutRowsOnlyExchangesTheBlock) {
  Library lib;
  Recorder recorder;
  DllInit(lib, Settings(1), recorder.Callbacks());
  // Set by hand so the test can see the reply carry the job's counter through unchanged; no row is
  // added, so RowCount stays as the job start left it.
  lib.job.Sim.DirectionChangeCount = 4;
  bool replied = false;
  DllInfoEnde(lib, 7, [&](const InfoEndeResult& r) {
    replied = true;
    EXPECT_EQ(r.DirectionChangeCount, 4);
    EXPECT_EQ(r.BlockCount, lib.job.Records.BlockCount);
  });
  EXPECT_TRUE(replied);
  // The reduce value passed to the end is kept in the job settings.
  EXPECT_EQ(lib.job.Settings.NeedleDevReduce, 7);
  EXPECT_TRUE(recorder.progress.empty());
}

// With the model image off, even a job with rows announces no progress step.
TEST(InfoEnde, ModelImageOffRunsNoSteps) {
  Library lib;
  Recorder recorder;
  DllInit(lib, Settings(0), recorder.Callbacks());
  lib.job.Sim.RowCount = 3;
  DllInfoEnde(lib, 0, [](const InfoEndeResult&) {});
  EXPECT_TRUE(recorder.progress.empty());
}

TEST(InfoEnde, FourteenStepsAreAnnouncedThenTheDisplayEnds) {
  Library lib;
  Recorder recorder;
  DllInit(lib, Settings(1), recorder.Callbacks());
  // One row is enough to start the finishing sequence when the model image is on.
  lib.job.Sim.RowCount = 1;
  // Starts as a nonzero value, so the check below fails if the reply never runs.
  uint16_t step_at_reply = 99;
  DllInfoEnde(lib, 0, [&](const InfoEndeResult&) { step_at_reply = lib.job.Output.ProgressStep; });
  EXPECT_EQ(step_at_reply, 0);  // the host has its block before the sequence starts

  // Only mode-0 calls count as the main sequence; calls in other modes are left out.
  std::vector<ProgressCall> main;
  for (const ProgressCall& c : recorder.progress) {
    if (std::get<0>(c) == 0) main.push_back(c);
  }
  ASSERT_GE(main.size(), 15u);
  // Steps 1 to 14 are announced against a total of 21, so the fifth call is (0, 21, 5); the last
  // mode-0 call, (0, 0, 0), ends the display.
  for (int step = 1; step <= 14; ++step) EXPECT_EQ(main[step - 1], ProgressCall(0, 21, step));
  EXPECT_EQ(main.back(), ProgressCall(0, 0, 0));
}

TEST(GetKommentar, ListDependsOnTheJacquardView) {
  Library lib;
  DllInit(lib, Settings(1), HostCallbacks{});
  EXPECT_EQ(DllGetKommentar(lib, 1), "");
  lib.job.Sim.RowComments = {"first", "second"};
  EXPECT_EQ(DllGetKommentar(lib, 0), "");
  EXPECT_EQ(DllGetKommentar(lib, 1), "first");
  EXPECT_EQ(DllGetKommentar(lib, 2), "second");
  EXPECT_EQ(DllGetKommentar(lib, 3), "");

  // With a jacquard view shown, the lines come from that view's labels instead of the row
  // comments.
  lib.job.Sim.JacquardShown = 1;
  lib.job.Sim.ShownJacquardView = 1;
  lib.job.Sim.JacquardViews[1].Labels.push_back("label 1");
  EXPECT_EQ(DllGetKommentar(lib, 1), "");  // the empty line the job start put there
  EXPECT_EQ(DllGetKommentar(lib, 2), "label 1");
  EXPECT_EQ(DllGetKommentar(lib, 3), "");
}

// Spot checks of seven 4-byte groups plus the sum of all 1024 bytes.
TEST(SimSymbolTable, BytesAsTabled) {
  const uint8_t* t = SimSymbolTable();
  auto group = [&](int g) { return std::vector<int>{t[4 * g], t[4 * g + 1], t[4 * g + 2], t[4 * g + 3]}; };
  EXPECT_EQ(group(0), (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(group(66), (std::vector<int>{0, 0, 2, 2}));
  EXPECT_EQ(group(128), (std::vector<int>{7, 5, 1, 0}));
  EXPECT_EQ(group(183), (std::vector<int>{7, 5, 6, 5}));
  EXPECT_EQ(group(194), (std::vector<int>{6, 0, 6, 2}));
  EXPECT_EQ(group(244), (std::vector<int>{1, 5, 6, 1}));
  EXPECT_EQ(group(255), (std::vector<int>{6, 0, 6, 0}));
  int sum = 0;
  for (int i = 0; i < 1024; ++i) sum += t[i];
  EXPECT_EQ(sum, 1358);  // sum of the tabled values
}

TEST(SpeicherFrei, ReturnsBlocksAndKeepsTheCount) {
  Library lib;
  DllInit(lib, Settings(1), HostCallbacks{});
  // Fetching row 5 makes the plane hold rows, so BlockCount is above zero before the release.
  lib.stores.SymbolPlane.Get(5);
  const uint16_t blocks = lib.job.Records.BlockCount;
  EXPECT_GT(blocks, 0);
  DllSpeicherFrei(lib);
  EXPECT_EQ(lib.stores.SymbolPlane.Count, 0);
  // The release empties the stores and groups 1 to 5 but leaves the job's BlockCount as it was.
  EXPECT_EQ(lib.job.Records.BlockCount, blocks);
  for (uint8_t g = 1; g <= 5; ++g) EXPECT_TRUE(lib.groups.group(g).Blocks.empty());
}

// ResetJobState works on a bare JobState without a Library; it rewrites slot positions but leaves
// rails and front codes.
TEST(JobState, ResetFreesSlotsButSlotSeven) {
  JobState job;
  job.Sim.CarrierSlots[3].Position = 12;
  job.Sim.CarrierSlots[3].Rail = 4;
  job.Sim.FrontCodes = {1, 2, 3};
  ResetJobState(&job);
  // Slot 3 gets 32767, while slot 6 (the seventh) gets 32766.
  EXPECT_EQ(job.Sim.CarrierSlots[3].Position, 32767);
  EXPECT_EQ(job.Sim.CarrierSlots[3].Rail, 4);  // rails are not reset
  EXPECT_EQ(job.Sim.CarrierSlots[6].Position, 32766);
  EXPECT_EQ(job.Sim.FrontCodes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(job.Sim.LastDirection, ' ');
  EXPECT_EQ(job.Model.UsedMin, 65535);
  EXPECT_EQ(job.Model.TakeDownSlots[18], "Empty");
  EXPECT_EQ(job.Model.SpeedSlots[9], 65535);
  // After the reset, view 0's last sim row is -1 and view 1 holds exactly one label.
  EXPECT_EQ(job.Sim.JacquardViews[0].LastSimRow, -1);
  ASSERT_EQ(job.Sim.JacquardViews[1].Labels.size(), 1u);
}

}  // namespace
}  // namespace corvalin
