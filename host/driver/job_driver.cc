#include "driver/job_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>

#if defined(_WIN32)
#include <io.h>
#define CORVALIN_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define CORVALIN_ISATTY(fd) isatty(fd)
#endif

#include "base/text_util.h"
#include "driver/block_address.h"
#include "driver/progress_bar.h"

namespace host {
namespace {

// Progress of the job end: a redrawn bar on a terminal, one line per main step otherwise.
class ProgressDisplay {
 public:
  void Report(uint8_t mode, uint16_t total, uint16_t position) {
    if (quiet_) return;
    if (mode == 0) {
      if (total == 0 && position == 0) {
        if (tty_) std::printf("\n");
        std::printf("progress: done\n");
        std::fflush(stdout);
        return;
      }
      bar_.Main(position, total);
      if (!tty_) std::printf("progress: step %u of %u\n", position, total);
    } else {
      bar_.Inner(position, total);
      if (!tty_ && total == 0 && position == 0 && last_inner_total_ > 0) {
        std::printf("progress:   inner steps done (%u)\n", last_inner_total_);
      }
      if (total != 0) last_inner_total_ = total;
    }
    if (tty_) std::printf("\r%s", bar_.Line().c_str());
    std::fflush(stdout);
  }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  void SetTty(bool tty) { tty_ = tty; }

 private:
  ProgressBar bar_;
  bool quiet_ = false;
  bool tty_ = false;
  unsigned last_inner_total_ = 0;
};

// What the callbacks reach; one job runs at a time.
struct CallbackState {
  const Translations* table = nullptr;
  std::set<std::string> untranslated;
  ProgressDisplay progress;
  // The last text passed through the translation and what came back: a message that shows
  // the latter is known by its German original.
  std::string last_german;
  std::string last_shown;
  std::vector<std::string>* failures = nullptr;
  // The program row whose calls are under way (0: none), and its line in the program file (a
  // knitout line for an imported program), so that a message names where it came from.
  int row = 0;
  int line = 0;
};
CallbackState* g_state = nullptr;

// The library's notices after a gauge change (the third is an empty text). Any other message
// reports a failure: a disk error, a file that could not be written, a refused memory block.
bool IsNotice(const std::string& german) {
  return german == "Feinheit wurde ge\xE4ndert!" || german == "Bitte die Maschinenparameter kontrollieren";
}

void CORVALIN_CALL OnTranslate(char** text) {
  if (g_state == nullptr || text == nullptr || *text == nullptr) return;
  g_state->last_german = *text;
  g_state->last_shown = *text;
  if (g_state->table == nullptr) return;
  const auto it = g_state->table->find(*text);
  if (it == g_state->table->end()) {
    g_state->untranslated.insert(*text);
    return;
  }
  // The table outlives the call, as the library requires.
  *text = const_cast<char*>(it->second.c_str());
  g_state->last_shown = it->second;
}

void CORVALIN_CALL OnMessage(uint32_t context, const char* text) {
  const std::string shown = text == nullptr ? std::string() : std::string(text);
  const char* what = text == nullptr ? "(empty)" : nullptr;
  if (g_state != nullptr && g_state->row > 0) {
    std::printf("message (row %d, line %d): %s\n", g_state->row, g_state->line,
                what != nullptr ? what : Cp1252ToUtf8(shown).c_str());
  } else {
    std::printf("message: %s\n", what != nullptr ? what : Cp1252ToUtf8(shown).c_str());
  }
  std::fflush(stdout);
  if (g_state == nullptr || shown.empty()) return;
  const bool notice = shown == g_state->last_shown && IsNotice(g_state->last_german);
  if (!notice && g_state->failures != nullptr) g_state->failures->push_back(Cp1252ToUtf8(shown));
}

void CORVALIN_CALL OnProgress(uint8_t mode, uint16_t total, uint16_t position) {
  if (g_state != nullptr) g_state->progress.Report(mode, total, position);
}

bool IsConnectorSymbol(uint8_t s) {
  return s == 71 || s == 72 || (s >= 103 && s <= 106) || s == 62 || s == 63 || s == 73 || s == 64 || s == 65 ||
         s == 74;
}

class Driver {
 public:
  Driver(const Exports& exports, const Program& program, const RunOptions& options, RunReport* report)
      : exports_(exports), program_(program), options_(options), report_(report) {}

