// The display rows as text, for reading and for comparing runs: per row a head line (kind,
// attribute, flag, label, direction, racking) and the symbol and colour codes in decimal, one
// per column; a jacquard view lists its colour rows only.
#ifndef CORVALIN_HOST_OUTPUTS_ROW_LISTING_H_
#define CORVALIN_HOST_OUTPUTS_ROW_LISTING_H_

#include <optional>
#include <string>

#include "base/display_row.h"
#include "base/sinks.h"
#include "outputs/sim_picture.h"

namespace host {

// The rows of `picture`, display row 1 first.
std::string ListRows(const SimPicture& picture);
// The lines of display row `r` alone, appended to `out`.
void ListRow(const SimRow& row, int r, bool jacquard, std::string* out);

// The listing as a row sink: the simulation's chosen rows, display row 1 first, then the rows
// of its jacquard view, written as they come into one file that replaces `path` whole.
class RowListing : public RowSink {
 public:
  // `jacquard`: the jacquard view listed after the simulation, if any.
  RowListing(std::string path, std::optional<SimView> jacquard);
  bool Takes(SimView view) const override;
  RowRange BeginView(const ViewRows& view) override;
  bool AddRow(int display_row, const SimRow& row) override;
  void Finish() override;

  // Begun: the chosen rows were there; listed: the whole file was written.
  bool begun() const { return begun_; }
  bool listed() const { return listed_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<SimView> jacquard_;
  ReplacingFile file_;
  bool begun_ = false;
  bool ok_ = false;
  bool listed_ = false;
  bool in_jacquard_ = false;
  std::string text_;
};

}  // namespace host

#endif  // CORVALIN_HOST_OUTPUTS_ROW_LISTING_H_
