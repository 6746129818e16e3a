/*
 * Compares two loaded file sets and reports each difference as one readable line in a DiffResult,
 * clearing its equal flag whenever a line is added. DiffFileSets sets the order: index records
 * first through DiffIndex, then each plane present in either set through DiffPlane, then five
 * named texts through DiffTextLines. DiffPlane groups a row's changed cells with RowChanges and
 * words them with ChangeText, ValueText, ControlText and ControlCellName. DiffLimits caps the
 * rows, cell groups and text lines listed, and the rest are reported as a count.
 */
#include "readback/diff.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "base/text_util.h"

namespace host {
namespace {

// Past this many cells of the line table a changed block of text is shown as one block.
constexpr size_t kMaxLineTable = size_t{4} << 20;

// Gives a single number when the range has one value: Range(3, 3) is "3" and Range(1, 4) is "1-4".
std::string Range(uint32_t first, uint32_t last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// What a needle cell's value means in a plane, in the words of that set's texts.
std::string ValueText(const FileSet& set, int plane, uint8_t v) {
  const Meanings& m = set.meanings;
  // Looks the value up by its SymbolLetter in one meanings table, giving an empty string when it
  // is absent so the caller can fall back to the number.
  const auto named = [&](const std::map<char, std::string>& table) {
    const auto it = table.find(SymbolLetter(v));
    return it != table.end() ? it->second : std::string();
  };
  switch (plane) {
    case kCarrierPlane: return v == 39 ? "no carrier" : "carrier " + std::to_string(v);
    case kSymbolPlane: {
      const std::string name = named(m.symbols);
      // Falls back to "symbol N" when the set's symbols text has no name for this letter.
      return name.empty() ? "symbol " + std::to_string(v) : name;
    }
    // Densities are shown by letter, as in the test's "density a -> density b".
    case kDensityPlane: return "density " + std::string(1, SymbolLetter(v));
    case kTrackPlane: return v == 6 ? "yarn" : v == 41 ? "no yarn" : std::to_string(v);
    default: return std::to_string(v);
  }
}

// The value of a control cell, with what the list text makes of a slot.
std::string ControlText(const FileSet& set, int plane, uint32_t column, uint8_t v) {
  const Meanings& m = set.meanings;
  const std::map<char, std::string>* table = nullptr;
  // Only symbol-plane columns 19 to 22 have a list to consult. A value with no entry in that list
  // is shown as the bare number, as it is for every other cell.
  if (plane == kSymbolPlane && (column == 19 || column == 20)) table = &m.speeds;
  if (plane == kSymbolPlane && (column == 21 || column == 22)) table = &m.takedowns;
  if (table) {
    const auto it = table->find(SymbolLetter(v));
    if (it != table->end()) return std::to_string(v) + " (" + it->second + ")";
  }
  return std::to_string(v);
}

// One run of file columns, first to last inclusive, where every cell changed from a to b.
struct CellChange {
  uint32_t first = 0, last = 0;  // file columns
  uint8_t a = 0, b = 0;
};

// The differing cells of one row, neighbouring needles with the same change taken together.
std::vector<CellChange> RowChanges(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t needles) {
  std::vector<CellChange> changes;
  // Stops at the shorter row, so extra cells in a longer row are not compared.
  const size_t n = std::min(a.size(), b.size());
  for (uint32_t c = 0; c < n; ++c) {
    if (a[c] == b[c]) continue;
    // Only needle cells are merged, and only into a group that begins at or after kNeedleStart, is
    // directly adjacent and has the same a and b. A control cell therefore always stays a group of
    // its own. Four needles all changing from 1 to 3 become one group.
    const bool needle = c >= kNeedleStart && c < kNeedleStart + needles;
    if (needle && !changes.empty() && changes.back().last + 1 == c && changes.back().a == a[c] &&
        changes.back().b == b[c] && changes.back().first >= kNeedleStart) {
      changes.back().last = c;
    } else {
      changes.push_back(CellChange{c, c, a[c], b[c]});
    }
  }
  return changes;
}

std::string ChangeText(const FileSet& a, const FileSet& b, int plane, const CellChange& c, uint32_t width) {
  // An image no wider than kRowOverhead has zero needles, so every column there is named as a
  // control cell.
  const uint32_t needles = width > kRowOverhead ? width - kRowOverhead : 0;
  if (c.first >= kNeedleStart && c.first < kNeedleStart + needles) {
    // Needle numbers count from 1, so column kNeedleStart is needle 1.
    return std::string(c.first == c.last ? "needle " : "needles ") +
           Range(c.first - kNeedleStart + 1, c.last - kNeedleStart + 1) + " " + ValueText(a, plane, c.a) +
           " -> " + ValueText(b, plane, c.b);
  }
  return ControlCellName(plane, c.first, width) + " " + ControlText(a, plane, c.first, c.a) + " -> " +
         ControlText(b, plane, c.first, c.b);
}

void DiffPlane(const FileSet& a, const FileSet& b, int plane, const DiffLimits& limits, DiffResult* out) {
  const ImageFile& ia = *a.planes[plane];
  const ImageFile& ib = *b.planes[plane];
  const std::string name = std::string(PlaneOf(plane).ext) + " " + PlaneOf(plane).name;
  const auto say = [&](const std::string& text) {
    out->equal = false;
    out->lines.push_back(name + text);
  };
  // With different widths the columns cannot be matched one to one, so only the needle counts are
  // reported. The min clamps a narrow image's count to 0 instead of letting it wrap.
  if (ia.width != ib.width) {
    say(": A has " + std::to_string(ia.width - std::min(ia.width, kRowOverhead)) + " needles, B has " +
        std::to_string(ib.width - std::min(ib.width, kRowOverhead)) + "; the cells are not compared");
    return;
  }
  const uint32_t ra = static_cast<uint32_t>(ia.row_offsets.size());
  const uint32_t rb = static_cast<uint32_t>(ib.row_offsets.size());
  // The extra rows are reported here, and the rows both images have are still compared below. For
  // 2 rows against 3, first and last are both 3, giving "row 3 is only in B".
  if (ra != rb) {
    const uint32_t first = std::min(ra, rb) + 1, last = std::max(ra, rb);
    say(": A has " + std::to_string(ra) + " rows, B has " + std::to_string(rb) + "; " +
        (first == last ? "row " + Range(first, last) + " is" : "rows " + Range(first, last) + " are") + " only in " +
        (ra > rb ? "A" : "B"));
  }
  const uint32_t needles = ia.width > kRowOverhead ? ia.width - kRowOverhead : 0;
  std::vector<uint8_t> row_a, row_b;
  size_t listed = 0, differing = 0;
  for (uint32_t y = 0; y < std::min(ra, rb); ++y) {
    // A row that either image fails to read is skipped, just as an equal row is.
    if (!ia.Row(y, &row_a) || !ib.Row(y, &row_b) || row_a == row_b) continue;
    ++differing;
    // Rows past the limit are still counted in differing, so the closing "N more rows differ" line
    // can report them.
    if (listed >= limits.rows_per_plane) continue;
    ++listed;
    const std::vector<CellChange> changes = RowChanges(row_a, row_b, needles);
    std::string text = " row " + std::to_string(y + 1) + ": ";
    for (size_t i = 0; i < changes.size() && i < limits.cells_per_row; ++i) {
      text += (i ? "; " : "") + ChangeText(a, b, plane, changes[i], ia.width);
    }
    if (changes.size() > limits.cells_per_row) {
      text += "; and " + std::to_string(changes.size() - limits.cells_per_row) + " more";
    }
    say(text);
  }
  if (differing > listed) say(": " + std::to_string(differing - listed) + " more rows differ");
  // Previews are compared only when the rows all match and their counts agree, so a preview
  // difference is never reported on top of cell differences.
  if (differing == 0 && ra == rb && ia.preview_bytes != ib.preview_bytes) say(": the previews differ");
}

void DiffIndex(const FileSet& a, const FileSet& b, DiffResult* out) {
  const auto say = [&](const std::string& text) {
    out->equal = false;
    out->lines.push_back("index: " + text);
  };
  if (a.records.size() != b.records.size()) {
    say("A has " + std::to_string(a.records.size()) + " records, B has " + std::to_string(b.records.size()));
  }
  // Keeps the name from its first dot onward, so "A.D01" and "OTHERNAME.D01" compare equal. A name
  // with no dot is compared whole.
  const auto suffix = [](const std::string& name) {
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot);
  };
  // Records are paired by position. Surplus records in the longer set are reported only by the
  // count above.
  for (size_t i = 0; i < std::min(a.records.size(), b.records.size()); ++i) {
    const IndexRecord& ra = a.records[i];
    const IndexRecord& rb = b.records[i];
    const std::string which = "record " + std::to_string(i + 1) + " (file " +
                              std::to_string(ra.directory.Value(273)) + ")";
    if (suffix(ra.name) != suffix(rb.name)) say(which + " names " + ra.name + " in A, " + rb.name + " in B");
    if (ra.directory.offset != rb.directory.offset) {
      say(which + " stands at " + std::to_string(ra.directory.offset) + " in A, " +
          std::to_string(rb.directory.offset) + " in B");
    }
    // Entries are walked from A's side. The default ~e.value can never equal e.value, so a tag
    // missing in B is always reported. A tag that only B has is not reported.
    for (const DirectoryEntry& e : ra.directory.entries) {
      const uint32_t other = rb.directory.Value(e.tag, ~e.value);
      if (other != e.value) {
        say(which + " entry " + std::to_string(e.tag) + ": " + std::to_string(e.value) + " -> " +
            std::to_string(other));
      }
    }
  }
}

}  // namespace

std::string ControlCellName(int plane, uint32_t column, uint32_t width) {
  const uint32_t needles = width > kRowOverhead ? width - kRowOverhead : 0;
  // A needle cell has no control name, so the result is empty.
  if (column >= kNeedleStart && column < kNeedleStart + needles) return "";
  // Columns that lie past the left block and before the right block, but are not needles, are fill
  // bytes. With the tests' width of 310, column 160 is a fill byte and column 265 is right cell 5.
  if (column >= kControlCells && column + kControlCells < width) return "fill byte " + std::to_string(column);
  const bool left = column < kControlCells;
  const uint32_t cell = left ? column : column - (width - kControlCells);
  std::string what;
  if (plane == kSymbolPlane && left) {
    switch (cell) {
      case 4: case 6: what = "repeat section"; break;
      case 8: what = "repeat number"; break;
      case 15: what = "density change"; break;
      case 19: case 20: what = "speed"; break;
      case 21: case 22: what = "take-down"; break;
      case 23: what = "racking side"; break;
      case 24: what = "racking"; break;
      case 40: what = "comb seen"; break;
      case 49: what = "row state"; break;
      default: break;
    }
  } else if (plane == kSymbolPlane) {
    switch (cell) {
      case 4: what = "comb"; break;
      case 5: what = "cutter"; break;
      case 6: case 7: case 8: case 9: what = "clamp " + std::to_string(cell - 5); break;
      case 10: case 21: what = "carrier flags"; break;
      default: break;
    }
  } else if (plane == kTrackPlane && left && (cell == 29 || cell == 30)) {
    what = "direction";
  } else if (plane == kDensityPlane && left && cell == 47) {
    what = "density change";
  }
  return std::string(left ? "left" : "right") + " cell " + std::to_string(cell) + (what.empty() ? "" : " (" + what + ")");
}

std::vector<std::string> DiffTextLines(const std::string& name, const std::string& text_a, const std::string& text_b,
                                       size_t max_lines, bool* equal) {
  const std::vector<std::string> a = SplitLines(text_a);
  const std::vector<std::string> b = SplitLines(text_b);
  std::vector<std::string> out;
  size_t changed = 0;
  // Counts every change but stores only the first max_lines, so the remainder can be reported as a
  // count.
  const auto add = [&](char sign, size_t number, const std::string& line) {
    if (++changed <= max_lines) out.push_back(name + " line " + std::to_string(number) + " " + sign + " " + line);
  };
  // Trims the equal head and tail first. The tail loop is bounded by size minus head, so head and
  // tail never overlap.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const size_t n = a.size() - head - tail;
  const size_t m = b.size() - head - tail;
  // The split lines all match, so the texts can differ only in what splitting drops, such as
  // "\r\n" against "\n".
  if (n == 0 && m == 0) {
    *equal = text_a == text_b;
    if (!*equal) out.push_back(name + ": the line ends differ");
    return out;
  }
  *equal = false;
  // 64 bits: in a 32-bit host the product of two long texts' line counts wraps.
  if (static_cast<uint64_t>(n + 1) * (m + 1) > kMaxLineTable) {
    for (size_t i = 0; i < n; ++i) add('-', head + i + 1, a[head + i]);
    for (size_t j = 0; j < m; ++j) add('+', head + j + 1, b[head + j]);
  } else {
    // Longest common subsequence of the middle lines, read back from the front.
    std::vector<uint32_t> table((n + 1) * (m + 1), 0);
    const auto at = [&](size_t i, size_t j) -> uint32_t& { return table[i * (m + 1) + j]; };
    // Fills the table from the end. at(i, j) holds the common subsequence length of the middle
    // suffixes from i and j. Row n and column m stay 0 and act as the boundary.
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
      }
    }
    size_t i = 0, j = 0;
    // Equal lines advance both sides. Otherwise an A line is dropped whenever that keeps at least
    // as long a common run as taking a B line. At a tie "-" therefore comes before "+", so "b"
    // against "B" lists "- b" then "+ B". "-" lines are numbered in A and "+" lines in B.
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        ++i, ++j;
      } else if (j == m || (i < n && at(i + 1, j) >= at(i, j + 1))) {
        add('-', head + i + 1, a[head + i]);
        ++i;
      } else {
        add('+', head + j + 1, b[head + j]);
        ++j;
      }
    }
  }
  if (changed > max_lines) out.push_back(name + ": and " + std::to_string(changed - max_lines) + " more changed lines");
  return out;
}