  void Run();

 private:
  uint32_t Text(const std::string& s) {
    std::deque<std::string>& texts = row_addresses_ ? row_texts_ : texts_;
    texts.push_back(s);
    return Address(texts.back().c_str());
  }
  void Init();
  void SendRow(const Row& row);
  void FinishRow();
  void Action(const RowAction& action, const Row& row, int row_number);
  T_GetSimHoeheBlock Height();
  std::string RowLabel(int library_row, const char* comment) const;
  int LibraryRowOf(int program_row) const;
  std::string ProgramRowsOf(const std::string& label) const;
  void FetchRow(int display_row, int sim_rows, bool densities, SimRow* row);
  void FetchMarks(int display_row, SimRow* row);
  void FetchJacquardRow(int display_row, SimRow* row);
  void SendEvents();
  void BeginRepeat(const RepeatBegin& begin);
  void EndRepeat();
  void SendNeedleSection(const NeedleSection& section, bool last_of_list);
  void SendBarCommand(const BarCommand& bar);
  void EndJob();
  void FinishJob(const FileTimes& before);
  void ShowSimulation();
  bool ChooseRows(int sim_rows, ViewRows* view);
  void ShowView(const ViewRows& view, const std::function<void(int r, bool densities, SimRow* row)>& fetch);
  void FindCarriers(const bool (&seen)[256]);
  void FindWrittenFiles(const FileTimes& before);

