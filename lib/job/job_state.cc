#include "job/job_state.h"

#include <utility>

namespace corvalin {

void ResetJobState(JobState* job) {
  JobState fresh;
  // Kept through the reset: contents of the per-needle arrays and the rails of the slots.
  fresh.FrontCodes = std::move(job->FrontCodes);
  fresh.BackCodes = std::move(job->BackCodes);
  for (int bed = 0; bed < 2; ++bed) {
    fresh.DynamicDensities[bed].Values = std::move(job->DynamicDensities[bed].Values);
  }
  for (int s = 0; s < kCarrierSlotCount; ++s) fresh.CarrierSlots[s].Rail = job->CarrierSlots[s].Rail;
  fresh.SpeedSlots.fill(65535);
  fresh.TakeDownSlots.fill("Empty");
  fresh.JacquardViews[0].LastSimRow = -1;
  fresh.JacquardViews[1].LastSimRow = 0;
  for (JacquardView& view : fresh.JacquardViews) view.Labels.assign(1, std::string());
  fresh.CarrierSlots[6].Position = 32766;  // slot 7 is never handed out as free
  *job = std::move(fresh);
}

void ResizeNeedleArrays(JobState* job, uint16_t needles) {
  job->FrontCodes.resize(needles, 0);
  job->BackCodes.resize(needles, 0);
  for (T_FsDynamRec& d : job->DynamicDensities) d.Values.resize(needles, 0);
}

}  // namespace corvalin
