// The display rows of the simulation: the vocabulary between the driver, which reads them from
// the library, and the outputs, which draw, list or pack them; and the sink that takes them.
#ifndef CORVALIN_HOST_BASE_DISPLAY_ROW_H_
#define CORVALIN_HOST_BASE_DISPLAY_ROW_H_

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Colour codes with a meaning of their own; 1 to 254 are yarns (carrier slots).
inline constexpr uint8_t kColourNoYarn = 207;
inline constexpr uint8_t kColourNothing = 208;
inline constexpr uint8_t kColourEmptyRail = 209;
inline constexpr uint8_t kColourCollision = 217;

// One display row as fetched; empty vectors stand for a row the library did not supply.
struct SimRow {
  std::vector<uint8_t> symbols;
  std::vector<uint8_t> colours;
  std::vector<uint8_t> loops;        // loop row (255: no loop), or the path row of a bar row
  std::vector<char> connectors;      // per column: 'I', '/', '\' or 0
  std::vector<char> letters;         // per column: the letter of a parked or bar carrier, or 0
  uint8_t attribute = kColourNothing;
  uint8_t flag = 0;
  bool bar_row = false;
  int8_t front_racking = 0;
  int8_t back_racking = 0;
  std::string direction;             // "<<", ">>" or empty
  std::string label;                 // program row number, special-row name or jacquard label
  std::vector<int16_t> densities;    // per column, when asked for; empty: none
  int line = 0;  // program line of the knitting row; 0: a row the library added, a bar row, unknown
};

// What a symbol code is drawn as.
enum class Glyph {
  kEmpty, kKnit, kTuck, kYarnPasses, kTransferOut, kTransferIn, kPass, kSplit, kSelected, kRelease,
  kParked, kCollision, kComb, kClamp, kClampOpen, kCutter, kEdgeMark,
  kBarTop, kBarEmpty, kBarRail, kBarBody, kBarFeed, kBarFeedLine, kUnknown
};
Glyph GlyphOf(uint8_t symbol, bool bar_row);
const char* GlyphName(Glyph glyph);

// The letter a carrier is drawn with: its slot, 1 to 26 as A to Z ('#' for a higher slot,
// 0 for a colour code that is no slot).
char CarrierLetter(uint8_t colour);

// A carrier slot of the simulation with the rail and letter the library gives it.
struct CarrierSlot {
  uint8_t slot = 0;
  uint8_t rail = 0;
  char letter = ' ';
};

// The views of the simulation: the rows as knitted, and the colour rows of either bed.
enum class SimView { kSimulation = 0, kJacquardFront = 1, kJacquardBack = 2 };

// What the rows of a job are, for the sinks that draw or name them.
struct SimJob {
  int needles = 0;
  int left_margin = 0;  // column of needle 0
  std::string program_name;
  std::string machine_name;
  int program_rows = 0;  // rows of the program
  // Per knitting row of the library (index 1 on): the program's row, 0 for a special row the
  // library inserted.
  const std::vector<uint16_t>* program_row_of = nullptr;
};

// A view as its rows begin.
struct ViewRows {
  SimView view = SimView::kSimulation;
  const SimJob* job = nullptr;
  int rows = 0;      // display rows, the carrier-bar zone included
  int bar_rows = 0;  // of them, the zone's (above the others; the simulation only)
  // The rows chosen for the picture and the listing: all rows of a jacquard view.
  int first = 1;
  int last = 0;
  // The rows asked for are not in the simulation: what shows the chosen rows shows nothing.
  bool chosen_missing = false;
};

// The rows a sink takes of a view: first..last, in that order or from the top down.
struct RowRange {
  int first = 1;
  int last = 0;  // last < first: none
  bool top_first = false;
  bool densities = false;  // with the density rows
  bool carriers = false;   // the driver reports the carriers of these rows
  bool Empty() const { return last < first; }
};

// Takes the display rows of the views it asks for, as the driver reads them: for each view,
// BeginView, the rows of the range it returns, EndView; Finish after the last view.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool Takes(SimView view) const = 0;
  virtual RowRange BeginView(const ViewRows& view) = 0;
  // False when the sink has failed: it gets no more rows of the view.
  virtual bool AddRow(int display_row, const SimRow& row) = 0;
  virtual void EndView() {}
  virtual void Finish() {}
};

}  // namespace host

#endif  // CORVALIN_HOST_BASE_DISPLAY_ROW_H_
