// The terminal's progress bar of the job end: the main steps and the position inside the
// current step. The library re-reads a step's total at every report, so a position can pass a
// total that shrank, and a step may run several loops; the bar shows neither as a jump back.
#ifndef CORVALIN_HOST_PROGRESS_BAR_H_
#define CORVALIN_HOST_PROGRESS_BAR_H_

#include <cstdint>
#include <string>

namespace host {

class ProgressBar {
 public:
  // A main step begins: the inner part starts empty.
  void Main(unsigned position, unsigned total);
  // A report inside the current main step. Within the step the inner part never runs
  // backwards and never shows a position past its total.
  void Inner(unsigned position, unsigned total);
  // The line as drawn after '\r': "[####......] 3/21  (===       ) 120/400  ".
  std::string Line() const;

  unsigned inner_position() const { return inner_position_; }
  unsigned inner_total() const { return inner_total_; }

 private:
  unsigned main_position_ = 0, main_total_ = 0;
  unsigned inner_position_ = 0, inner_total_ = 0;  // as shown: position <= total
};

}  // namespace host

#endif  // CORVALIN_HOST_PROGRESS_BAR_H_
