#include "platform/platform.h"

namespace corvalin::platform {
namespace {

struct FaultPlan {
  bool armed = false;
  FaultKind kind = FaultKind::kBlock;
  int countdown = 0;
  bool sticky = false;
  bool struck = false;
  int calls = 0;
};

FaultPlan g_plan;

}  // namespace

void FaultArm(FaultKind kind, int nth, bool sticky) {
  g_plan = FaultPlan{true, kind, nth, sticky, false, 0};
}

void FaultDisarm() { g_plan = FaultPlan{}; }

int FaultCalls() { return g_plan.calls; }

bool FaultStrikes(FaultKind kind) {
  if (!g_plan.armed || g_plan.kind != kind) return false;
  ++g_plan.calls;
  if (g_plan.struck) return g_plan.sticky;
  if (--g_plan.countdown > 0) return false;
  g_plan.struck = true;
  return true;
}

}  // namespace corvalin::platform
