// Changes job fields of the simulation, settings and model parts through `lib.job`, using
// assignments, increments, decrements, an append, a call taking an address, and a loop over
// sections.
void Foreign(Library& lib) {
  JobState& job = lib.job;
  job.Sim.RowCount = 1;
  job.Sim.CarrierSlots[s - 1].Position += 2;
  ++lib.job.Sim.SimRowCount;
  job.Sim.LastDirection--;
  job.Sim.RowComments[0].append("x");
  WriteKeyLineIn(&job.Sim.YarnLine, "!X", ':');
  CarrierSlot& slot = job.Sim.CarrierSlots[2];
  for (NeedleSection& section : job.Sim.NeedleSections) section.Needles = 0;
  SimulationState* sim = &lib.job.Sim;
  job.Settings.NeedleCount = 3;
  job.Model.ModelRowCount = 4;
}
