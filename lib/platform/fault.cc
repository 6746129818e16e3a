#include "platform/platform.h"

namespace corvalin::platform {
namespace {

struct FaultPlan {
  bool armed = false;
  FaultKind kind = FaultKind::kBlock;
  int countdown = 0;
  bool sticky = false;
  bool struck = false;
};

FaultPlan g_plan;

}  // namespace

void FaultArm(FaultKind kind, int nth, bool sticky) {
  g_plan = FaultPlan{true, kind, nth, sticky, false};
}

void FaultDisarm() { g_plan = FaultPlan{}; }

bool FaultStrikes(FaultKind kind) {
  if (!g_plan.armed || g_plan.kind != kind) return false;
  if (g_plan.struck) return g_plan.sticky;
  if (--g_plan.countdown > 0) return false;
  g_plan.struck = true;
  return true;
}

}  // namespace corvalin::platform
