/*
 * Holds one process-wide fault plan: arming replaces it whole, and FaultStrikes counts down the
 * calls of the armed kind, failing the nth once (or every later one when sticky) or ending the
 * process at it.
 */
#include <cstdlib>

#include "platform/platform.h"

namespace corvalin::platform {
namespace {

struct FaultPlan {
  bool armed = false;
  FaultKind kind = FaultKind::kBlock;
  int countdown = 0;
  bool sticky = false;
  bool stop = false;
  bool struck = false;
  int calls = 0;
  std::vector<std::string> trace;
};

FaultPlan& Plan() {
  static FaultPlan* plan = new FaultPlan;  // never destroyed: calls may come during exit
  return *plan;
}

}  // namespace

void FaultArm(FaultKind kind, int nth, bool sticky) {
  Plan() = FaultPlan{true, kind, nth, sticky, false, false, 0, {}};
}

void FaultArmStop(FaultKind kind, int nth) {
  Plan() = FaultPlan{true, kind, nth, false, true, false, 0, {}};
}

void FaultDisarm() { Plan() = FaultPlan{}; }

int FaultCalls() { return Plan().calls; }

const std::vector<std::string>& FaultTrace() { return Plan().trace; }

bool FaultStrikes(FaultKind kind, const char* operation) {
  FaultPlan& plan = Plan();
  if (!plan.armed || plan.kind != kind) return false;
  ++plan.calls;
  plan.trace.emplace_back(operation);
  if (plan.struck) return plan.sticky;
  // With nth 1, countdown 1 drops to 0, so the next call strikes; an nth of 0 or less strikes at
  // once too.
  if (--plan.countdown > 0) return false;
  if (plan.stop) std::_Exit(kFaultStopStatus);
  plan.struck = true;
  return true;
}

}  // namespace corvalin::platform
