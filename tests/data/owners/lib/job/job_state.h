/* Groups a job's host settings, simulation state and model image state in one value. */
struct JobState {
  HostSettings Settings;
  SimulationState Sim;
  ModelImageState Model;
};
