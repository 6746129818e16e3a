// The driver against a recording stand-in for the library: the order of the calls, the blocks
// it builds, and how it reads the planes back.
#include "driver/job_driver.h"
#include "testing/test_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <optional>

#include "base/text_util.h"
#include "driver/block_address.h"
#include "formats/program_file.h"
#include "outputs/html_view.h"
#include "outputs/picture_sink.h"
#include "outputs/row_listing.h"

namespace host {
namespace {

// What the recording library saw and what it serves.
struct Recorder {
  std::vector<std::string> calls;  // queries of extras and carrier letters left out
  int extras_calls = 0;
  int letter_calls = 0;
  T_InitBlock init{};
  std::string output_path;
  std::vector<T_NeueZeileBlock> rows;
  std::vector<std::vector<uint8_t>> front_codes;
  std::vector<int16_t> back_densities;
  std::vector<uint16_t> endpos_entries;
  std::string translated;  // what the translation callback gave back for "Farbe"
  // Planes: knitting display rows, then bar rows (bar row 1 = top edge).
  int needles = 0;
  int sim_rows = 0;
  int bar_rows = 0;
  bool bar_shown = false;
  uint16_t reported = 0;
  std::vector<std::vector<uint8_t>> symbols, colours, bar_symbols, bar_colours;
  std::vector<int16_t> densities;
  std::vector<int> bar_rows_asked;  // bar rows fetched, as bar row numbers
  bool gauge_notices = false;       // the job start reports a changed gauge
  const char* row_message = nullptr;  // the selection of every row reports this
  int comb_before_row = 0;          // the library inserts a comb row before this program row
  int comb_line = 0;                // the knitting row of the comb row
  int max_sim_rows = 1 << 30;       // the simulation is full at this many rows
  std::vector<uint32_t> table_sizes;  // numbers of the host's address table at each selection
  std::vector<std::string> takedowns;  // the take-down text of every row, as the library read it
};
Recorder* g = nullptr;

void CORVALIN_CALL VersNummer(uint16_t* v) { *v = 36; }
void CORVALIN_CALL Init(T_InitBlock* b) {
  g->calls.push_back("Init");
  g->init = *b;
  g->output_path = Pointer<char>(b->OutputPath);
  g->needles = b->NeedleCount;
  auto translate = FunctionAt<T_TranslateCallback>(b->TranslateCallback);
  char german[] = "Farbe";
  char* text = german;
  translate(&text);
  g->translated = text;
  if (g->gauge_notices) {
    auto message = FunctionAt<T_MessageCallback>(b->MessageCallback);
    for (const char* notice : {"Feinheit wurde ge\xE4ndert!", "Bitte die Maschinenparameter kontrollieren"}) {
      std::string copy = notice;
      char* shown = copy.data();
      translate(&shown);
      message(b->MessageContext, shown);
    }
    message(b->MessageContext, nullptr);
  }
}
void CORVALIN_CALL AddNZeile(T_NZeileBlock*) { g->calls.push_back("AddNZeile"); }
void CORVALIN_CALL NListeEnde() { g->calls.push_back("NListeEnde"); }
void CORVALIN_CALL AddNeueZeile(T_NeueZeileBlock* b) {
  g->calls.push_back("AddNeueZeile");
  g->rows.push_back(*b);
  const char* takedown = Pointer<char>(b->takeDown);
  g->takedowns.push_back(takedown != nullptr ? takedown : "(none)");
  if (static_cast<int>(g->rows.size()) == g->comb_before_row) {
    // A special row before the program's row: two display rows of its own.
    for (int k = 0; k < 2; ++k) {
      ++g->sim_rows;
      g->symbols.emplace_back(g->needles, k == 0 ? 33 : 46);
      g->colours.emplace_back(g->needles, 207);
    }
    g->comb_line = g->sim_rows / 2;
  }
}
void CORVALIN_CALL BeginnWs(T_BeginnWsBlock*) { g->calls.push_back("BeginnWs"); }
void CORVALIN_CALL EndeWs(T_EndeWsBlock*) { g->calls.push_back("EndeWs"); }
void CORVALIN_CALL AddSelektion(T_SelektionBlock* b) {
  g->calls.push_back("AddSelektion");
  if (g->row_message != nullptr) FunctionAt<T_MessageCallback>(g->init.MessageCallback)(0, g->row_message);
  const uint8_t* f = Pointer<uint8_t>(b->frontCodes);
  g->front_codes.emplace_back(f, f + g->needles);
  g->table_sizes.push_back(AddressCount());
  // Two simulated rows per knitting row: symbol = row number, colour = slot 1.
  for (int k = 0; k < 2 && g->sim_rows < g->max_sim_rows; ++k) {
    ++g->sim_rows;
    g->symbols.emplace_back(g->needles, k == 0 ? 18 : 19);
    g->colours.emplace_back(g->needles, 1);
  }
  g->symbols.back()[0] = 58;  // a parked carrier at column 0 of the back row
}
void CORVALIN_CALL AddFsDynamisch(T_FsDynamischBlock* b) {
  g->calls.push_back("AddFsDynamisch");
  const uint32_t values = *Pointer<uint32_t>(b->densities);
  const int16_t* v = Pointer<int16_t>(values);
  if (b->bed != 0) g->back_densities.assign(v, v + g->needles);
}
void CORVALIN_CALL AddFf(T_FfBlock* b) {
  g->calls.push_back("AddFf");
  EXPECT_EQ(b->entryIndex, 65535);
  b->entryIndex = 7;
  if (b->slot == 255) b->slot = 3;
}
void CORVALIN_CALL FfEndPosChg(T_FfEndPosChgBlock* b) {
  g->calls.push_back("FfEndPosChg");
  g->endpos_entries.push_back(b->entryIndex);
}
void CORVALIN_CALL FfEinAus(T_FfEinAusBlock* b) {
  g->calls.push_back("FfEinAus");
  g->bar_shown = b->show != 0;
}
void CORVALIN_CALL ZeileFertig() { g->calls.push_back("ZeileFertig"); }
void CORVALIN_CALL InfoEnde(T_InfoEndeBlock* b) {
  g->calls.push_back("InfoEnde");
  std::ofstream(g->output_path, std::ios::binary) << "II*";  // the index file only
  auto progress = FunctionAt<T_ProgressCallback>(g->init.ProgressCallback);
  auto message = FunctionAt<T_MessageCallback>(g->init.MessageCallback);
  for (uint16_t step = 1; step <= 21; ++step) {
    progress(0, 21, step);
    if (step == 16) {
      progress(1, 40, 20);
      progress(1, 0, 0);
    }
  }
  progress(0, 0, 0);
  message(g->init.MessageContext, "Fehler beim Diskhandling");
  message(g->init.MessageContext, nullptr);
  b->done = 1;
  b->DirectionChangeCount = 2;
}
void CORVALIN_CALL ShowJacquard(T_ShowJacquardBlock*) { g->calls.push_back("ShowJacquard"); }
void CORVALIN_CALL MschnBild(T_MschnBildBlock*) { g->calls.push_back("MschnBild"); }
void CORVALIN_CALL CrashTesten(T_CrashTestenBlock* b) {
  g->calls.push_back("CrashTesten");
  static const char kReport[] = "1 5 ";
  b->report = Address(kReport);
}
void CORVALIN_CALL GetSimHoehe(T_GetSimHoeheBlock* b) {
  g->calls.push_back("GetSimHoehe");
  const int bars = g->bar_shown ? g->bar_rows : 0;
  b->height = static_cast<uint16_t>(g->sim_rows + bars);
  b->firstChanged = static_cast<uint16_t>(g->reported + 1);
  b->barRows = static_cast<uint16_t>(bars);
  g->reported = static_cast<uint16_t>(g->sim_rows);
}
void CORVALIN_CALL GetSimInfo(T_GetSimInfoBlock* b) {
  g->calls.push_back("GetSimInfo");
  const int bars = g->bar_shown ? g->bar_rows : 0;
  int r = b->displayRow;
  if (r > g->sim_rows + bars) {
    b->displayRow = 0;
    r = 1;
  }
  if (bars > 0 && b->barRow > 0 && b->barRow <= bars) {
    const int k = bars - b->barRow + 1;
    g->bar_rows_asked.push_back(k);
    b->symbolRow = Address(g->bar_symbols[k - 1].data());
    b->colourRow = Address(g->bar_colours[k - 1].data());
    b->attribute = 208;
    return;
  }
  b->symbolRow = Address(g->symbols[r - 1].data());
  b->colourRow = Address(g->colours[r - 1].data());
  b->densityRow = Address(g->densities.data());
  b->attribute = r <= 2 ? 210 : 208;
}
void CORVALIN_CALL GetSimFfInfo(T_GetSimFfInfoBlock* b) {
  ++g->letter_calls;
  b->rail = 1;
  b->letter = static_cast<char>('a' + b->slot);
}
void CORVALIN_CALL GetSimExtras(T_GetSimExtrasBlock* b) {
  ++g->extras_calls;
  b->backRacking = 2;
  b->shortText[0] = 2;
  b->shortText[1] = b->shortText[2] = '>';
}
void CORVALIN_CALL SetFfBar(T_SetFfBarBlock*) { g->calls.push_back("SetFfBar"); }
void CORVALIN_CALL GetSimSym(T_GetSimSymBlock*) { g->calls.push_back("GetSimSym"); }
void CORVALIN_CALL GetKommentar(T_GetKommentarBlock* b) {
  g->calls.push_back("GetKommentar");
  static const char kComb[] = " Kamm";
  static const char kNone[] = "";
  b->text = Address(b->line == g->comb_line ? kComb : kNone);
}
void CORVALIN_CALL SpeicherFrei() { g->calls.push_back("SpeicherFrei"); }

Exports RecordingExports() {
  Exports x;
  x.P_DllVersNummer = VersNummer;
  x.P_DllInit = Init;
  x.P_DllAddNZeile = AddNZeile;
  x.P_DllNListeEnde = NListeEnde;
  x.P_DllAddNeueZeile = AddNeueZeile;
  x.P_DllBeginnWs = BeginnWs;
  x.P_DllEndeWs = EndeWs;
  x.P_DllAddSelektion = AddSelektion;
  x.P_DllAddFsDynamisch = AddFsDynamisch;
  x.P_DllAddFf = AddFf;
  x.P_DllFfEndPosChg = FfEndPosChg;
  x.P_DllFfEinAus = FfEinAus;
  x.P_DllZeileFertig = ZeileFertig;
  x.P_DllInfoEnde = InfoEnde;
  x.P_DllShowJacquard = ShowJacquard;
  x.P_DllMschnBild = MschnBild;
  x.P_DllCrashTesten = CrashTesten;
  x.P_DllGetSimHoehe = GetSimHoehe;
  x.P_DllGetSimInfo = GetSimInfo;
  x.P_DllGetSimFfInfo = GetSimFfInfo;
  x.P_DllGetSimExtras = GetSimExtras;
  x.P_DllSetFfBar = SetFfBar;
  x.P_DllGetSimSym = GetSimSym;
  x.P_DllGetKommentar = GetKommentar;
  x.P_DllSpeicherFrei = SpeicherFrei;
  return x;
}

// Hands the rows on to another sink and shows each to `seen` on the way.
class SeeingSink : public RowSink {
 public:
  SeeingSink(RowSink* inner, std::function<void(int, const SimRow&)> seen) : inner_(inner), seen_(std::move(seen)) {}
  bool Takes(SimView view) const override { return inner_->Takes(view); }
  RowRange BeginView(const ViewRows& view) override { return inner_->BeginView(view); }
  bool AddRow(int r, const SimRow& row) override {
    seen_(r, row);
    return inner_->AddRow(r, row);
  }
  void EndView() override { inner_->EndView(); }
  void Finish() override { inner_->Finish(); }

