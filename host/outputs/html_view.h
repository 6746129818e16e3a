// The simulation as one self-contained HTML page: the page's script and style are inline, the
// display rows follow as compressed bands of rows, written as they are fetched, so that the
// host needs memory for one band whatever the program's size. The page draws only the rows and
// columns in sight, at any zoom, and shows the findings of the run. The format of the bands is
// in docs/viewer.md. Pure: calls no export.
#ifndef CORVALIN_HOST_HTML_VIEW_H_
#define CORVALIN_HOST_HTML_VIEW_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/display_row.h"
#include "base/sinks.h"

namespace host {

// One display row as the page shows it.
struct ViewRow {
  std::vector<uint8_t> symbols;    // one per needle column; a jacquard row has its colours here
  std::vector<uint8_t> colours;
  std::vector<int16_t> densities;  // empty: none
  uint8_t attribute = 208;
  uint8_t flag = 0;
  bool bar_row = false;
  int8_t front_racking = 0;
  int8_t back_racking = 0;
  char direction = 0;  // '<', '>' or 0
  int line = 0;        // program line of the knitting row; 0: a row the library added, a bar row
  std::string label;   // Windows-1252: a special row's name or a jacquard row's label
};

// A finding listed beside the picture; a click on it shows `display_row` (0: none).
struct ViewFinding {
  std::string kind;  // "collision" or "warning"
  int line = 0;
  int row = 0;       // row of the program, 1-based; 0: none
  int display_row = 0;
  int column = -1;   // needle column to show, -1: none
  std::string needle, bed, carrier, what;  // UTF-8
};

using ViewCarrier = CarrierSlot;

struct ViewHead {
  std::string title;  // UTF-8
  int needles = 0;
  int left_margin = 0;
};

// The views a page can hold.
using ViewKind = SimView;

// Writes the page to `out`: Begin, then per view StartView and its rows (display row 1 first),
// then Finish. Every call returns false once `out` has failed; the page is then incomplete.
class HtmlViewWriter {
 public:
  static constexpr int kBandRows = 256;

  explicit HtmlViewWriter(ByteSink* out) : out_(out) {}
  bool Begin(const ViewHead& head);
  bool StartView(ViewKind kind, int rows, int bar_rows);
  bool AddRow(const ViewRow& row);
  bool Finish(const std::vector<ViewFinding>& findings, const std::vector<ViewCarrier>& carriers);

  // Bytes of row data before and after compression, for the report.
  uint64_t raw_bytes() const { return raw_bytes_; }
  uint64_t packed_bytes() const { return packed_bytes_; }

 private:
  bool Write(const std::string& text);
  bool FlushBand();

  ByteSink* out_;
  bool ok_ = true;
  int needles_ = 0;
  int view_ = -1;
  int band_index_ = 0;  // of the band being filled, within the view
  int band_rows_ = 0;   // rows in it
  std::string band_;    // its bytes, uncompressed
  // The distinct cell contents of the band so far, to the band row that holds them.
  std::unordered_map<std::string, int> seen_;
  uint64_t raw_bytes_ = 0;
  uint64_t packed_bytes_ = 0;
};

// The page's rows as a row sink: every display row of the simulation with its densities and
// program lines, then the colour rows of both jacquard views, when the simulation has rows.
class ViewerRows : public RowSink {
 public:
  explicit ViewerRows(HtmlViewWriter* writer) : writer_(writer) {}
  bool Takes(SimView view) const override;
  RowRange BeginView(const ViewRows& view) override;
  bool AddRow(int display_row, const SimRow& row) override;

  // Every row of every view it took went to the page.
  bool written() const { return begun_ && ok_; }

 private:
  HtmlViewWriter* writer_;
  bool begun_ = false;
  bool ok_ = false;
  SimView view_ = SimView::kSimulation;
  int knitting_rows_ = 0;  // display rows of the simulation below the bar zone
  std::string label_;      // of the knitting row: a back row has the name of its front row
};

// Base64 with padding, as the page's atob reads it.
std::string Base64(const std::string& bytes);
// A JSON string literal for UTF-8 text, safe inside a script element.
std::string JsonString(const std::string& utf8);

}  // namespace host

#endif  // CORVALIN_HOST_HTML_VIEW_H_
