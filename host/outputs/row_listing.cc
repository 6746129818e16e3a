/*
 * Writes display rows as text and streams them into one replacing file. ListRow formats one row
 * and ListRows joins a whole picture. RowListing opens the file when the simulation view begins,
 * appends each row as it arrives, and commits in Finish. A jacquard view gets rows only after the
 * simulation view has begun.
 */
#include "outputs/row_listing.h"

#include <utility>

namespace host {

void ListRow(const SimRow& row, int r, bool jacquard, std::string* out) {
  const std::string kind = jacquard ? "jacquard " : "row ";
  auto codes = [&](const char* what, const std::vector<uint8_t>& values) {
    *out += kind + std::to_string(r) + " " + what;
    for (uint8_t v : values) {
      out->push_back(' ');
      *out += std::to_string(v);
    }
    *out += "\n";
  };
  *out += kind + std::to_string(r) + ":";
  if (jacquard) {
    *out += " label \"" + row.label + "\"\n";
    codes("colours", row.colours);
    return;
  }
  *out += row.bar_row ? " bar" : (r % 2 == 1 ? " front" : " back");
  *out += " attribute " + std::to_string(row.attribute) + " flag " + std::to_string(row.flag);
  if (!row.label.empty()) *out += " label \"" + row.label + "\"";
  if (!row.direction.empty()) *out += " direction " + row.direction;
  *out += " racking " + std::to_string(row.front_racking) + " " + std::to_string(row.back_racking) + "\n";
  codes("symbols", row.symbols);
  codes("colours", row.colours);
}

std::string ListRows(const SimPicture& p) {
  std::string out;
  for (size_t i = 0; i < p.rows.size(); ++i) ListRow(p.rows[i], static_cast<int>(i) + 1, p.jacquard, &out);
  return out;
}

RowListing::RowListing(std::string path, std::optional<SimView> jacquard)
    : path_(std::move(path)), jacquard_(jacquard), file_(path_) {}

bool RowListing::Takes(SimView view) const { return view == SimView::kSimulation || view == jacquard_; }

RowRange RowListing::BeginView(const ViewRows& view) {
  RowRange range;
  in_jacquard_ = view.view != SimView::kSimulation;
  if (!in_jacquard_) {
    // No file at all when the rows asked for are not there.
    if (view.chosen_missing) return range;
    begun_ = true;
    ok_ = file_.Open();
    range.first = view.first;
    range.last = view.last;
  } else if (begun_) {
    range.last = view.rows;
  }
  // When the file failed to open or was never opened, last = first - 1 gives an empty range.
  if (!ok_) range.last = range.first - 1;
  return range;
}

bool RowListing::AddRow(int display_row, const SimRow& row) {
  text_.clear();
  ListRow(row, display_row, in_jacquard_, &text_);
  // Short-circuit: after one failed append, later rows are not written.
  ok_ = ok_ && file_.Append(text_);
  return ok_;
}

// Listed only if every append succeeded and the commit succeeded.
void RowListing::Finish() { listed_ = begun_ && ok_ && file_.Commit(); }

}  // namespace host
