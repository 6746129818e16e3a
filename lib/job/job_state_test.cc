/*
 * Checks ResetJobState against a state in which every touched item differs from its reset value.
 * Items that carry over must keep the used values, and all the others must come back at their
 * defaults.
 */
#include "job/job_state.h"

#include <gtest/gtest.h>

namespace corvalin {
namespace {

// A job state in which every item differs from its value after a reset.
JobState Used() {
  // Starts from defaults so that only the items set below differ.
  JobState job;
  job.Settings.NeedleCount = 300;
  job.Settings.OutputPath = "out";
  job.Settings.ColourWord = "Farbe";
  job.Settings.CombInfo = {7, "xx"};
  job.Settings.RailCount = 4;
  job.Settings.BarRows = 9;
  job.Settings.HalfWidthLeft = {1, 2, 3, 4};
  job.Settings.HalfWidthRight = {5, 6, 7, 8};
  job.Sim.RowCount = 12;
  job.Texts.CarriersUsed = "bc";
  job.Sim.YarnLine = "1:2";
  job.Sim.FrontCodes = {1, 2, 3};
  job.Sim.BackCodes = {4, 5, 6};
  // Flag is set together with the values so that the test can show the values kept while the flag
  // is reset.
  job.Sim.DynamicDensities[0] = {1, {7, 8, 9}};
  job.Sim.DynamicDensities[1] = {1, {1, 1, 1}};
  // Index 2 is slot 3: position 40, rail 3, side 'R', order 1. Only the rail is expected to
  // survive.
  job.Sim.CarrierSlots[2] = {40, 3, 'R', 1};
  job.Sim.ShownJacquardView = 1;
  job.Model.ModelRowCount = 5;
  job.Model.SpeedSlots[0] = 80;
  job.Model.SpeedList = "speeds";
  job.Model.ClampSetting = {{'C', ' ', ' ', 'O'}, 3, 1};
  job.Model.CutterSetting = {2, 1, 4};
  job.Model.FirstColumn = 17;
  job.Model.RepeatToggle = 8;
  job.Texts.D10Text = "params";
  job.Texts.D45Text = "program";
  job.Texts.SpeedTable = {100, 90};
  job.Texts.FrontDensityRegisters[3] = 11;
  job.Texts.BackDensityRegisters[4] = 12;
  job.Texts.NextWRegister = 6;
  job.Output.DensityList = "densities";
  job.Output.DiskError.Failed = 1;
  job.Records.MemoryRefused = 1;
  job.Records.ParamSetFailure.Failed = 1;
  return job;
}

// What a job start finds of the previous job: the items that are set only under some
// settings, the per-needle arrays and the slots' rails; everything else as after load.
TEST(ResetJobStateTest, KeepsExactlyTheItemsThatCarryOver) {
  const JobState used = Used();
  // The working copy is reset, and `used` stays intact as the reference for the carried-over
  // items.
  JobState job = used;
  ResetJobState(&job);

  EXPECT_EQ(job.Settings.CombInfo.Margin, 7);
  EXPECT_EQ(job.Settings.CombInfo.Pattern, "xx");
  EXPECT_EQ(job.Settings.RailCount, 4);
  EXPECT_EQ(job.Settings.BarRows, 9);
  EXPECT_EQ(job.Settings.HalfWidthLeft, used.Settings.HalfWidthLeft);
  EXPECT_EQ(job.Settings.HalfWidthRight, used.Settings.HalfWidthRight);
  EXPECT_EQ(job.Sim.FrontCodes, used.Sim.FrontCodes);
  EXPECT_EQ(job.Sim.BackCodes, used.Sim.BackCodes);
  EXPECT_EQ(job.Sim.DynamicDensities[0].Values, used.Sim.DynamicDensities[0].Values);
  EXPECT_EQ(job.Sim.DynamicDensities[0].Flag, 0);
  EXPECT_EQ(job.Sim.DynamicDensities[1].Values, used.Sim.DynamicDensities[1].Values);
  EXPECT_EQ(job.Sim.CarrierSlots[2].Rail, 3);
  // The position goes back to 32767, the free value, even though the rail was kept.
  EXPECT_EQ(job.Sim.CarrierSlots[2].Position, 32767);
  EXPECT_EQ(job.Sim.CarrierSlots[2].Side, 0);
  EXPECT_EQ(job.Sim.ShownJacquardView, 1);
  EXPECT_EQ(job.Model.ClampSetting.Clamps, used.Model.ClampSetting.Clamps);
  EXPECT_EQ(job.Model.ClampSetting.Delay, 3);
  EXPECT_EQ(job.Model.ClampSetting.Defined, 1);
  EXPECT_EQ(job.Model.CutterSetting.Sides, 2);
  EXPECT_EQ(job.Model.CutterSetting.Extra, 1);
  EXPECT_EQ(job.Model.CutterSetting.Delay, 4);
  EXPECT_EQ(job.Model.FirstColumn, 17);
  EXPECT_EQ(job.Model.RepeatToggle, 8);
  EXPECT_EQ(job.Texts.D45Text, "program");
  EXPECT_EQ(job.Texts.SpeedTable, used.Texts.SpeedTable);
  EXPECT_EQ(job.Texts.FrontDensityRegisters, used.Texts.FrontDensityRegisters);
  EXPECT_EQ(job.Texts.BackDensityRegisters, used.Texts.BackDensityRegisters);

  // From here on are the items that must return to their defaults.
  EXPECT_EQ(job.Settings.NeedleCount, 0);
  EXPECT_EQ(job.Settings.OutputPath, "");
  EXPECT_EQ(job.Settings.ColourWord, "");
  EXPECT_EQ(job.Sim.RowCount, 0);
  EXPECT_EQ(job.Texts.CarriersUsed, "");
  EXPECT_EQ(job.Sim.YarnLine, "");
  EXPECT_EQ(job.Sim.CarrierSlots[6].Position, 32766);  // slot 7 is never free
  // A reset sets view 0's counter to -1, which the load-time constructor then overrides to 0.
  EXPECT_EQ(job.Sim.JacquardViews[0].LastSimRow, -1);
  EXPECT_EQ(job.Sim.JacquardViews[1].Labels, std::vector<std::string>{""});
  EXPECT_EQ(job.Model.ModelRowCount, 0);
  EXPECT_EQ(job.Model.SpeedSlots[0], 65535);
  // Index 18 is the last of the 19 take-down slots, so this confirms the fill reached the end.
  EXPECT_EQ(job.Model.TakeDownSlots[18], "Empty");
  EXPECT_EQ(job.Model.SpeedList, "");
  EXPECT_EQ(job.Texts.D10Text, "");
  // The next W register restarts at 1, not 0.
  EXPECT_EQ(job.Texts.NextWRegister, 1);
  EXPECT_EQ(job.Output.DensityList, "");
  EXPECT_EQ(job.Output.DiskError.Failed, 0);
  EXPECT_EQ(job.Records.MemoryRefused, 0);
  EXPECT_EQ(job.Records.ParamSetFailure.Failed, 0);
}

}  // namespace
}  // namespace corvalin
