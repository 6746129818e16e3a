/*
 * Builds the viewer page of a run and the list of findings it shows. ViewFindings collects
 * findings from the program, from the collision reports that arrive while the job runs, from the
 * width check and from the library's failures, and ties each one to a needle column and bed. Its
 * Finish maps program rows to display rows and sorts the list. ViewerPage::Begin opens the file,
 * makes the program's findings before the job starts and registers its row sink and callbacks in
 * RunOptions. ViewerPage::Finish writes the text, the tables and the findings, then commits the
 * file, but only if Begin succeeded and the rows were written.
 */
#include "commands/run_viewer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <utility>

#include "base/text_util.h"

namespace host {
namespace {

// The needle column and bed a finding's needle names: "f13", "bs4", "f12/b14" (the first of
// them), "7" (a carrier's position, shown on the front row), in the program's numbers.
bool NeedleColumn(const std::string& needle, int needle_offset, int left_margin, int* column, bool* back) {
  size_t i = 0;
  *back = false;
  // An optional bed letter can come before the number, followed by an optional 's', as in "bs4"; a
  // bare number keeps the bed front.
  if (i < needle.size() && (needle[i] == 'f' || needle[i] == 'b')) {
    *back = needle[i] == 'b';
    ++i;
    if (i < needle.size() && needle[i] == 's') ++i;
  }
  // The first digit may follow a minus sign, but strtol starts at `i` so that the sign is parsed:
  // for "f-2", i is 1, digits is 2 and n is -2.
  const size_t digits = i + (i < needle.size() && needle[i] == '-' ? 1 : 0);
  if (digits >= needle.size() || needle[digits] < '0' || needle[digits] > '9') return false;
  // strtol stops at the first character that is not a digit, so "f12/b14" yields 12.
  const long n = std::strtol(needle.c_str() + i, nullptr, 10);
  // The bound keeps the value within int range before the cast and the shift.
  if (n < -100000 || n > 100000) return false;
  *column = static_cast<int>(n) - needle_offset + left_margin;
  return true;
}

// Errors come before everything else; within each group the order is by line, and a line of 0
// counts as 1 << 30 so that findings without a line come last.
bool ShownBefore(const ViewFinding& a, const ViewFinding& b) {
  const bool error_a = a.severity == "error", error_b = b.severity == "error";
  if (error_a != error_b) return error_a;
  const int line_a = a.line == 0 ? 1 << 30 : a.line, line_b = b.line == 0 ? 1 << 30 : b.line;
  return line_a < line_b;
}

}  // namespace

void ViewFindings::CollisionSeen(int row_number, const Row& row, const char* text) {
  if (text[0] == 0) return;
  // This row is noted in the stroke slots before slot_of looks carriers up in them.
  RowSeen(row);
  std::vector<CollisionRecord> records;
  // A report that cannot be parsed is still kept as a finding, with its raw CP1252 text converted;
  // column -2 means no cell and no needle lookup.
  if (!ParseCollisionReport(text, &records)) {
    Finding finding;
    finding.kind = FindingKind::kFacingNeedles;
    finding.line = row.line;
    finding.row = row_number;
    finding.what = "unreadable collision report: " + Cp1252ToUtf8(text);
    Add(finding, -2, "collision");
    return;
  }
  auto slot_of = [&](int rail, char letter) { return slots_.SlotOf(exports_, rail, letter); };
  std::vector<Finding> found;
  // row_number counts from 1, while CollisionFindings takes a 0-based row index.
  CollisionFindings(check_, static_cast<size_t>(row_number - 1), row, records, slot_of, &found);
  const int margin = check_.program->job.left_margin;
  // Findings and records are paired by index, and the loop stops at whichever list is shorter.
  for (size_t i = 0; i < found.size() && i < records.size(); ++i) {
    const CollisionRecord& record = records[i];
    // A record of type 1 gives a needle and any other type gives a position, both in program
    // numbers; for example, needle 3 with margin 2 becomes column 5.
    Add(found[i], (record.type == 1 ? record.needle : record.position) + margin, "collision");
  }
}

std::vector<ViewFinding> ViewFindings::Finish(const RunReport& report, const WidthCheck& width) {
  // Findings given through SetProgramFindings replace the host's own; only without them is
  // HostFindings run here.
  const std::vector<Finding> host = program_findings_set_ ? std::vector<Finding>() : HostFindings(check_);
  // Column -1 tells Add to look up the cell of the finding's needle.
  for (const Finding& finding : program_findings_set_ ? program_findings_ : host) Add(finding, -1, "warning");
  if (!width.fits) {
    Finding finding;
    finding.kind = FindingKind::kProgramError;
    finding.code = "image-width";
    finding.line = width.line;
    finding.row = width.row;
    finding.what = width.ToString();
    Add(finding, width.column, "warning");
  }
  // Library failures have no line or row, so they are forced to error severity and, with column
  // -2, get no cell.
  for (const std::string& message : report.failures) {
    Finding finding;
    finding.what = "the library reported: " + message;
    finding.code = "library";
    finding.severity = Severity::kError;
    finding.severity_given = true;
    Add(finding, -2, "warning");
  }
  // The row is checked with v.row < 1 first, so a row of 0 is skipped before the wrapped index `i`
  // can be used.
  for (ViewFinding& v : list_) {
    const size_t i = static_cast<size_t>(v.row) - 1;
    if (v.row < 1 || i >= report.knitting_rows.size() || report.knitting_rows[i] == 0) continue;
    // Each knitting row shows as two display rows, the front row then the back row: knitting row 3
    // gives display row 5 on the front and 6 on the back.
    v.display_row = 2 * report.knitting_rows[i] - (v.bed == "back" ? 0 : 1);
  }
  // The sort is stable, so findings with equal keys keep the order in which they were added.
  std::stable_sort(list_.begin(), list_.end(), ShownBefore);
  return list_;
}

void ViewFindings::AddNote(const std::string& what) {
  ViewFinding v;
  v.kind = "note";
  v.severity = "note";
  v.what = what;
  list_.push_back(std::move(v));
}

void ViewFindings::Add(const Finding& finding, int column, const char* kind) {
  ViewFinding v;
  v.kind = kind;
  v.code = CodeOf(finding);
  v.severity = SeverityName(SeverityOf(finding));
  v.line = finding.line;
  v.row = finding.row;
  // Any negative column is stored as -1, but only -1 itself triggers the lookup below, which lets
  // -2 mean no cell.
  v.column = column < 0 ? -1 : column;
  v.needle = finding.needle;
  v.bed = finding.bed;
  v.carrier = finding.carrier;
  v.what = finding.what;
  if (column == -1 && finding.row > 0) {
    // The cell of the finding's needle; where its needle names none, or another operation
    // stands there, the cell whose operation is on the finding's line.
    const int margin = check_.program->job.left_margin;
    int c = -1;
    bool back = false;
    const bool named = NeedleColumn(finding.needle, check_.needle_offset, margin, &c, &back);
    const size_t r = static_cast<size_t>(finding.row) - 1;
    const RowSource* source = check_.rows != nullptr && r < check_.rows->size() ? &(*check_.rows)[r] : nullptr;
    // The cells are searched when no needle is named, or when the named cell's operation comes
    // from another line.
    if (source != nullptr && finding.line > 0 && (!named || source->LineAt(back, c) != finding.line)) {
      int at = -1;
      bool at_back = false;
      for (int b = 0; b < 2 && at < 0; ++b) {
        // A named bed is searched first; without a named needle the front bed comes first.
        const bool bed = named ? (b == 0) == back : b == 1;  // the named bed first
        // Columns are scanned from the left, and the first cell whose line matches wins.
        for (int k = 0; k < check_.program->job.needles && at < 0; ++k) {
          if (source->LineAt(bed, k) == finding.line) at = k, at_back = bed;
        }
      }
      // If no cell matches, the named column is kept, or -1 if NeedleColumn failed.
      if (at >= 0) c = at, back = at_back;
    }
    // Only a column within 0 to needles - 1 is used; otherwise v.column stays -1.
    if (c >= 0 && c < check_.program->job.needles) {
      v.column = c;
      // The bed is filled in only when the finding names none, that is "" or "-".
      if (v.bed.empty() || v.bed == "-") v.bed = back ? "back" : "front";
    }
  }
  list_.push_back(std::move(v));
}

// Members are initialized in their declared order, and writer_ and rows_ take pointers to file_
// and writer_, which are declared before them.
ViewerPage::ViewerPage(const std::string& path, const ProgramSource& source, const CheckSource& check,
                       const Exports& exports)
    : path_(path),
      source_(source),
      check_(check),
      file_(path),
      writer_(&file_),
      rows_(&writer_, [this](int row, bool back, std::vector<int>* lines) { return CellLinesOf(row, back, lines); }),
      findings_(check, exports) {}

// The method returns true if either bed has any line, even when `lines` itself is all zeros; a row
// outside the range returns false. other_bed_ is mutable scratch, reused by this const method.
bool ViewerPage::CellLinesOf(int program_row, bool back, std::vector<int>* lines) const {
  const std::vector<RowSource>* rows = check_.rows;
  if (rows == nullptr || program_row < 1 || static_cast<size_t>(program_row) > rows->size()) return false;
  // A row that names a line for a needle of either bed names them for both: a cell without
  // one has no operation of its own.
  const RowSource& r = (*rows)[program_row - 1];
  const int needles = source_.content.program.job.needles;
  const auto any = [](const std::vector<int>& v) { return std::any_of(v.begin(), v.end(), [](int l) { return l != 0; }); };
  r.Lines(back, needles, lines);
  if (any(*lines)) return true;
  r.Lines(!back, needles, &other_bed_);
  return any(other_bed_);
}

void ViewerPage::Begin(const PageLook& look, RunOptions* options) {
  // With an empty path nothing is registered and begun_ stays false, so Finish and Written do
  // nothing.
  if (path_.empty()) return;
  look_ = look;
  const Program& program = source_.content.program;
  ViewHead head;
  head.title = std::filesystem::path(source_.path).filename().string();
  head.needles = program.job.needles;
  head.left_margin = program.job.left_margin;
  head.needle_offset = check_.needle_offset;
  head.knitout = source_.knitout;
  head.fit_first = look.fit_first;
  head.fit_last = look.fit_last;
  head.carrier_names = CarrierNames(source_);
  // On failure no sink is added and begun_ stays false; Finish reports error_.
  if (!file_.Open() || !writer_.Begin(head)) {
    error_ = "cannot create the viewer page " + path_;
    return;
  }
  std::vector<Finding> found = HostFindings(check_);
  if (source_.knitout) {
    std::error_code ec;
    // If the size cannot be read, ec is set and the model still runs on whatever text can be read.
    const uintmax_t size = std::filesystem::file_size(source_.path, ec);
    const auto mib = [](uint64_t bytes) {
      if (bytes < (1 << 20)) return std::to_string(bytes) + " bytes";
      // Sizes are truncated to tenths, not rounded: 16 << 20 bytes gives 160 tenths, shown as
      // "16.0 MiB", and sizes under 1 MiB are shown in exact bytes.
      const uint64_t tenths = bytes * 10 >> 20;
      return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
    };
    if (!ec && size > look.max_model_text) {
      findings_.AddNote("the knitout model's findings are not on this page: it runs them for programs up to " +
                        mib(look.max_model_text) + " of knitout, this one has " + mib(size) +
                        " (corvalin_host check gives them)");
    } else {
      try {
        const auto text = ReadFileBytes(source_.path);
        // A file that cannot be read gives the model empty text.
        AddModelFindings(source_, text ? *text : std::string(), look.limits, &found);
      } catch (const std::bad_alloc&) {
        findings_.AddNote("the knitout model ran out of memory: its findings are not on this page"
                          " (corvalin_host check gives them)");
      }
    }
  }
  findings_.SetProgramFindings(std::move(found));
  options->sinks.push_back(&rows_);
  // Each row the job passes is noted in the stroke slots, which later collision reports use to
  // find carriers.
  options->after_row = [this](int, const Row& row) { findings_.RowSeen(row); };
  options->collision_seen = [this](int n, const Row& row, const char* text) { findings_.CollisionSeen(n, row, text); };
  begun_ = true;
}

void ViewerPage::Finish(const WidthCheck& width, const RunReport& report, std::vector<std::string>* errors) {
  // If no rows came, Commit is never reached, so the file is not created or replaced.
  if (begun_ && !rows_.written()) errors->push_back("cannot write the viewer page");
  if (begun_ && rows_.written()) {
    const std::vector<ViewFinding> findings = findings_.Finish(report, width);
    std::vector<int> keep, first, last;
    for (const ViewFinding& f : findings) {
      // The findings' lines are passed to AddSource so that the text around them is kept when not
      // all lines are held.
      if (f.line > 0) keep.push_back(f.line);
    }
    RowLines(source_, &first, &last);
    for (int& l : last) l = std::max(l, 0);
    // The chain stops at the first step that fails, which skips Commit.
    const bool ok = writer_.AddSource(source_.path, keep, look_.source, &text_) &&
                    writer_.AddTable("rowFirst", first) && writer_.AddTable("rowLast", last) &&
                    writer_.Finish(findings, report.carriers) && file_.Commit();
    if (!ok) error_ = "cannot write the viewer page " + path_;
  }
  if (!error_.empty()) errors->push_back(error_);
}

std::string ViewerPage::Written() const {
  if (!begun_ || !rows_.written() || !error_.empty()) return "";
  std::string text = "program text: ";
  if (!text_.read) {
    text += "none (the file cannot be read again)";
  } else if (text_.held == text_.lines) {
    text += "all " + std::to_string(text_.lines) + " lines";
  } else {
    text += "lines 1 to " + std::to_string(text_.held_to) + " and " + std::to_string(text_.held - text_.held_to) +
            " lines around findings, of " + std::to_string(text_.lines);
  }
  return "viewer page: " + path_ + " (row data " + std::to_string(writer_.raw_bytes()) + " bytes, packed " +
         std::to_string(writer_.packed_bytes()) + "; " + text + ")";
}

void RowLines(const ProgramSource& source, std::vector<int>* first, std::vector<int>* last) {
  first->clear();
  last->clear();
  if (source.knitout) {
    for (const RowSource& r : source.content.rows) {
      first->push_back(r.first_line);
      last->push_back(r.last_line);
    }
    return;
  }
  // A program file's row runs from its own line up to the next statement that is no part of
  // it; the last row, to the end of the file.
  const std::vector<Event>& events = source.content.program.events;
  for (size_t i = 0; i < events.size(); ++i) {
    const auto* row = std::get_if<Row>(&events[i]);
    if (row == nullptr) continue;
    first->push_back(row->line);
    // The last row ends at 1 << 30, which stands for the end of the file.
    int end = 1 << 30;
    if (i + 1 < events.size()) {
      // std::visit requires every kind of event to have a `line` member.
      std::visit([&end](const auto& e) { end = e.line - 1; }, events[i + 1]);
    }
    last->push_back(std::max(end, row->line));
  }
}

std::vector<std::string> CarrierNames(const ProgramSource& source) {
  return source.knitout ? source.content.carrier_names : std::vector<std::string>();
}

}  // namespace host
