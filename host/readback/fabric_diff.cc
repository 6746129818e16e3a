/*
 * Compares two machine file sets row by row in terms of what they knit. Each FabricSide is wrapped
 * in a Side, which reads the list-text tables once and renders all 256 density sets as text. Each
 * row is hashed from its resolved values, not its slot numbers. AlignRows pairs equal hashes as a
 * longest common subsequence. DiffFabrics then walks the rows in order: rows between matches are
 * reported as changed pairs or as rows only one side has. Report turns these into lines under the
 * caller's limits, and Finish must run last so the count of unlisted rows ends the output.
 */
#include "readback/fabric_diff.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "readback/fabric_rows.h"

namespace host {
namespace {

// Labels for row states 0 to 5, indexed by FabricRow::state; any other state prints as "unknown".
const char* const kKinds[] = {"knitting",  "transfer",      "knitting without yarn",
                              "no action", "carriers only", "transfer and knitting without yarn"};

// A row as the comparison sees it: settings by value, densities by their four values.
struct RowView {
  FabricRow row;
  std::string speed, takedown;
  // Points into the owning Side's 256-entry table, so a RowView is only usable while that Side
  // lives.
  const std::string* density_texts = nullptr;  // by density-set index: the set's values as text
  bool comb = false;
  std::string clamps;
  int cutter = 0;
  int repeat_mark = 0;
  int repeat_number = 0;
};

// Renders a density set as one string so that sets compare by value. An unset density (0 with
// empty name) shows as "-", otherwise the value and, if named, a space and the name; e.g.
// {1100,"N11"},{0,""},{1100,"N11"},{0,""} gives "front 1100 N11 (-), back 1100 N11 (-)".
std::string DensityText(const DensityValues& d) {
  const auto one = [](const Density& s) {
    return s.value == 0 && s.name.empty() ? std::string("-") : std::to_string(s.value) + (s.name.empty() ? "" : " " + s.name);
  };
  return "front " + one(d.v[0]) + " (" + one(d.v[1]) + "), back " + one(d.v[2]) + " (" + one(d.v[3]) + ")";
}

class Side {
 public:
  // A list text whose density line cannot be parsed leaves the tables empty rather than failing
  // the side, so every slot then prints as "slot N" and every density set as all "-". All 256
  // texts are made up front because density cells are uint8_t indexes looked up per needle by Hash
  // and Changed.
  explicit Side(const FabricSide& side) : side_(side) {
    std::string error;
    if (!ReadFabricTables(side.set, &tables_, &error)) tables_ = FabricTables{};
    for (int d = 0; d < 256; ++d) density_texts_[d] = DensityText(DensityOf(tables_, d));
  }

  uint32_t Rows() const { return side_.set.Rows(); }
  uint32_t Needles() const { return side_.set.Needles(); }

  // Returns false, with v reset, when any plane lacks the row. A slot missing from the tables
  // prints as "slot N" and an absent slot (-1) as empty, so two sides differ there only when the
  // resolved texts do.
  bool View(uint32_t index, RowView* v) const {
    *v = RowView{};
    if (!ReadFabricRow(side_.set, index, &v->row)) return false;
    const FabricRow& r = v->row;
    const auto lookup = [](const std::map<int, std::string>& table, int slot) {
      const auto it = table.find(slot);
      return it == table.end() ? (slot < 0 ? std::string() : "slot " + std::to_string(slot)) : it->second;
    };
    v->speed = lookup(tables_.speeds, r.speed_slot);
    v->takedown = lookup(tables_.takedowns, r.takedown_slot);
    v->density_texts = density_texts_;
    // Comb, clamps, cutter and repeat come from fixed right and left control cells of the symbol
    // plane, mapped to small comparable values.
    v->comb = r.right[4] == 0;
    // One character per right cell 6 to 9: 'O' for 0, 'C' for 2, '-' for anything else.
    for (int j = 6; j <= 9; ++j) v->clamps += r.right[j] == 0 ? 'O' : r.right[j] == 2 ? 'C' : '-';
    // The four listed codes map to cutter 1 to 4; any other code leaves 0.
    switch (r.right[5]) {
      case 17: v->cutter = 1; break;
      case 11: v->cutter = 2; break;
      case 1: v->cutter = 3; break;
      case 0: v->cutter = 4; break;
      default: break;
    }
    // Only 8 and 9 count as a repeat mark. A value of 40 in left cell 8 leaves the repeat number
    // 0; any other value is read as a signed byte and subtracted from 32, so 30 gives 2.
    if (r.left[4] == 8 || r.left[4] == 9) v->repeat_mark = r.left[4];
    if (r.left[8] != 40) v->repeat_number = 32 - static_cast<int8_t>(r.left[8]);
    return true;
  }