  const Exports& exports_;
  const Program& program_;
  const RunOptions& options_;
  RunReport* report_;
  std::deque<std::string> texts_;  // every text sent outside a row stays alive for the whole job
  // The numbers handed out for a row's blocks and for what the library answers about it go
  // when the row is finished, and so do the row's texts: what the host holds for the library
  // stays as small as one row needs.
  std::optional<AddressScope> row_addresses_;
  std::deque<std::string> row_texts_;
  std::map<std::string, uint16_t> stroke_entries_;
  int rows_sent_ = 0;
  bool row_open_ = false;
  // Per knitting row of the library (index 1 on): the program's row number, or 0 for a
  // special row the library inserted (comb, clamp, cutter). Known from the height after each
  // row: the library inserts its special rows before the program's row.
  std::vector<uint16_t> program_row_of_{0};
  int open_line_ = 0;
  std::vector<int> knitting_row_lines_;  // per knitting row of the library: its program line, 0 none
};

void Driver::Init() {
  const JobHeader& job = program_.job;
  T_InitBlock block;
  std::memset(&block, 0, sizeof(block));
  block.size = sizeof(block);
  block.NeedleCount = job.needles;
  block.KoppValue = job.kopp;
  block.combMargin = job.comb_margin;
  block.combPattern = Text(job.comb_pattern);
  block.ClampPositions = Text(job.clamp_positions);
  block.RackingBed = job.racking_bed;
  block.StitchCodes = Text(job.stitch_codes);
  block.SimulationOn = job.simulation ? 1 : 0;
  block.ModelImageOn = job.model_image ? 1 : 0;
  block.readYarnLine = job.read_yarn_line ? 1 : 0;
  block.gauge = job.gauge;
  block.LeftMargin = job.left_margin;
  block.OutputPath = Text(options_.output_path);
  block.MachineParamFile = Text(job.machine_file);
  block.MachineName = Text(job.machine_name);
  block.railCount = job.rails;
  block.widthKind0 = job.carrier_width;
  block.widthKinds123 = job.carrier_width_fed;
  block.feedOffset = job.feed_offset;
  block.CarrierLetterOrder = job.letter_order ? 1 : 0;
  block.TzValue = job.tz;
  block.TzUValue = job.tz_u;
  block.TzNValue = job.tz_n;
  block.WaValue = job.wa;
  block.ProgramName = Text(job.program_name);
  block.TranslateCallback = FunctionAddress(&OnTranslate);
  block.ProgressCallback = FunctionAddress(&OnProgress);
  block.MessageCallback = FunctionAddress(&OnMessage);
  block.MessageContext = job.message_context;
  block.firstOutputRow = job.first_output_row;
  block.lastOutputRow = job.last_output_row;
  exports_.P_DllInit(&block);

  T_GetSimSymBlock sym{};
  sym.size = sizeof(sym);
  exports_.P_DllGetSimSym(&sym);

  if (job.bar_zone_shown) {
    T_FfEinAusBlock bar{};
    bar.size = sizeof(bar);
    bar.show = 1;
    exports_.P_DllFfEinAus(&bar);
  }
}

void Driver::SendRow(const Row& row) {
  row_addresses_.emplace();
  T_NeueZeileBlock block;
  std::memset(&block, 0, sizeof(block));
  block.size = sizeof(block);
  block.direction = row.direction;
  block.Racking = row.racking;
  block.FrontOffset = row.front_offset;
  block.MoveDistance = row.move_distance;
  block.Reserved = row.reserved;
  block.RackingAfter = row.racking_after.value_or(row.racking);
  block.rowFlag = row.flag;
  block.speed = row.speed;
  block.takeDown = Text(row.takedown);
  block.combRequest = row.comb;
  block.frontDensity1 = row.densities[0].value;
  block.frontDensityName1 = Text(row.densities[0].name);
  block.frontDensity2 = row.densities[1].value;
  block.frontDensityName2 = Text(row.densities[1].name);
  block.backDensity1 = row.densities[2].value;
  block.backDensityName1 = Text(row.densities[2].name);
  block.backDensity2 = row.densities[3].value;
  block.backDensityName2 = Text(row.densities[3].name);
  std::memcpy(block.clamps, row.clamps, 4);
  block.clampDelay = row.clamp_delay;
  block.cutterSides = row.cutter_sides;
  block.cutterExtra = row.cutter_extra;
  block.cutterDelay = row.cutter_delay;
  block.highlight = row.highlight ? 1 : 0;
  block.comment = Text(row.comment);
  block.excludeFromRange = row.exclude ? 1 : 0;
  block.advancesRangeCounter = row.counted ? 1 : 0;
  exports_.P_DllAddNeueZeile(&block);
  ++rows_sent_;
  row_open_ = true;
  open_line_ = row.line;
  if (g_state != nullptr) {
    g_state->row = rows_sent_;
    g_state->line = row.line;
  }

  T_SelektionBlock selection{};
  selection.size = sizeof(selection);
  selection.frontCodes = Address(row.front.data());
  selection.backCodes = Address(row.back.data());
  selection.rackingChangeNeedle = row.racking_change;
  exports_.P_DllAddSelektion(&selection);

  const std::vector<int16_t>* beds[2] = {&row.front_densities, &row.back_densities};
  for (uint8_t bed = 0; bed < 2; ++bed) {
    if (beds[bed]->empty()) continue;
    const uint32_t values = Address(beds[bed]->data());  // the block names this variable
    T_FsDynamischBlock dynamic{};
    dynamic.size = sizeof(dynamic);
    dynamic.bed = bed;
    dynamic.densities = Address(&values);
    exports_.P_DllAddFsDynamisch(&dynamic);
  }
  for (const RowAction& action : row.actions) Action(action, row, rows_sent_);
  if (options_.after_row) options_.after_row(rows_sent_, row);
}

// Finishes the open row and asks what changed, as the design program does before it redraws.
void Driver::FinishRow() {
  exports_.P_DllZeileFertig();
  row_open_ = false;
  if (g_state != nullptr) g_state->row = 0;
  const T_GetSimHoeheBlock height = Height();
  row_addresses_.reset();
  row_texts_.clear();
  // The row is now the simulation's last knitting row, special rows before it counted; unless
  // the simulation is off or full and took no row.
  const int knitting_row = (height.height - height.barRows) / 2;
  const bool simulated = knitting_row > static_cast<int>(knitting_row_lines_.size());
  report_->knitting_rows.push_back(simulated ? knitting_row : 0);
  if (!simulated) return;
  knitting_row_lines_.resize(knitting_row, 0);
  knitting_row_lines_[knitting_row - 1] = open_line_;
  program_row_of_.resize(knitting_row, 0);
  program_row_of_.push_back(static_cast<uint16_t>(rows_sent_));
}

void Driver::Action(const RowAction& action, const Row& row, int row_number) {
  if (const auto* c = std::get_if<CarrierStroke>(&action)) {
    T_FfBlock b{};
    b.size = sizeof(b);
    b.rail = c->rail;
    b.attribute = c->attribute;
    b.slot = c->slot;
    b.firstEnd = c->from;
    b.secondEnd = c->to;
    b.flag0 = c->flags[0] ? 1 : 0;
    b.flag1 = c->flags[1] ? 1 : 0;
    b.flag2 = c->flags[2] ? 1 : 0;
    b.startKind = c->start_type;
    b.endKind = c->end_type;
    b.entryIndex = 65535;
    exports_.P_DllAddFf(&b);
    if (!c->id.empty()) stroke_entries_[c->id] = b.entryIndex;
    if (c->slot == kChooseSlot && b.slot != kChooseSlot && !options_.quiet) {
      std::printf("row %d, line %d: the library chose slot %u for the carrier on rail %u\n", row_number, c->line,
                  b.slot, c->rail);
    }
  } else if (const auto* t = std::get_if<CollisionTest>(&action)) {
    T_CrashTestenBlock b{};
    b.size = sizeof(b);
    b.needlePairTest = t->needle_pairs ? 1 : 0;
    b.minDistance = t->min_distance;
    b.tolerance = t->tolerance;
    exports_.P_DllCrashTesten(&b);
    const char* text = Pointer<char>(b.report);
    if (options_.collision_seen) options_.collision_seen(row_number, row, text == nullptr ? "" : text);
    const bool collision = text != nullptr && text[0] != 0;
    if (collision) ++report_->collisions_reported;
    if (collision && options_.log_tests) {
      std::printf("collision test, row %d (line %d): %s\n", row_number, t->line, Cp1252ToUtf8(text).c_str());
    } else if (options_.log_tests) {
      std::printf("collision test, row %d (line %d): no collision\n", row_number, t->line);
    }
  } else if (const auto* e = std::get_if<EndPositionChange>(&action)) {
    T_FfEndPosChgBlock b{};
    b.size = sizeof(b);
    b.entryIndex = stroke_entries_.at(e->stroke);  // the parser guarantees an earlier stroke
    b.newEnd = e->position;
    b.side = e->right_end ? '>' : '<';
    exports_.P_DllFfEndPosChg(&b);
  }
}

T_GetSimHoeheBlock Driver::Height() {
  T_GetSimHoeheBlock h{};
  h.size = sizeof(h);
  exports_.P_DllGetSimHoehe(&h);
  if (h.barRows > h.height) h.barRows = 0;
  return h;
}

// A front row's label: the program's row number, or the special row's name (the library's
// comment of that row, translated, after its leading blank).
std::string Driver::RowLabel(int library_row, const char* comment) const {
  if (library_row < static_cast<int>(program_row_of_.size()) && program_row_of_[library_row] != 0) {
    return std::to_string(program_row_of_[library_row]);
  }
  if (comment != nullptr && comment[0] == ' ' && comment[1] != 0) return comment + 1;
  return "*";
}

// The library's knitting row of a program row; the special rows before it go with it.
int Driver::LibraryRowOf(int program_row) const {
  const auto it = std::find(program_row_of_.begin() + 1, program_row_of_.end(), program_row);
  if (it == program_row_of_.end()) return 0;
  int row = static_cast<int>(it - program_row_of_.begin());
  while (row > 1 && program_row_of_[row - 1] == 0) --row;
  return row;
}

void Driver::FetchRow(int r, int sim_rows, bool densities, SimRow* row) {
  const AddressScope addresses;  // the library's rows are copied before it ends
  const int needles = program_.job.needles;
  T_GetSimInfoBlock b{};
  b.size = sizeof(b);
  b.displayRow = static_cast<uint16_t>(r);
  b.scale = 2;  // the row flag unscaled
  const bool bar = r > sim_rows;
  // The picture does not show densities (the viewer page does); the loop row shows held
  // loops, the path row of a bar row the carrier's last stroke.
  b.noDensityRow = !densities || bar ? 1 : 0;
  b.noLoopRow = 0;
  // Bar rows are asked for from the bottom of the zone, so that its top edge is drawn on top.
  if (bar) b.barRow = static_cast<int16_t>(r - sim_rows);
  exports_.P_DllGetSimInfo(&b);
  row->bar_row = bar;
  const int knitting_row = (r + 1) / 2;
  if (!bar && static_cast<size_t>(knitting_row) <= knitting_row_lines_.size()) {
    row->line = knitting_row_lines_[knitting_row - 1];
  }
  if (b.displayRow == 0 || b.symbolRow == 0 || b.colourRow == 0) return;
  const uint8_t* symbols = Pointer<uint8_t>(b.symbolRow);
  const uint8_t* colours = Pointer<uint8_t>(b.colourRow);
  row->symbols.assign(symbols, symbols + needles);
  row->colours.assign(colours, colours + needles);
  if (b.loopRow != 0) {
    const uint8_t* loops = Pointer<uint8_t>(b.loopRow);
    row->loops.assign(loops, loops + needles);
  }
  if (!bar && densities && b.densityRow != 0) {
    const int16_t* d = Pointer<int16_t>(b.densityRow);
    row->densities.assign(d, d + needles);
  }
  row->attribute = b.attribute;
  row->flag = b.flag;
  FetchMarks(r, row);
  // Front rows carry the label of their knitting row: the program's row number or the name of
  // a special row.
  if (!bar && r % 2 == 1) {
    const int library_row = (r + 1) / 2;
    T_GetKommentarBlock k{};
    k.size = sizeof(k);
    k.line = static_cast<uint16_t>(library_row);
    exports_.P_DllGetKommentar(&k);
    row->label = RowLabel(library_row, Pointer<char>(k.text));
  }
}

// The marks of a fetched row: carrier letters, the connecting lines of parked carriers, and
// the row's racking and direction (asked at column 0).
void Driver::FetchMarks(int r, SimRow* row) {
  const int needles = static_cast<int>(row->symbols.size());
  row->letters.assign(needles, 0);
  row->connectors.assign(needles, 0);
  for (int c = 0; c < needles; ++c) {
    const uint8_t s = row->symbols[c];
    const Glyph g = GlyphOf(s, row->bar_row);
    // The library letters the carriers of each rail from "a" on, so that carriers on separate
    // rails all read "a"; the picture names each by its slot, as the program does.
    if (g == Glyph::kParked || g == Glyph::kBarBody) row->letters[c] = CarrierLetter(row->colours[c]);
    if (row->bar_row || (c != 0 && !IsConnectorSymbol(s))) continue;
    T_GetSimExtrasBlock e{};
    e.size = sizeof(e);
    e.symbol = s;
    e.column = static_cast<uint16_t>(c);
    e.displayRow = static_cast<uint16_t>(r);
    exports_.P_DllGetSimExtras(&e);
    row->connectors[c] = e.connector;
    if (c == 0) {
      row->front_racking = e.frontRacking;
      row->back_racking = e.backRacking;
      if (e.shortText[0] == 2) row->direction = std::string{static_cast<char>(e.shortText[1]), static_cast<char>(e.shortText[2])};
    }
  }
}

void Driver::FetchJacquardRow(int r, SimRow* row) {
  const AddressScope addresses;
  T_GetSimInfoBlock b{};
  b.size = sizeof(b);
  b.displayRow = static_cast<uint16_t>(r);
  b.noLoopRow = 1;
  b.noDensityRow = 1;
  exports_.P_DllGetSimInfo(&b);
  if (b.displayRow == 0 || b.colourRow == 0) return;
  const uint8_t* colours = Pointer<uint8_t>(b.colourRow);
  row->colours.assign(colours, colours + program_.job.needles);
  row->symbols = row->colours;
  T_GetKommentarBlock k{};
  k.size = sizeof(k);
  k.line = static_cast<uint16_t>(r + 1);  // line 1 is the view's empty first label
  exports_.P_DllGetKommentar(&k);
  if (const char* text = Pointer<char>(k.text)) row->label = ProgramRowsOf(text);
}

// A jacquard label ("7" or "7-9", the library's row numbers) in the program's numbers; a
// special row keeps its library number.
std::string Driver::ProgramRowsOf(const std::string& label) const {
  std::string out, number;
  auto flush = [&] {
    if (number.empty()) return;
    const long n = std::strtol(number.c_str(), nullptr, 10);
    const bool known = n > 0 && n < static_cast<long>(program_row_of_.size()) && program_row_of_[n] != 0;
    out += known ? std::to_string(program_row_of_[n]) : number;
    number.clear();
  };
  for (char c : label) {
    if (c >= '0' && c <= '9') {
      number += c;
    } else {
      flush();
      out += c;
    }
  }
  flush();
  return out;
}

void Driver::EndJob() {
  T_InfoEndeBlock block{};
  block.size = sizeof(block);
  block.NeedleDevReduce = program_.job.needle_dev_reduce;
  exports_.P_DllInfoEnde(&block);
  report_->direction_changes = block.DirectionChangeCount;
  report_->block_count = block.BlockCount;
}

// Files of the set that are new or changed since `before` was taken.
void Driver::FindWrittenFiles(const FileTimes& before) {
  const bool with_params = !program_.job.machine_file.empty();
  const FileTimes after = FileTimesOf(MachineFiles(options_.output_path, with_params));
  for (const std::string& path : MachineFiles(options_.output_path, with_params)) {
    const auto now = after.find(path);
    if (now == after.end()) continue;
    const auto it = before.find(path);
    if (it == before.end() || it->second != now->second) report_->written_files.push_back(path);
  }
}

// The display rows of the program rows asked for (`first`, `last` of `view`); the bar zone
// comes with the last row. False, with an error, when the first of them is not in the
// simulation.
bool Driver::ChooseRows(int sim_rows, ViewRows* view) {
  const int shown_rows = program_row_of_.empty() ? 0 : *std::max_element(program_row_of_.begin(), program_row_of_.end());
  view->first = 1;
  view->last = view->rows;
  if (options_.rows_from > 0) {
    const int library_row = LibraryRowOf(options_.rows_from);
    if (library_row == 0 || 2 * library_row - 1 > sim_rows) {
      report_->errors.push_back("--rows-from " + std::to_string(options_.rows_from) + ": the simulation shows only " +
                                std::to_string(shown_rows) + " rows");
      return false;
    }
    view->first = 2 * library_row - 1;
  }
  if (options_.rows_to > 0 && options_.rows_to < shown_rows) {
    const auto it = std::find(program_row_of_.begin() + 1, program_row_of_.end(), options_.rows_to);
    view->last = 2 * static_cast<int>(it - program_row_of_.begin());
  }
  return true;
}

// Hands the view to every sink that takes it, each its rows in its order, fetched as they go.
// The colours of the simulation's rows are kept for the carriers, where a sink asks for them.
void Driver::ShowView(const ViewRows& view, const std::function<void(int r, bool densities, SimRow* row)>& fetch) {
  bool seen[256] = {};
  bool carriers = false;
  for (RowSink* sink : options_.sinks) {
    if (!sink->Takes(view.view)) continue;
    const RowRange range = sink->BeginView(view);
    carriers = carriers || range.carriers;
    const int step = range.top_first ? -1 : 1;
    const int from = range.top_first ? range.last : range.first;
    for (int i = 0; i <= range.last - range.first; ++i) {
      const int r = from + i * step;
      SimRow row;
      fetch(r, range.densities, &row);
      if (range.carriers) {
        for (const uint8_t c : row.colours) seen[c] = true;
      }
      if (!sink->AddRow(r, row)) break;
    }
    sink->EndView();
  }
  if (carriers) FindCarriers(seen);
}

// The slots among the colours seen, with the rail and letter the library gives each.
void Driver::FindCarriers(const bool (&seen)[256]) {
  for (int s = 1; s <= 254; ++s) {
    // The special colour codes are no slots.
    if (!seen[s] || s == kColourNoYarn || s == kColourNothing || s == kColourEmptyRail || s == kColourCollision) continue;
    T_GetSimFfInfoBlock f{};
    f.size = sizeof(f);
    f.slot = static_cast<uint8_t>(s);
    exports_.P_DllGetSimFfInfo(&f);
    if (f.rail != 0) report_->carriers.push_back(CarrierSlot{static_cast<uint8_t>(s), f.rail, f.letter});
  }
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void Driver::BeginRepeat(const RepeatBegin& begin) {
  T_BeginnWsBlock block{};
  block.size = sizeof(block);
  block.repeatNumber = begin.number;
  block.repeatCount = begin.count;
  block.comment = Text(begin.comment);
  exports_.P_DllBeginnWs(&block);
}

void Driver::EndRepeat() {
  T_EndeWsBlock block{};
  block.size = sizeof(block);
  exports_.P_DllEndeWs(&block);
}

// The last section of a run of them closes the needle list.
void Driver::SendNeedleSection(const NeedleSection& section, bool last_of_list) {
  T_NZeileBlock block{};
  block.size = sizeof(block);
  block.needleCount = section.needles;
  block.firstNumber = section.first;
  block.secondNumber = section.second;
  block.text = Text(section.text);
  exports_.P_DllAddNZeile(&block);
  if (last_of_list) exports_.P_DllNListeEnde();
}

void Driver::SendBarCommand(const BarCommand& bar) {
  if (bar.row > 0) {
    T_SetFfBarBlock block{};
    block.size = sizeof(block);
    block.row = bar.row;
    exports_.P_DllSetFfBar(&block);
  } else {
    T_FfEinAusBlock block{};
    block.size = sizeof(block);
    block.show = bar.show ? 1 : 0;
    exports_.P_DllFfEinAus(&block);
  }
  Height();
}

void Driver::SendEvents() {
  const std::vector<Event>& events = program_.events;
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& event = events[i];
    // Any event after a row's own calls finishes that row first; then the host asks what
    // changed, as the design program does before it redraws.
    if (row_open_) FinishRow();
    if (const auto* row = std::get_if<Row>(&event)) {
      SendRow(*row);
    } else if (const auto* begin = std::get_if<RepeatBegin>(&event)) {
      BeginRepeat(*begin);
    } else if (std::holds_alternative<RepeatEnd>(event)) {
      EndRepeat();
    } else if (const auto* section = std::get_if<NeedleSection>(&event)) {
      SendNeedleSection(*section, i + 1 == events.size() || !std::holds_alternative<NeedleSection>(events[i + 1]));
    } else if (const auto* bar = std::get_if<BarCommand>(&event)) {
      SendBarCommand(*bar);
    }
  }
  if (row_open_) FinishRow();
}

// The job end, and which files of the set it wrote (`before`: the set's files before the job).
void Driver::FinishJob(const FileTimes& before) {
  EndJob();
  report_->files_expected = program_.job.model_image && rows_sent_ > 0;
  if (report_->files_expected) {
    report_->file_problems = CheckFileSet(options_.output_path, !program_.job.machine_file.empty(), before);
  }
  FindWrittenFiles(before);
}

// The views into the sinks: the simulation, then the jacquard views that the run shows or a
// sink takes; the simulation planes stay readable after the job end, until the memory is
// released.
void Driver::ShowSimulation() {
  const T_GetSimHoeheBlock height = Height();
  report_->display_rows = height.height;
  report_->bar_rows = height.barRows;
  const auto picture_start = Clock::now();
  SimJob job;
  job.needles = program_.job.needles;
  job.left_margin = program_.job.left_margin;
  job.program_name = program_.job.program_name;
  job.machine_name = program_.job.machine_name;
  job.program_rows = program_.row_count;
  job.program_row_of = &program_row_of_;

  const int sim_rows = height.height - height.barRows;
  ViewRows view;
  view.job = &job;
  view.rows = height.height;
  view.bar_rows = height.barRows;
  view.chosen_missing = !ChooseRows(sim_rows, &view);
  ShowView(view, [&](int r, bool densities, SimRow* row) { FetchRow(r, sim_rows, densities, row); });

  for (uint8_t bed = 0; bed < 2; ++bed) {
    ViewRows jacquard;
    jacquard.view = bed == 0 ? SimView::kJacquardFront : SimView::kJacquardBack;
    const bool taken = std::any_of(options_.sinks.begin(), options_.sinks.end(),
                                   [&](const RowSink* sink) { return sink->Takes(jacquard.view); });
    if (options_.jacquard_view != bed && !taken) continue;
    // The view folds its rows in when it is switched on; only its colour rows are shown.
    T_ShowJacquardBlock s{};
    s.size = sizeof(s);
    s.show = 1;
    s.view = bed;
    exports_.P_DllShowJacquard(&s);
    const T_GetSimHoeheBlock h = Height();
    jacquard.job = &job;
    jacquard.rows = h.height - h.barRows;
    jacquard.last = jacquard.rows;
    jacquard.chosen_missing = view.chosen_missing;
    if (options_.jacquard_view == bed) report_->jacquard_rows = jacquard.rows;
    ShowView(jacquard, [&](int r, bool, SimRow* row) { FetchJacquardRow(r, row); });
    s.show = 0;
    exports_.P_DllShowJacquard(&s);
  }
  for (RowSink* sink : options_.sinks) sink->Finish();
  report_->times.picture = SecondsSince(picture_start);
}

void Driver::Run() {
  // Nothing the library was handed in this job is asked for after it.
  const AddressScope job_addresses;
  // Files left by an earlier run are not taken for files of this one.
  const std::string& out = options_.output_path;
  const FileTimes before = FileTimesOf(MachineFiles(out, !program_.job.machine_file.empty()));
  const std::filesystem::path dir = std::filesystem::path(out).parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);

