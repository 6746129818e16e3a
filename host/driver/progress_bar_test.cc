#include "driver/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace host {
namespace {

struct Report {
  bool main;
  unsigned position, total;
};

// The inner fraction shown after each report, in thousandths; -1 when no inner part shows.
std::vector<int> Shown(const std::vector<Report>& reports) {
  ProgressBar bar;
  std::vector<int> shown;
  for (const Report& r : reports) {
    if (r.main) {
      bar.Main(r.position, r.total);
    } else {
      bar.Inner(r.position, r.total);
    }
    EXPECT_LE(bar.inner_position(), bar.inner_total()) << bar.Line();
    shown.push_back(bar.inner_total() == 0 ? -1 : static_cast<int>(1000 * bar.inner_position() / bar.inner_total()));
  }
  return shown;
}

TEST(ProgressBar, InnerPartStaysWithinItsTotal) {
  // The step's total shrinks while it runs (rows removed): the position is held at the total.
  ProgressBar bar;
  bar.Main(8, 21);
  bar.Inner(90, 100);
  bar.Inner(95, 60);
  EXPECT_EQ(bar.inner_position(), 60u);
  EXPECT_EQ(bar.inner_total(), 60u);
  EXPECT_NE(bar.Line().find("(==========)    60/60"), std::string::npos) << bar.Line();
}

TEST(ProgressBar, InnerPartNeverRunsBackwardsWithinAStep) {
  // A step that runs two loops, then the next main step starts afresh.
  const std::vector<int> shown = Shown({{true, 3, 21},
                                        {false, 50, 100},
                                        {false, 100, 100},
                                        {false, 1, 40},   // the second loop of the same step
                                        {false, 0, 0},    // inner steps done
                                        {false, 20, 40},
                                        {true, 4, 21},
                                        {false, 1, 40}});
  EXPECT_EQ(shown, (std::vector<int>{-1, 500, 1000, 1000, 1000, 1000, -1, 25}));
}

TEST(ProgressBar, LineHasAFixedLayout) {
  ProgressBar bar;
  bar.Main(7, 21);
  EXPECT_EQ(bar.Line(), "[##########....................]  7/21" + std::string(26, ' '));
  bar.Inner(3, 12);
  EXPECT_EQ(bar.Line(), "[##########....................]  7/21  (==        )     3/12   ");
  // Redrawn over itself with '\r': every line of a step is as long as the others.
  ProgressBar other;
  other.Main(7, 21);
  EXPECT_EQ(bar.Line().size(), other.Line().size());
}

}  // namespace
}  // namespace host