  // Mixes every compared field into a 64-bit hash, xoring each byte in and multiplying. Rows that
  // resolve to the same values therefore hash alike even when their slot numbers differ. Each
  // string is closed with a NUL byte so that neighbouring fields cannot run together ("ab" then
  // "c" against "a" then "bc").
  uint64_t Hash(uint32_t index) const {
    RowView v;
    if (!View(index, &v)) return index;  // unreadable rows match nothing but themselves
    uint64_t h = 1469598103934665603ull;
    const auto add = [&h](const void* data, size_t n) {
      const auto* p = static_cast<const uint8_t*>(data);
      for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const auto text = [&](const std::string& s) {
      add(s.data(), s.size());
      add("\0", 1);
    };
    const FabricRow& r = v.row;
    add(&r.state, sizeof r.state);
    add(&r.direction, 1);
    add(&r.racking, sizeof r.racking);
    text(v.speed);
    text(v.takedown);
    add(r.symbols.data(), r.symbols.size());
    add(r.carriers.data(), r.carriers.size());
    // Density text is mixed in only when the set index changes from the previous needle. A '|' per
    // needle still keeps the needle count in the hash.
    int last = -1;
    for (uint8_t d : r.densities) {
      if (d != last) text(density_texts_[d]);
      last = d;
      add("|", 1);
    }
    add(&v.comb, 1);
    text(v.clamps);
    add(&v.cutter, sizeof v.cutter);
    add(&v.repeat_mark, sizeof v.repeat_mark);
    add(&v.repeat_number, sizeof v.repeat_number);
    return h;
  }

  // Looks the symbol's letter up in this side's meanings, then in the other side's, so a symbol
  // only one set names is named on both. Failing both, it prints as "symbol" and the letter.
  std::string StitchName(uint8_t symbol, const Side& other) const {
    for (const Meanings* m : {&side_.set.meanings, &other.side_.set.meanings}) {
      const auto it = m->symbols.find(SymbolLetter(symbol));
      if (it != m->symbols.end()) return it->second;
    }
    return "symbol " + std::string(1, SymbolLetter(symbol));
  }

  // "line 12" or empty.
  std::string RowLine(uint32_t index) const {
    if (!side_.program || index >= side_.row_lines.size() || side_.row_lines[index] == 0) return std::string();
    return std::to_string(side_.row_lines[index]);
  }
  // Prefers the line of this needle's stitch and falls back to the row's line.
  std::string NeedleLine(uint32_t index, uint32_t needle) const {
    if (side_.program && index < side_.needle_lines.size() && needle < side_.needle_lines[index].size() &&
        side_.needle_lines[index][needle] != 0) {
      return std::to_string(side_.needle_lines[index][needle]);
    }
    return RowLine(index);
  }
  bool program() const { return side_.program; }

 private:
  // Held by reference: the FabricSide passed to the constructor must outlive the Side.
  const FabricSide& side_;
  FabricTables tables_;
  std::string density_texts_[256];
};

// The machine rows of both sides matched by content: the longest common subsequence by
// Myers' greedy method on row hashes, with a bound on the differences it follows (past it,
// rows are taken in pairs as they stand).
struct Match {
  std::vector<std::pair<int, int>> pairs;  // (a, b) indexes of equal rows, ascending
};

// Common leading and trailing rows are matched one to one first, so the search runs only on the
// middle. In the search, v[offset + k] is the furthest x reached on diagonal k = x - y after d
// insertions plus deletions. When no path of at most max_d steps reaches (an, bm), the middle gets
// no pairs and the caller pairs those rows in order.
Match AlignRows(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, int max_d) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  Match match;
  int prefix = 0;
  while (prefix < n && prefix < m && a[prefix] == b[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && a[n - 1 - suffix] == b[m - 1 - suffix]) ++suffix;
  for (int i = 0; i < prefix; ++i) match.pairs.emplace_back(i, i);
  const int an = n - prefix - suffix, bm = m - prefix - suffix;
  std::vector<std::pair<int, int>> middle;
  if (an > 0 && bm > 0) {
    // offset moves diagonals -max_d..max_d to non-negative indexes; the extra slots keep the k + 1
    // lookup in range at k = max_d.
    const int offset = max_d + 1;
    std::vector<int> v(2 * offset + 2, 0);
    // trace[d] holds the furthest x on diagonals -d..d before step d.
    std::vector<std::vector<int>> trace;
    bool found = false;
    for (int d = 0; d <= max_d && !found; ++d) {
      // A copy of diagonals -d..d before step d, so the backtrack can tell which neighbour
      // diagonal each step came from.
      trace.emplace_back(v.begin() + offset - d, v.begin() + offset + d + 1);
      for (int k = -d; k <= d; k += 2) {
        // Step down from diagonal k+1 (a row of b) when k is -d or k+1 reached further, else right
        // from k-1 (a row of a). Then follow equal rows along the diagonal as far as they go.
        int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1] : v[offset + k - 1] + 1;
        int y = x - k;
        while (x < an && y < bm && a[prefix + x] == b[prefix + y]) ++x, ++y;
        v[offset + k] = x;
        if (x >= an && y >= bm) {
          found = true;
          break;
        }
      }
    }
    if (found) {
      int x = an, y = bm;
      // Backtrack from (an, bm), making the same choice as the forward pass to find the previous
      // diagonal. The equal pairs between that point and (x, y) are collected last first and
      // reversed afterwards.
      for (int d = static_cast<int>(trace.size()) - 1; d >= 0 && (x > 0 || y > 0); --d) {
        const std::vector<int>& vd = trace[d];
        const auto at = [&](int k) { return vd[k + d]; };
        const int k = x - y;
        int prev_x = 0, prev_y = 0;
        if (d > 0) {
          const int prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
          prev_x = at(prev_k);
          prev_y = prev_x - prev_k;
        }
        while (x > prev_x && y > prev_y) middle.emplace_back(--x, --y);
        x = prev_x;
        y = prev_y;
      }
      std::reverse(middle.begin(), middle.end());
    }
  }
  for (const auto& [x, y] : middle) match.pairs.emplace_back(prefix + x, prefix + y);
  for (int i = 0; i < suffix; ++i) match.pairs.emplace_back(n - suffix + i, m - suffix + i);
  return match;
}

// Needles are counted from 1; a run of one needle reads "needle 6", a longer one "needles 3-4".
std::string Range(uint32_t first, uint32_t last) {
  return first == last ? "needle " + std::to_string(first) : "needles " + std::to_string(first) + "-" + std::to_string(last);
}

// Holds the listing counters across all rows. Each row's lines reach the result through Add as one
// unit, so the limits count rows, not lines.
class Report {
 public:
  Report(const Side& a, const Side& b, const FabricDiffLimits& limits, FabricDiffResult* result)
      : a_(a), b_(b), limits_(limits), result_(result) {}