  // A process out of memory (a 32-bit host whose address space the library's blocks have
  // taken) still says which machine files were not written, and never ends a job whose rows
  // it did not all send: the library would write a set without them.
  enum class Stage { kRows, kJobEnd, kPictures } stage = Stage::kRows;
  bool files_checked = false;
  try {
    const auto start = Clock::now();
    Init();
    SendEvents();
    report_->rows_before_end = Height().height;
    report_->times.rows = SecondsSince(start);

    // The machine files come first: a picture of any size cannot keep them from being written.
    stage = Stage::kJobEnd;
    const auto end_start = Clock::now();
    FinishJob(before);
    files_checked = true;
    report_->times.job_end = SecondsSince(end_start);

    stage = Stage::kPictures;
    ShowSimulation();
  } catch (const std::bad_alloc&) {
    // The library's memory goes first, so that what follows has room.
    exports_.P_DllSpeicherFrei();
    const std::string rows = "after " + std::to_string(rows_sent_) + " of " + std::to_string(program_.row_count) + " rows";
    if (stage == Stage::kRows) {
      report_->errors.push_back("out of memory while the rows were sent (" + rows +
                                "): the job was not ended, so the library wrote no machine files");
    } else if (stage == Stage::kJobEnd) {
      report_->errors.push_back("out of memory at the job end, while the machine files were written and checked");
    } else {
      report_->errors.push_back("out of memory while the simulation was drawn");
    }
    if (!files_checked) {
      report_->files_expected = program_.job.model_image && rows_sent_ > 0;
      if (report_->files_expected) {
        report_->file_problems = CheckFileSet(out, !program_.job.machine_file.empty(), before);
      }
      report_->written_files.clear();
      FindWrittenFiles(before);
    }
    return;
  }
  exports_.P_DllSpeicherFrei();
}

}  // namespace

void RunJob(const Exports& exports, const Program& program, const RunOptions& options, RunReport* report) {
  CallbackState state;
  state.table = options.translations;
  state.failures = &report->failures;
  state.progress.SetQuiet(options.quiet);
  state.progress.SetTty(CORVALIN_ISATTY(1) != 0);
  g_state = &state;
  Driver driver(exports, program, options, report);
  driver.Run();
  if (options.translations != nullptr && !state.untranslated.empty()) {
    std::printf("texts without a translation:\n");
    for (const std::string& t : state.untranslated) std::printf("  \"%s\"\n", Cp1252ToUtf8(t).c_str());
  }
  g_state = nullptr;
}

}  // namespace host
