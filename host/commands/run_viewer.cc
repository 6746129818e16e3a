#include "commands/run_viewer.h"

#include <filesystem>
#include <utility>

#include "base/text_util.h"

namespace host {

void ViewFindings::CollisionSeen(int row_number, const Row& row, const char* text) {
  if (text[0] == 0) return;
  RowSeen(row);
  std::vector<CollisionRecord> records;
  if (!ParseCollisionReport(text, &records)) {
    Finding finding;
    finding.kind = FindingKind::kFacingNeedles;
    finding.line = row.line;
    finding.row = row_number;
    finding.what = "unreadable collision report: " + Cp1252ToUtf8(text);
    Add(finding, -1, "collision");
    return;
  }
  auto slot_of = [&](int rail, char letter) { return slots_.SlotOf(exports_, rail, letter); };
  std::vector<Finding> found;
  CollisionFindings(check_, static_cast<size_t>(row_number - 1), row, records, slot_of, &found);
  const int margin = check_.program->job.left_margin;
  for (size_t i = 0; i < found.size() && i < records.size(); ++i) {
    const CollisionRecord& record = records[i];
    Add(found[i], (record.type == 1 ? record.needle : record.position) + margin, "collision");
  }
}

std::vector<ViewFinding> ViewFindings::Finish(const RunReport& report, const WidthCheck& width) {
  for (const Finding& finding : HostFindings(check_)) Add(finding, -1, "warning");
  if (!width.fits) {
    Finding finding;
    finding.line = width.line;
    finding.row = width.row;
    finding.what = width.ToString();
    Add(finding, width.column, "warning");
  }
  for (const std::string& message : report.failures) {
    Finding finding;
    finding.what = "the library reported: " + message;
    Add(finding, -1, "warning");
  }
  for (ViewFinding& v : list_) {
    const size_t i = static_cast<size_t>(v.row) - 1;
    if (v.row < 1 || i >= report.knitting_rows.size() || report.knitting_rows[i] == 0) continue;
    v.display_row = 2 * report.knitting_rows[i] - (v.bed == "back" ? 0 : 1);
  }
  return list_;
}

void ViewFindings::Add(const Finding& finding, int column, const char* kind) {
  ViewFinding v;
  v.kind = kind;
  v.line = finding.line;
  v.row = finding.row;
  v.column = column;
  v.needle = finding.needle;
  v.bed = finding.bed;
  v.carrier = finding.carrier;
  v.what = finding.what;
  list_.push_back(std::move(v));
}

void ViewerPage::Begin(const std::string& program_path, const Program& program, RunOptions* options) {
  if (path_.empty()) return;
  ViewHead head;
  head.title = std::filesystem::path(program_path).filename().string();
  head.needles = program.job.needles;
  head.left_margin = program.job.left_margin;
  if (!file_.Open() || !writer_.Begin(head)) {
    error_ = "cannot create the viewer page " + path_;
    return;
  }
  options->sinks.push_back(&rows_);
  options->after_row = [this](int, const Row& row) { findings_.RowSeen(row); };
  options->collision_seen = [this](int n, const Row& row, const char* text) { findings_.CollisionSeen(n, row, text); };
  begun_ = true;
}

void ViewerPage::Finish(const WidthCheck& width, const RunReport& report, std::vector<std::string>* errors) {
  if (begun_ && !rows_.written()) errors->push_back("cannot write the viewer page");
  if (begun_ && rows_.written() &&
      (!writer_.Finish(findings_.Finish(report, width), report.carriers) || !file_.Commit())) {
    error_ = "cannot write the viewer page " + path_;
  }
  if (!error_.empty()) errors->push_back(error_);
}

std::string ViewerPage::Written() const {
  if (!begun_ || !rows_.written() || !error_.empty()) return "";
  return "viewer page: " + path_ + " (row data " + std::to_string(writer_.raw_bytes()) + " bytes, packed " +
         std::to_string(writer_.packed_bytes()) + ")";
}

}  // namespace host