 private:
  RowSink* inner_;
  std::function<void(int, const SimRow&)> seen_;
};

class JobDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    g = &rec_;
    dir_ = ScratchDir();
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    g = nullptr;
    std::filesystem::remove_all(dir_);
  }
  RunReport Run(const std::string& text) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "T.D09") << "left by an earlier run";
    auto parsed = ParseProgram(text, "t.kpf");
    EXPECT_TRUE(std::holds_alternative<Program>(parsed));
    const Program program = std::get<Program>(parsed);
    rec_.densities.assign(program.job.needles, 0);
    rec_.bar_rows = 3;
    for (int k = 1; k <= 3; ++k) {
      rec_.bar_symbols.emplace_back(program.job.needles, k == 1 ? '7' : '9');
      rec_.bar_colours.emplace_back(program.job.needles, 208);
    }
    rec_.bar_symbols[2][1] = '8';
    rec_.bar_colours[2][1] = 4;
    RunOptions options;
    options.output_path = (dir_ / "T.IDX").string();
    options.translations = &table_;
    options.quiet = quiet_;
    options.rows_from = from_;
    options.rows_to = to_;
    options.collision_seen = [this](int n, const Row&, const char* text) { collisions_.emplace_back(n, text); };
    // The picture, with every row it gets seen on the way; the listing and the viewer page.
    picture_.emplace((dir_ / "T.png").string(), SimView::kSimulation, PictureLimits{}, 1);
    SeeingSink seeing(&*picture_, [this](int r, const SimRow& row) {
      if (fetched_ != nullptr) fetched_->push_back(r);
      if (seen_.size() < static_cast<size_t>(r)) seen_.resize(r);
      seen_[r - 1] = row;
    });
    options.sinks.push_back(&seeing);
    if (!rows_path_.empty()) {
      listing_.emplace(rows_path_, std::nullopt);
      options.sinks.push_back(&*listing_);
    }
    if (view_ != nullptr) {
      viewer_.emplace(view_);
      options.sinks.push_back(&*viewer_);
    }
    for (RowSink* sink : extra_sinks_) options.sinks.push_back(sink);
    options.jacquard_view = jacquard_view_;
    RunReport report;
    const Exports x = RecordingExports();
    RunJob(x, program, options, &report);
    EXPECT_TRUE(report.errors.empty()) << report.errors.front();
    return report;
  }
  bool quiet_ = true;
  int from_ = 0, to_ = 0;
  std::vector<int>* fetched_ = nullptr;
  std::string rows_path_;
  Recorder rec_;
  Translations table_{{"Farbe", "Colour"}};
  std::filesystem::path dir_;
  std::vector<SimRow> seen_;  // display row 1 first
  HtmlViewWriter* view_ = nullptr;
  std::optional<PictureSink> picture_;
  std::optional<RowListing> listing_;
  std::optional<ViewerRows> viewer_;
  std::vector<RowSink*> extra_sinks_;
  int jacquard_view_ = -1;
  std::vector<std::pair<int, std::string>> collisions_;
};

