// The simulation as one self-contained HTML page: the page's script and style are inline, the
// display rows follow as compressed bands of rows, written as they are fetched, so that the
// host needs memory for one band whatever the program's size. The page draws only the rows and
// columns in sight, at any zoom, and shows the findings of the run. The format of the bands is
// in docs/viewer.md. Pure: calls no export.
#ifndef CORVALIN_HOST_HTML_VIEW_H_
#define CORVALIN_HOST_HTML_VIEW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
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
  // The program line of each needle column's operation on this row's bed (0: none), for a
  // program that names one per needle (knitout); empty: the row's line stands for its cells.
  std::vector<int> cell_lines;
};

// A finding listed beside the picture and marked on the fabric; a click on it shows
// `display_row` (0: none).
struct ViewFinding {
  std::string kind;      // "collision" or "warning"
  std::string code;      // as `check` names it ("knit-after-drop")
  std::string severity;  // "error" or "warning"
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
  int needle_offset = 0;  // knitout needle n stands at needle position n - needle_offset
  bool knitout = false;
  int fit_first = 0;      // the columns the page opens fitted to; fit_last < fit_first: all
  int fit_last = -1;
  std::vector<std::string> carrier_names;  // knitout's, per slot from 1 (UTF-8); none: slots by number
};

// How much of the program's text the page holds (docs/viewer.md): all of it while it stays
// within both sizes; past them, only the lines around the lines kept (the findings').
struct SourceLimits {
  uint64_t max_text = uint64_t{32} << 20;   // bytes of text
  uint64_t max_packed = uint64_t{4} << 20;  // bytes of it packed
  int context = 8;                          // lines either side of a kept line
  size_t max_line = 2000;                   // bytes of a line; a longer line is cut
  int run_lines = 1024;                     // lines packed together
};

// What the page holds of the text.
struct SourceSummary {
  bool read = false;
  int lines = 0;       // of the file
  int held = 0;        // lines in the page
  int held_to = 0;     // every line up to this one is held
  uint64_t text_bytes = 0, packed_bytes = 0;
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
  // A table of whole numbers the page looks rows and lines up in, packed: "knit" (per knitting
  // row from 1, its program row), "rowFirst" and "rowLast" (per program row, its lines).
  bool AddTable(const std::string& name, const std::vector<int>& values);
  // The program's text, read from `path` as its reader reads it (UTF-8, else Windows-1252),
  // in runs of lines within `limits`; `keep` names lines to hold past them. A file that cannot
  // be read leaves the page without text.
  bool AddSource(const std::string& path, const std::vector<int>& keep, const SourceLimits& limits,
                 SourceSummary* summary = nullptr);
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

// The program lines of a program row's (1-based) needle columns on one bed, for a program
// that names one per needle: false when it names none for that row.
using CellLines = std::function<bool(int program_row, bool back, std::vector<int>* lines)>;

// The page's rows as a row sink: every display row of the simulation with its densities and
// program lines, then the colour rows of both jacquard views, when the simulation has rows.
// The table of the knitting rows' program rows goes with the simulation.
class ViewerRows : public RowSink {
 public:
  explicit ViewerRows(HtmlViewWriter* writer, CellLines cell_lines = {})
      : writer_(writer), cell_lines_(std::move(cell_lines)) {}
  bool Takes(SimView view) const override;
  RowRange BeginView(const ViewRows& view) override;
  bool AddRow(int display_row, const SimRow& row) override;

  // Every row of every view it took went to the page.
  bool written() const { return begun_ && ok_; }

 private:
  HtmlViewWriter* writer_;
  CellLines cell_lines_;
  const std::vector<uint16_t>* program_row_of_ = nullptr;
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