  // Rows a and b, which the alignment put together but differ.
  void Changed(uint32_t ia, uint32_t ib) {
    RowView va, vb;
    if (!a_.View(ia, &va) || !b_.View(ib, &vb)) return;
    std::vector<std::string> what;
    const FabricRow& ra = va.row;
    const FabricRow& rb = vb.row;
    // Same labels as kKinds, with any state outside 0 to 5 shown as "unknown".
    const auto state = [](int s) { return s >= 0 && s <= 5 ? std::string(kKinds[s]) : "unknown"; };
    if (ra.state != rb.state) what.push_back("kind " + state(ra.state) + " -> " + state(rb.state));
    if (ra.direction != rb.direction) {
      what.push_back(std::string("direction ") + (ra.direction ? ra.direction : '-') + " -> " +
                     (rb.direction ? rb.direction : '-'));
    }
    if (ra.racking != rb.racking) what.push_back("racking " + std::to_string(ra.racking) + " -> " + std::to_string(rb.racking));
    if (va.speed != vb.speed) what.push_back("speed " + va.speed + " -> " + vb.speed);
    if (va.takedown != vb.takedown) what.push_back("take-down " + va.takedown + " -> " + vb.takedown);
    if (va.comb != vb.comb) what.push_back(std::string("comb ") + (va.comb ? "yes" : "no") + " -> " + (vb.comb ? "yes" : "no"));
    if (va.clamps != vb.clamps) what.push_back("clamps " + va.clamps + " -> " + vb.clamps);
    if (va.cutter != vb.cutter) what.push_back("cutter " + std::to_string(va.cutter) + " -> " + std::to_string(vb.cutter));
    if (va.repeat_mark != vb.repeat_mark || va.repeat_number != vb.repeat_number) {
      what.push_back("repeat " + std::to_string(va.repeat_mark) + "/" + std::to_string(va.repeat_number) + " -> " +
                     std::to_string(vb.repeat_mark) + "/" + std::to_string(vb.repeat_number));
    }
    const std::string rows = RowNames(ia, ib);
    const std::string lines = Lines(a_.RowLine(ia), b_.RowLine(ib));
    std::vector<std::string> out;
    if (!what.empty()) {
      std::string text;
      for (const std::string& w : what) text += (text.empty() ? "" : ", ") + w;
      out.push_back(rows + lines + ": " + text);
    }
    // Needle by needle, neighbours with the same change together.
    const uint32_t needles = static_cast<uint32_t>(std::min(ra.symbols.size(), rb.symbols.size()));
    Cells(ia, ib, needles, "stitch", [&](uint32_t n) { return ra.symbols[n] != rb.symbols[n]; },
          [&](uint32_t n) { return a_.StitchName(ra.symbols[n], b_) + " -> " + b_.StitchName(rb.symbols[n], a_); },
          rows, &out);
    // kNoCarrierCell prints as "none", any other cell as its slot number.
    const auto carrier = [](uint8_t c) { return c == kNoCarrierCell ? std::string("none") : std::to_string(c); };
    Cells(ia, ib, needles, "carrier", [&](uint32_t n) { return ra.carriers[n] != rb.carriers[n]; },
          [&](uint32_t n) { return carrier(ra.carriers[n]) + " -> " + carrier(rb.carriers[n]); }, rows, &out);
    // Densities compare by text, not by set index, so two indexes holding the same values show no
    // difference.
    const auto density = [](const RowView& v, uint32_t n) -> const std::string& {
      return v.density_texts[v.row.densities[n]];
    };
    Cells(ia, ib, needles, "density", [&](uint32_t n) { return density(va, n) != density(vb, n); },
          [&](uint32_t n) { return density(va, n) + " -> " + density(vb, n); }, rows, &out);
    Add(out);
  }

