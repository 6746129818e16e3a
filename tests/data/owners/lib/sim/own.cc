// Writes of the owner and reads of other parts: none is a fault.
void Own(Library& lib) {
  JobState& job = lib.job;
  job.Sim.RowCount = job.Settings.NeedleCount;
  ++job.Sim.RowCount;
  job.Sim.RowFlags.push_back('x');
  if (job.Model.UsedMin <= job.Model.UsedMax && job.Settings.SimulationOn != 0) return;
  if (job.Model.ModelRowCount == 0 || job.Settings.LeftMargin >= 2) return;
  const HostSettings& settings = job.Settings;
  for (const CarrierSlot& slot : job.Sim.CarrierSlots) Use(slot, settings.NeedleCount & 1);
  Read(job.Model.SpeedSlots[job.Sim.RowCount & 7]);  // job.Model.SpeedSlots[0] = 1 in a comment
}