TEST_F(JobDriver, CallsTheExportsInProtocolOrder) {
  Run("job needles=4 bar_zone=shown\n"
      "section needles=4 first=1 second=2\n"
      "repeat number=1 count=2\n"
      "row > comb=now\n"
      "  front = MFTR\n"
      "  back_densities = 1 2 3 4\n"
      "  carrier id=a from=0 to=3\n"
      "  crash\n"
      "endrepeat\n"
      "row <\n"
      "  carrier from=3 to=0 slot=2\n"
      "  endpos stroke=a right=2\n"
      "bar row=1\n");
  // After each row the host asks what changed; the planes are read once, after the job end,
  // top row first as the picture is drawn, with the labels of the front rows.
  const std::vector<std::string> expected = {
      "Init", "GetSimSym", "FfEinAus", "AddNZeile", "NListeEnde", "BeginnWs",
      "AddNeueZeile", "AddSelektion", "AddFsDynamisch", "AddFf", "CrashTesten", "ZeileFertig", "GetSimHoehe",
      "EndeWs",
      "AddNeueZeile", "AddSelektion", "AddFf", "FfEndPosChg", "ZeileFertig", "GetSimHoehe",
      "SetFfBar", "GetSimHoehe",
      "GetSimHoehe", "InfoEnde", "GetSimHoehe",
      "GetSimInfo", "GetSimInfo", "GetSimInfo", "GetSimInfo", "GetSimInfo", "GetKommentar", "GetSimInfo",
      "GetSimInfo", "GetKommentar",
      "SpeicherFrei"};
  EXPECT_EQ(rec_.calls, expected);

  // The job-start block: sizes, texts and the three callbacks.
  EXPECT_EQ(+rec_.init.size, 81);
  EXPECT_EQ(+rec_.init.NeedleCount, 4);
  EXPECT_EQ(+rec_.init.SimulationOn, 1);
  EXPECT_EQ(+rec_.init.ModelImageOn, 1);
  EXPECT_NE(+rec_.init.ProgressCallback, 0u);
  EXPECT_NE(+rec_.init.MessageCallback, 0u);
  EXPECT_EQ(rec_.output_path, (dir_ / "T.IDX").string());
  EXPECT_EQ(rec_.translated, "Colour");
  // Row blocks: the comb request, the default "no comb", the range counter.
  ASSERT_EQ(rec_.rows.size(), 2u);
  EXPECT_EQ(+rec_.rows[0].size, 58);
  EXPECT_EQ(+rec_.rows[0].combRequest, 254);
  EXPECT_EQ(+rec_.rows[1].combRequest, 255);
  EXPECT_EQ(+rec_.rows[1].direction, '<');
  EXPECT_EQ(+rec_.rows[0].advancesRangeCounter, 1);
  EXPECT_EQ(rec_.front_codes[0], (std::vector<uint8_t>{'M', 'F', 24, 25}));
  EXPECT_EQ(rec_.back_densities, (std::vector<int16_t>{1, 2, 3, 4}));
  // The end-position change names the entry the library wrote back for stroke "a".
  EXPECT_EQ(rec_.endpos_entries, (std::vector<uint16_t>{7}));
}