  // A row that only one side has.
  void Only(bool in_a, uint32_t index) {
    const Side& side = in_a ? a_ : b_;
    RowView v;
    if (!side.View(index, &v)) return;
    const FabricRow& r = v.row;
    std::string text = std::string(in_a ? "A" : "B") + " row " + std::to_string(index + 1);
    const std::string line = side.RowLine(index);
    if (!line.empty()) text += " (" + std::string(in_a ? "A" : "B") + " line " + line + ")";
    text += ": only in " + std::string(in_a ? "A" : "B") + ": " +
            (r.state >= 0 && r.state <= 5 ? kKinds[r.state] : "unknown");
    if (r.direction) text += std::string(" ") + r.direction;
    std::vector<uint8_t> slots;
    for (uint8_t c : r.carriers) {
      if (c != kNoCarrierCell && std::find(slots.begin(), slots.end(), c) == slots.end()) slots.push_back(c);
    }
    for (uint8_t c : slots) text += ", carrier " + std::to_string(c);
    Add({text});
  }

  // Must be called after the last row so that the count of unlisted rows comes after every listed
  // line.
  void Finish() {
    if (skipped_ > 0) {
      result_->lines.push_back("... and " + std::to_string(skipped_) + " more rows with differences");
    }
  }

 private:
  // One number when both indexes agree, e.g. "row 3"; otherwise both, as happens after a row added
  // on one side.
  std::string RowNames(uint32_t ia, uint32_t ib) const {
    return ia == ib ? "row " + std::to_string(ia + 1) : "A row " + std::to_string(ia + 1) + ", B row " + std::to_string(ib + 1);
  }
  // " (A line 12, B line 14)" for the sides that are programs.
  std::string Lines(const std::string& a, const std::string& b) const {
    std::string text;
    if (a_.program()) text += "A line " + (a.empty() ? std::string("-") : a);
    if (b_.program()) text += std::string(text.empty() ? "" : ", ") + "B line " + (b.empty() ? std::string("-") : b);
    return text.empty() ? text : " (" + text + ")";
  }

