/*
 * Writes one simulation view as a PNG while its rows arrive. BeginView plans the frame against
 * limits shrunk by the scale, builds the title and caption, and opens the chain of ReplacingFile,
 * PngWriter, ScaledRows and PictureDrawer; AddRow hands each row to the drawer; EndView draws the
 * foot, finishes and commits the file, then frees the chain. ok_ carries any failure from one call
 * to the next, and report_ records the plan, the outcome and any problem.
 */
#include "outputs/picture_sink.h"

#include <algorithm>
#include <utility>

namespace host {

// Scales below 1 are taken as 1.
PictureSink::PictureSink(std::string path, SimView view, const PictureLimits& limits, int scale, PictureLook look)
    : view_(view), limits_(limits), scale_(std::max(1, scale)), look_(std::move(look)) {
  report_.path = std::move(path);
}

PictureSink::~PictureSink() = default;

RowRange PictureSink::BeginView(const ViewRows& view) {
  RowRange none;
  // This range with last set to 0 is returned whenever nothing will be drawn.
  none.last = 0;
  // Nothing is drawn when the rows asked for are not there.
  if (view.chosen_missing) return none;
  const SimJob& job = *view.job;
  const bool jacquard = view_ != SimView::kSimulation;
  // A jacquard view always takes rows 1 to view.rows; the simulation view takes the rows chosen.
  const int first = jacquard ? 1 : view.first;
  const int last = jacquard ? view.rows : view.last;
  const int sim_rows = view.rows - view.bar_rows;
  report_.wanted_first = first;
  report_.wanted_last = last;
  // A larger scale draws the same picture with every pixel repeated: the limits shrink by it.
  PictureLimits limits = limits_;
  // With scale 2, a max_side of 8000 plans at 4000 and max_pixels at a quarter.
  limits.max_side /= scale_;
  limits.max_pixels /= static_cast<int64_t>(scale_) * scale_;
  limits.max_glyph_pixels /= static_cast<int64_t>(scale_) * scale_;
  // The columns asked for, within the job's.
  int first_column = 0, last_column = job.needles - 1;
  // A look with last_column below first_column keeps every column; otherwise both ends are clamped
  // into the job, with last never before first.
  if (look_.last_column >= look_.first_column) {
    first_column = std::clamp(look_.first_column, 0, std::max(0, job.needles - 1));
    last_column = std::clamp(look_.last_column, first_column, std::max(0, job.needles - 1));
  }
  const int shown = job.needles > 0 ? last_column - first_column + 1 : 0;
  if (!PlanPicture(shown, first, last, limits, &report_.frame)) {
    report_.problem = "a picture of " + std::to_string(shown) + " needles does not fit the limit of " +
                      std::to_string(limits_.max_side) + " pixels a side";
    return none;
  }
  report_.scale = scale_;
  PictureFrame& f = report_.frame;
  f.first_column = first_column;
  f.left_margin = job.left_margin;
  f.needle_offset = look_.needle_offset;
  f.carrier_names = look_.carrier_names;
  f.title = PictureTitle(job.program_name, job.needles, job.program_rows, job.machine_name);
  report_.columns = job.needles;
  // The first shown column in the picture's numbering: less the job's left margin, plus the look's
  // offset.
  report_.first_needle = first_column - job.left_margin + look_.needle_offset;
  if (shown < job.needles) {
    const int number = report_.first_needle;
    f.title += ", NEEDLES " + std::to_string(number) + " TO " + std::to_string(number + shown - 1) + " SHOWN";
  }
  if (jacquard) {
    f.title += ", JACQUARD VIEW OF THE " + std::string(view_ == SimView::kJacquardFront ? "FRONT" : "BACK") + " BED";
  }
  if (f.Compact()) {
    // Rows in the words of the picture's labels; the bar zone stands above them.
    const std::vector<uint16_t>& program_row_of = *job.program_row_of;
    const int knit_last = std::min(f.last_row, sim_rows);
    int low = 0, high = 0;
    // Display row r maps to program_row_of at (r+1)/2, so display rows 1 and 2 share entry 1; zero
    // entries are skipped, and low and high keep the first and last nonzero program rows met.
    for (int r = (f.first_row + 1) / 2; r <= (knit_last + 1) / 2 && r < static_cast<int>(program_row_of.size()); ++r) {
      if (program_row_of[r] == 0) continue;
      if (low == 0) low = program_row_of[r];
      high = program_row_of[r];
    }
    f.caption = jacquard ? "JACQUARD ROWS " + std::to_string(f.first_row) + " TO " + std::to_string(f.last_row)
                         : "ROWS " + std::to_string(low) + " TO " + std::to_string(high) +
                               (f.last_row > sim_rows ? " AND THE CARRIER BAR ZONE" : "");
    f.caption += ", CELLS OF " + std::to_string(f.cell) + " PX";
  }
  file_ = std::make_unique<ReplacingFile>(report_.path);
  if (!file_->Open()) {
    report_.problem = "cannot create " + report_.path;
    return none;
  }
  png_ = std::make_unique<PngWriter>(file_.get());
  scaled_ = std::make_unique<ScaledRows>(png_.get(), f.width, scale_);
  drawer_ = std::make_unique<PictureDrawer>(f, jacquard, scaled_.get());
  // The PNG is sized in scaled pixels, while the drawer works at frame size through ScaledRows.
  ok_ = png_->Begin(static_cast<uint32_t>(f.width) * scale_, static_cast<uint32_t>(f.height) * scale_) &&
        drawer_->Head();
  if (!ok_) return none;
  RowRange range;
  range.first = f.first_row;
  range.last = f.last_row;
  range.top_first = true;
  return range;
}

bool PictureSink::AddRow(int display_row, const SimRow& row) {
  // After one failure, later rows are no longer drawn.
  ok_ = ok_ && drawer_->Row(display_row, row);
  return ok_;
}

void PictureSink::EndView() {
  // Without a drawer nothing was drawn, so there is nothing to finish.
  if (drawer_ == nullptr) return;
  // Commit follows only a drawn foot and a finished PNG; any failure sets the problem and leaves
  // written false.
  if (ok_ && drawer_->Foot() && png_->Finish() && file_->Commit()) {
    report_.written = true;
  } else {
    report_.problem = "cannot write " + report_.path;
  }
  // Each part of the chain is freed before the part it writes into.
  drawer_.reset();
  scaled_.reset();
  png_.reset();
  file_.reset();
}

}  // namespace host