TEST_F(JobDriver, ReadsPlanesRowsAndBarZoneBack) {
  rows_path_ = (dir_ / "rows.txt").string();
  const RunReport report = Run(
      "job needles=3 bar_zone=shown\n"
      "row >\n"
      "row <\n");
  EXPECT_EQ(report.display_rows, 4 + 3);
  EXPECT_EQ(report.bar_rows, 3);
  EXPECT_EQ(report.rows_before_end, 7);
  const std::vector<SimRow>& p = seen_;
  ASSERT_EQ(p.size(), 4u + 3u);
  EXPECT_EQ(p[0].symbols, (std::vector<uint8_t>{18, 18, 18}));
  EXPECT_EQ(p[1].symbols, (std::vector<uint8_t>{58, 19, 19}));
  EXPECT_EQ(p[0].attribute, 210);
  EXPECT_EQ(p[2].attribute, 208);
  EXPECT_EQ(p[1].letters[0], 'A');  // slot 1 of the parked carrier
  EXPECT_EQ(p[1].back_racking, 2);
  EXPECT_EQ(p[1].direction, ">>");
  // The zone is fetched from its bottom: the top edge (bar row 1) ends up on top.
  EXPECT_TRUE(p[4].bar_row);
  EXPECT_EQ(p[4].symbols[1], '8');
  EXPECT_EQ(p[4].letters[1], 'D');  // slot 4 on the carrier body
  EXPECT_EQ(p[6].symbols[0], '7');
  // Labels: the program's row numbers on the front rows.
  EXPECT_EQ(p[0].label, "1");
  EXPECT_EQ(p[1].label, "");
  EXPECT_EQ(p[2].label, "2");
  EXPECT_EQ(report.direction_changes, 2);
  ASSERT_TRUE(picture_->report().written);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "T.png"));
  EXPECT_EQ(picture_->report().frame.height, PictureLayout::Height(3, 7));
  // The listing holds the same rows, display row 1 first.
  ASSERT_TRUE(listing_->listed());
  const std::string listed = ReadFileBytes(rows_path_).value_or("");
  EXPECT_EQ(listed.find("row 1: front attribute 210 flag 0 label \"1\" direction >> racking 0 2\n"), 0u) << listed;
  EXPECT_NE(listed.find("row 7: bar attribute 208"), std::string::npos);
  // Only what this job wrote is reported, not what an earlier run left.
  EXPECT_EQ(report.written_files, std::vector<std::string>{(dir_ / "T.IDX").string()});
}

