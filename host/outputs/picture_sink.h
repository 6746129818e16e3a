// The simulation picture as a row sink: one view (the simulation's chosen rows, or a jacquard
// view whole), planned when the view begins, drawn as its rows come, top first, and written
// through a temporary file, so that a picture of any size needs memory for one band of rows.
#ifndef CORVALIN_HOST_OUTPUTS_PICTURE_SINK_H_
#define CORVALIN_HOST_OUTPUTS_PICTURE_SINK_H_

#include <memory>
#include <string>
#include <vector>

#include "base/display_row.h"
#include "base/sinks.h"
#include "outputs/png_writer.h"
#include "outputs/sim_picture.h"

namespace host {

// A picture as drawn: where it went, its frame, and why it is not the full size when it is not.
struct PictureReport {
  std::string path;
  bool written = false;
  PictureFrame frame;
  int scale = 1;         // the file has frame.width x scale by frame.height x scale pixels
  int columns = 0;       // of the job; the frame shows frame.needles of them
  int first_needle = 0;  // the number of the first shown, as the picture numbers it
  int wanted_first = 0;  // the display rows asked for
  int wanted_last = 0;
  std::string problem;   // why it was not written; empty when it was, or was not tried
};

// Which needle columns a picture shows, and how it names needles and carriers.
struct PictureLook {
  int first_column = 0;
  int last_column = -1;   // below first_column: every column
  int needle_offset = 0;  // knitout needle n stands at needle position n - needle_offset
  std::vector<std::string> carrier_names;  // per slot from 1; none: slots by number
};

class PictureSink : public RowSink {
 public:
  // `scale`: every pixel drawn as scale x scale pixels; the limits are those of the file.
  PictureSink(std::string path, SimView view, const PictureLimits& limits, int scale, PictureLook look = {});
  ~PictureSink() override;
  bool Takes(SimView view) const override { return view == view_; }
  RowRange BeginView(const ViewRows& view) override;
  bool AddRow(int display_row, const SimRow& row) override;
  void EndView() override;

  const PictureReport& report() const { return report_; }

 private:
  SimView view_;
  PictureLimits limits_;
  int scale_;
  PictureLook look_;
  PictureReport report_;
  std::unique_ptr<ReplacingFile> file_;
  std::unique_ptr<PngWriter> png_;
  std::unique_ptr<ScaledRows> scaled_;
  std::unique_ptr<PictureDrawer> drawer_;
  bool ok_ = false;
};

}  // namespace host

#endif  // CORVALIN_HOST_OUTPUTS_PICTURE_SINK_H_