DiffResult DiffFileSets(const FileSet& a, const FileSet& b, const DiffLimits& limits) {
  DiffResult out;
  DiffIndex(a, b, &out);
  // A plane missing from both sets is skipped without a line.
  for (int p = 0; p < kPlaneCount; ++p) {
    if (a.planes[p] && b.planes[p]) {
      DiffPlane(a, b, p, limits, &out);
    } else if (a.planes[p] || b.planes[p]) {
      out.equal = false;
      out.lines.push_back(std::string(PlaneOf(p).ext) + " " + PlaneOf(p).name + ": only in " + (a.planes[p] ? "A" : "B"));
    }
  }
  // Only these five texts are compared. A text present in just one set is reported once and not
  // diffed.
  for (const char* ext : {"D09", "D10", "D11", "D12", "D45"}) {
    const auto ta = a.texts.find(ext);
    const auto tb = b.texts.find(ext);
    if (ta == a.texts.end() && tb == b.texts.end()) continue;
    if (ta == a.texts.end() || tb == b.texts.end()) {
      out.equal = false;
      out.lines.push_back(std::string(ext) + ": only in " + (ta == a.texts.end() ? "B" : "A"));
      continue;
    }
    bool same = true;
    for (std::string& line : DiffTextLines(ext, ta->second, tb->second, limits.lines_per_text, &same)) {
      out.lines.push_back(std::move(line));
    }
    if (!same) out.equal = false;
  }
  return out;
}

}  // namespace host