TEST_F(JobDriver, SpecialRowsAreNamedAndTakeNoProgramRowNumber) {
  rec_.comb_before_row = 2;
  const RunReport report = Run(
      "job needles=3\n"
      "row >\n"
      "row <\n"
      "row >\n");
  ASSERT_EQ(report.display_rows, 8);
  const std::vector<SimRow>& p = seen_;
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[0].label, "1");
  EXPECT_EQ(p[2].label, "Kamm");  // the library's comment without its leading blank
  EXPECT_EQ(p[2].symbols[0], 33);
  EXPECT_EQ(p[4].label, "2");
  EXPECT_EQ(p[6].label, "3");
}

TEST_F(JobDriver, RowRangesCountProgramRowsAndTakeTheSpecialRowsBeforeThem) {
  rec_.comb_before_row = 2;
  const struct {
    int from, to;
    std::vector<int> fetched;  // display rows, top first
  } kCases[] = {
      {2, 2, {6, 5, 4, 3}},     // row 2 with the comb row the library put before it
      {1, 1, {2, 1}},
      {3, 0, {8, 7}},
      {0, 1, {2, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    rec_ = Recorder{};
    rec_.comb_before_row = 2;
    seen_.clear();
    std::vector<int> fetched;
    from_ = c.from;
    to_ = c.to;
    fetched_ = &fetched;
    Run("job needles=3\nrow >\nrow <\nrow >\n");
    EXPECT_EQ(fetched, c.fetched);
  }
  fetched_ = nullptr;
}

TEST_F(JobDriver, AnIncompleteSetAndTheLibrarysFailuresAreReported) {
  // The recording library writes only the index, and says "Fehler beim Diskhandling".
  const RunReport report = Run("job needles=2 machine_file=x.D10\nrow >\n");
  EXPECT_TRUE(report.files_expected);
  EXPECT_FALSE(report.MachineFilesComplete());
  EXPECT_EQ(report.failures, std::vector<std::string>{"Fehler beim Diskhandling"});
  std::map<std::string, std::string> problems;
  for (const FileProblem& f : report.file_problems) problems[std::filesystem::path(f.path).filename().string()] = f.reason;
  EXPECT_EQ(problems.count("T.IDX"), 1u) << "an index that cannot be read back";
  for (const char* name : {"T.D01", "T.D02", "T.D03", "T.D05", "T.D06", "T.D10", "T.D11", "T.D12", "T.D45"}) {
    EXPECT_EQ(problems[name], "missing") << name;
  }
  EXPECT_EQ(problems["T.D09"], "not written by this job (left from an earlier one)");
}

TEST_F(JobDriver, AMessageDuringARowNamesTheRowAndItsLine) {
  rec_.row_message = "Fehler";
  ::testing::internal::CaptureStdout();
  const RunReport report = Run("job needles=2\n\nrow >\nrow <\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("message (row 1, line 3): Fehler\n"), std::string::npos) << out;
  EXPECT_NE(out.find("message (row 2, line 4): Fehler\n"), std::string::npos) << out;
  // The job end's own message belongs to no row.
  EXPECT_NE(out.find("message: Fehler beim Diskhandling\n"), std::string::npos) << out;
}

TEST_F(JobDriver, NoticesOfAChangedGaugeAreNoFailures) {
  rec_.gauge_notices = true;
  table_["Feinheit wurde ge\xE4ndert!"] = "Gauge changed!";
  ::testing::internal::CaptureStdout();
  const RunReport report = Run("job needles=2\nrow >\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("message: Gauge changed!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("message: Bitte die Maschinenparameter kontrollieren\n"), std::string::npos);
  // Only the job end's report counts.
  EXPECT_EQ(report.failures, std::vector<std::string>{"Fehler beim Diskhandling"});
}

TEST_F(JobDriver, NoPictureNoListingAndNoFilesWithoutTheModelImage) {
  RunOptions options;
  auto parsed = ParseProgram("job needles=2 model_image=off\nrow >\n", "t.kpf");
  ASSERT_TRUE(std::holds_alternative<Program>(parsed));
  options.output_path = (dir_ / "T.IDX").string();
  options.quiet = true;
  RunReport report;
  const Exports x = RecordingExports();
  RunJob(x, std::get<Program>(parsed), options, &report);
  EXPECT_FALSE(report.files_expected);
  EXPECT_TRUE(report.file_problems.empty());
  EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "GetSimInfo"), 0);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST_F(JobDriver, ShowsProgressAndMessages) {
  quiet_ = false;
  ::testing::internal::CaptureStdout();
  Run("job needles=2\nrow >\n");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Not a terminal here: one line per main step, the inner loop summed up when it ends.
  EXPECT_NE(out.find("progress: step 1 of 21\n"), std::string::npos) << out;
  EXPECT_NE(out.find("progress: step 21 of 21\n"), std::string::npos);
  EXPECT_NE(out.find("progress:   inner steps done (40)\n"), std::string::npos);
  EXPECT_NE(out.find("progress: done\n"), std::string::npos);
  EXPECT_NE(out.find("message: Fehler beim Diskhandling\n"), std::string::npos);
  EXPECT_NE(out.find("message: (empty)\n"), std::string::npos);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST_F(JobDriver, TheViewerPageGetsEveryRowAndEachProgramRowItsKnittingRow) {
  rec_.max_sim_rows = 4;  // full after two knitting rows: the third takes no simulated row
  StringSink page;
  HtmlViewWriter view(&page);
  ViewHead head;
  head.needles = 3;
  ASSERT_TRUE(view.Begin(head));
  view_ = &view;
  const RunReport report = Run(
      "job needles=3 bar_zone=shown\n"
      "row >\n"
      "row <\n"
      "  crash pairs=on\n"
      "row >\n");
  EXPECT_EQ(report.knitting_rows, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(collisions_, (std::vector<std::pair<int, std::string>>{{2, "1 5 "}}));
  ASSERT_TRUE(viewer_->written());
  // The knitting rows and the bar zone, then both jacquard views (the recorder's view is its
  // simulation); every display row was fetched with its densities.
  EXPECT_NE(page.bytes.find("CV.view(0,7,3);"), std::string::npos);
  EXPECT_NE(page.bytes.find("CV.band(0,0,\""), std::string::npos);
  EXPECT_NE(page.bytes.find("CV.view(1,4,0);"), std::string::npos);
  EXPECT_NE(page.bytes.find("CV.view(2,4,0);"), std::string::npos);
  EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "ShowJacquard"), 4);
  // The slots the rows show (1 in the knitting, 4 in the bar zone), not the special codes.
  ASSERT_EQ(report.carriers.size(), 2u);
  EXPECT_EQ(report.carriers[0].slot, 1);
  EXPECT_EQ(report.carriers[0].letter, 'b');
  EXPECT_EQ(report.carriers[1].slot, 4);
  EXPECT_EQ(report.carriers[1].rail, 1);
}

// A 64-bit host hands the library numbers from a table: a long job must not grow it row by
// row, and a job gives back all it took, so that many jobs in one process do not pile up.
TEST_F(JobDriver, TheAddressTableHoldsOneRowAtATimeAndIsGivenBackAfterTheJob) {
  if (sizeof(void*) == 4) GTEST_SKIP() << "a 32-bit host hands out the pointers themselves";
  std::string text = "job needles=6\n";
  for (int r = 0; r < 40; ++r) {
    text += r % 2 == 0 ? "row >\n  front = MMTTRR\n  back_densities = 1 2 3 4 5 6\n  crash\n"
                       : "row < takedown=\"W" + std::to_string(r) + "\"\n  back = FFMMTT\n  carrier from=5 to=0\n";
  }
  const uint32_t before = AddressCount();
  Run(text);
  EXPECT_EQ(AddressCount(), before);
  ASSERT_EQ(rec_.table_sizes.size(), 40u);
  // Every row finds the table as the first rows of its direction found it; the selections
  // still arrived whole.
  for (size_t r = 2; r < rec_.table_sizes.size(); ++r) {
    EXPECT_EQ(rec_.table_sizes[r], rec_.table_sizes[r % 2]) << "row " << r + 1;
  }
  ASSERT_EQ(rec_.front_codes.size(), 40u);
  EXPECT_EQ(rec_.front_codes[38], (std::vector<uint8_t>{'M', 'M', 24, 24, 25, 25}));
  EXPECT_EQ(rec_.back_densities, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(rec_.takedowns.size(), 40u);
  for (size_t r = 0; r < rec_.takedowns.size(); ++r) {
    EXPECT_EQ(rec_.takedowns[r], r % 2 == 0 ? "" : "W" + std::to_string(r)) << "row " << r + 1;
  }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Takes the views it is made for, whole or the chosen rows, and notes what it got.
class NotingSink : public RowSink {
 public:
  NotingSink(std::vector<SimView> views, bool chosen, bool top_first, bool densities, bool carriers)
      : views_(std::move(views)), chosen_(chosen), top_first_(top_first), densities_(densities), carriers_(carriers) {}
  bool Takes(SimView view) const override { return std::find(views_.begin(), views_.end(), view) != views_.end(); }
  RowRange BeginView(const ViewRows& view) override {
    notes.push_back("view " + std::to_string(static_cast<int>(view.view)) + " of " + std::to_string(view.rows) +
                    (view.chosen_missing ? ", chosen rows missing" : ""));
    RowRange range;
    range.first = chosen_ ? view.first : 1;
    range.last = chosen_ ? view.last : view.rows;
    range.top_first = top_first_;
    range.densities = densities_;
    range.carriers = carriers_;
    return range;
  }
  bool AddRow(int r, const SimRow& row) override {
    notes.push_back(std::to_string(r) + (row.densities.empty() ? "" : " d") + (row.line > 0 ? " line " + std::to_string(row.line) : ""));
    return true;
  }
  void EndView() override { notes.push_back("end"); }
  void Finish() override { notes.push_back("finish"); }
  std::vector<std::string> notes;

 private:
  std::vector<SimView> views_;
  bool chosen_, top_first_, densities_, carriers_;
};

TEST_F(JobDriver, EverySinkGetsTheRowsOfTheViewsItTakesInItsOrder) {
  NotingSink all({SimView::kSimulation}, false, false, true, false);
  NotingSink chosen({SimView::kSimulation, SimView::kJacquardBack}, true, true, false, false);
  extra_sinks_ = {&all, &chosen};
  from_ = 2;
  to_ = 2;
  const RunReport report = Run(
      "job needles=3 bar_zone=shown\n"
      "row >\n"
      "row <\n"
      "row >\n");
  ASSERT_EQ(report.display_rows, 6 + 3);
  // Every row from the bottom with its densities (none in the bar zone) and its program line.
  EXPECT_EQ(all.notes, (std::vector<std::string>{"view 0 of 9", "1 d line 2", "2 d line 2", "3 d line 3", "4 d line 3",
                                                 "5 d line 4", "6 d line 4", "7", "8", "9", "end", "finish"}));
  // Program row 2 from the top, then the back jacquard view whole: the one view a sink takes.
  EXPECT_EQ(chosen.notes, (std::vector<std::string>{"view 0 of 9", "4 line 3", "3 line 3", "end", "view 2 of 6", "6",
                                                    "5", "4", "3", "2", "1", "end", "finish"}));
  EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "ShowJacquard"), 2);
  EXPECT_EQ(report.jacquard_rows, 0) << "the run itself shows no jacquard view";
  EXPECT_TRUE(report.carriers.empty()) << "no sink asked for them";
  EXPECT_EQ(rec_.letter_calls, 0);
}

TEST_F(JobDriver, TheJacquardViewOfTheRunIsShownAndCountedWithoutASinkForIt) {
  NotingSink carriers({SimView::kSimulation}, false, false, false, true);
  extra_sinks_ = {&carriers};
  jacquard_view_ = 0;
  const RunReport report = Run("job needles=3\nrow >\nrow <\n");
  EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "ShowJacquard"), 2);
  EXPECT_EQ(report.jacquard_rows, 4);
  // The carriers of the rows the sink took: slot 1 of the recorder's rows.
  ASSERT_EQ(report.carriers.size(), 1u);
  EXPECT_EQ(report.carriers[0].slot, 1);
}

TEST_F(JobDriver, ChosenRowsThatAreNotThereAreAnErrorAndEverySinkIsTold) {
  NotingSink chosen({SimView::kSimulation}, true, true, false, false);
  extra_sinks_ = {&chosen};
  const std::string text = "job needles=3\nrow >\n";
  auto parsed = ParseProgram(text, "t.kpf");
  ASSERT_TRUE(std::holds_alternative<Program>(parsed));
  RunOptions options;
  options.output_path = (dir_ / "T.IDX").string();
  options.quiet = true;
  options.rows_from = 9;
  options.sinks = {&chosen};
  RunReport report;
  const Exports x = RecordingExports();
  RunJob(x, std::get<Program>(parsed), options, &report);
  EXPECT_EQ(report.errors, std::vector<std::string>{"--rows-from 9: the simulation shows only 1 rows"});
  ASSERT_FALSE(chosen.notes.empty());
  EXPECT_EQ(chosen.notes.front(), "view 0 of 2, chosen rows missing");
}

}  // namespace
}  // namespace host
