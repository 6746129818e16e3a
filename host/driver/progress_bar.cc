#include "driver/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace host {

void ProgressBar::Main(unsigned position, unsigned total) {
  main_position_ = std::min(position, total);
  main_total_ = total;
  inner_position_ = inner_total_ = 0;
}

void ProgressBar::Inner(unsigned position, unsigned total) {
  if (total == 0) return;  // "inner steps done": the bar keeps what it showed
  position = std::min(position, total);
  // Shown only when it is not behind what the step has shown already (cross-multiplied in
  // 64 bits: both factors are 16-bit values of the library).
  if (inner_total_ != 0 &&
      static_cast<uint64_t>(position) * inner_total_ < static_cast<uint64_t>(inner_position_) * total) {
    return;
  }
  inner_position_ = position;
  inner_total_ = total;
}

std::string ProgressBar::Line() const {
  constexpr unsigned kWidth = 30, kInnerWidth = 10;
  const unsigned filled = main_total_ == 0 ? 0 : kWidth * main_position_ / main_total_;
  std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "]";
  char numbers[64];
  std::snprintf(numbers, sizeof(numbers), " %2u/%u", main_position_, main_total_);
  line += numbers;
  if (inner_total_ > 0) {
    const unsigned inner = kInnerWidth * inner_position_ / inner_total_;
    line += "  (" + std::string(inner, '=') + std::string(kInnerWidth - inner, ' ') + ")";
    std::snprintf(numbers, sizeof(numbers), " %5u/%-5u", inner_position_, inner_total_);
    line += numbers;
  } else {
    line += std::string(26, ' ');
  }
  return line;
}

}  // namespace host
