// The simulation picture as a row sink: one view (the simulation's chosen rows, or a jacquard
// view whole), planned when the view begins, drawn as its rows come, top first, and written
// through a temporary file, so that a picture of any size needs memory for one band of rows.
#ifndef CORVALIN_HOST_OUTPUTS_PICTURE_SINK_H_
#define CORVALIN_HOST_OUTPUTS_PICTURE_SINK_H_

#include <memory>
#include <string>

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
  int wanted_first = 0;  // the display rows asked for
  int wanted_last = 0;
  std::string problem;   // why it was not written; empty when it was, or was not tried
};

class PictureSink : public RowSink {
 public:
  // `scale`: every pixel drawn as scale x scale pixels; the limits are those of the file.
  PictureSink(std::string path, SimView view, const PictureLimits& limits, int scale);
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
  PictureReport report_;
  std::unique_ptr<ReplacingFile> file_;
  std::unique_ptr<PngWriter> png_;
  std::unique_ptr<ScaledRows> scaled_;
  std::unique_ptr<PictureDrawer> drawer_;
  bool ok_ = false;
};

}  // namespace host

#endif  // CORVALIN_HOST_OUTPUTS_PICTURE_SINK_H_