  // At a differing needle the run is extended while the next needle also differs with the
  // identical description. So needles 3 and 4 changing from one stitch to the same other stitch
  // give a single "needles 3-4" line. Line numbers shown are those of the run's first needle.
  template <typename Differs, typename Describe>
  void Cells(uint32_t ia, uint32_t ib, uint32_t needles, const char* what, Differs differs, Describe describe,
             const std::string& rows, std::vector<std::string>* out) const {
    uint32_t n = 0;
    while (n < needles) {
      if (!differs(n)) {
        ++n;
        continue;
      }
      const std::string change = describe(n);
      uint32_t last = n;
      while (last + 1 < needles && differs(last + 1) && describe(last + 1) == change) ++last;
      out->push_back(rows + Lines(a_.NeedleLine(ia, n), b_.NeedleLine(ib, n)) + ": " + Range(n + 1, last + 1) + " " +
                     what + " " + change);
      n = last + 1;
    }
  }

  // Any non-empty row marks the result unequal, even when it is not listed. The first
  // limits_.differences rows are listed with at most per_row lines each, plus a note counting the
  // rest; later rows only add to skipped_.
  void Add(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    result_->equal = false;
    if (listed_ >= limits_.differences) {
      ++skipped_;
      return;
    }
    ++listed_;
    for (size_t i = 0; i < lines.size() && i < limits_.per_row; ++i) result_->lines.push_back(lines[i]);
    if (lines.size() > limits_.per_row) {
      result_->lines.push_back("  ... and " + std::to_string(lines.size() - limits_.per_row) + " more in this row");
    }
  }

  const Side& a_;
  const Side& b_;
  const FabricDiffLimits& limits_;
  FabricDiffResult* result_;
  size_t listed_ = 0;
  size_t skipped_ = 0;
};

}  // namespace

// A needle-count difference is reported but the rows are still compared. Rows are hashed once per
// side and aligned following at most 2000 differences. Matched pairs are skipped as equal, and the
// rows before each match go to gap.
FabricDiffResult DiffFabrics(const FabricSide& fa, const FabricSide& fb, const FabricDiffLimits& limits) {
  FabricDiffResult result;
  const Side a(fa), b(fb);
  if (a.Needles() != b.Needles()) {
    result.equal = false;
    result.lines.push_back("needles in use: " + std::to_string(a.Needles()) + " -> " + std::to_string(b.Needles()) +
                           " (needles are counted from the leftmost in use)");
  }
  std::vector<uint64_t> ha(a.Rows()), hb(b.Rows());
  for (uint32_t i = 0; i < a.Rows(); ++i) ha[i] = a.Hash(i);
  for (uint32_t i = 0; i < b.Rows(); ++i) hb[i] = b.Hash(i);
  const Match match = AlignRows(ha, hb, 2000);
  Report report(a, b, limits, &result);
  // Between two equal rows, the rows of either side are paired in order; the rest only one side has.
  uint32_t ia = 0, ib = 0;
  // Pairs rows of both sides up to the next match as changed, then reports the remainder of the
  // longer side as present only there. E.g. ia = ib = 4 with the next match at (6, 7): indexes 4
  // and 5 form changed pairs and B index 6 is only in B.
  auto gap = [&](uint32_t to_a, uint32_t to_b) {
    while (ia < to_a && ib < to_b) report.Changed(ia++, ib++);
    while (ia < to_a) report.Only(true, ia++);
    while (ib < to_b) report.Only(false, ib++);
  };
  for (const auto& [x, y] : match.pairs) {
    gap(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    ia = static_cast<uint32_t>(x) + 1;
    ib = static_cast<uint32_t>(y) + 1;
  }
  // Handles rows after the last match, or all rows when nothing matched.
  gap(a.Rows(), b.Rows());
  report.Finish();
  return result;
}

}  // namespace host
