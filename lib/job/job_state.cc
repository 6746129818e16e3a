/*
 * Resets a job by building a default JobState, moving or copying over the items that carry across
 * jobs, and then moving it over the old state. ResizeNeedleArrays gives the per-needle arrays a
 * new length and keeps their leading values.
 */
#include "job/job_state.h"

#include <utility>

namespace corvalin {

void ResetJobState(JobState* job) {
  // Starting from a default-constructed state resets any item that is not copied explicitly below.
  JobState fresh;
  HostSettings& settings = job->Settings;
  fresh.Settings.CombInfo = std::move(settings.CombInfo);
  fresh.Settings.RailCount = settings.RailCount;
  fresh.Settings.BarRows = settings.BarRows;
  fresh.Settings.HalfWidthLeft = settings.HalfWidthLeft;
  fresh.Settings.HalfWidthRight = settings.HalfWidthRight;

  SimulationState& sim = job->Sim;
  fresh.Sim.FrontCodes = std::move(sim.FrontCodes);
  fresh.Sim.BackCodes = std::move(sim.BackCodes);
  for (int bed = 0; bed < 2; ++bed) {
    fresh.Sim.DynamicDensities[bed].Values = std::move(sim.DynamicDensities[bed].Values);
  }
  // Only the rail carries over; position, side and order return to their defaults, so every slot
  // is free again.
  for (int s = 0; s < kCarrierSlotCount; ++s)
    fresh.Sim.CarrierSlots[s].Rail = sim.CarrierSlots[s].Rail;
  // At a job start view 0's counter is -1 and view 1's is 0, unlike at load, where the constructor
  // sets both to 0.
  fresh.Sim.JacquardViews[0].LastSimRow = -1;
  fresh.Sim.JacquardViews[1].LastSimRow = 0;
  for (JacquardView& view : fresh.Sim.JacquardViews) view.Labels.assign(1, std::string());
  fresh.Sim.CarrierSlots[6].Position = 32766;  // slot 7 is never handed out as free
  fresh.Sim.ShownJacquardView = sim.ShownJacquardView;

  ModelImageState& model = job->Model;
  fresh.Model.SpeedSlots.fill(65535);
  fresh.Model.TakeDownSlots.fill("Empty");
  fresh.Model.ClampSetting = model.ClampSetting;
  fresh.Model.CutterSetting = model.CutterSetting;
  fresh.Model.FirstColumn = model.FirstColumn;
  fresh.Model.RepeatToggle = model.RepeatToggle;

  OutputTexts& texts = job->Texts;
  fresh.Texts.D45Text = std::move(texts.D45Text);
  fresh.Texts.D45Index = std::move(texts.D45Index);
  fresh.Texts.SpeedTable = texts.SpeedTable;
  fresh.Texts.FrontDensityRegisters = texts.FrontDensityRegisters;
  fresh.Texts.BackDensityRegisters = texts.BackDensityRegisters;

  *job = std::move(fresh);
}

void ResizeNeedleArrays(JobState* job, uint16_t needles) {
  SimulationState& sim = job->Sim;
  sim.FrontCodes.resize(needles, 0);
  sim.BackCodes.resize(needles, 0);
  // Growing fills new entries with 0. Shrinking drops the tail, so for example 300 to 200 needles
  // keeps the first 200 values.
  for (T_FsDynamRec& d : sim.DynamicDensities) d.Values.resize(needles, 0);
}

}  // namespace corvalin
