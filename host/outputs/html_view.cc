#include "outputs/html_view.h"

#include <algorithm>
#include <cstdio>

#include "base/le_bytes.h"
#include "outputs/sim_picture.h"
#include "outputs/viewer/assets.h"

namespace host {

std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | (two ? static_cast<uint8_t>(bytes[i + 1]) << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      // Escaped so that no text can close the script element it stands in.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

namespace {

// Tag byte of a row in a band.
constexpr uint8_t kRowCopy = 1;       // the cells are those of an earlier row of the band
constexpr uint8_t kRowBar = 2;        // a row of the carrier-bar zone
constexpr uint8_t kRowDensities = 4;  // the cells carry densities

// Tables the page draws with, so that it shows each code as the PNG picture does.
std::string GlyphTables() {
  std::string glyphs = "[";
  for (int bar = 0; bar < 2; ++bar) {
    glyphs += bar == 0 ? "[" : ",[";
    for (int s = 0; s < 256; ++s) {
      if (s > 0) glyphs += ',';
      glyphs += std::to_string(static_cast<int>(GlyphOf(static_cast<uint8_t>(s), bar == 1)));
    }
    glyphs += ']';
  }
  glyphs += "]";
  std::string names = "[";
  for (int g = 0; g <= static_cast<int>(Glyph::kUnknown); ++g) {
    if (g > 0) names += ',';
    names += JsonString(GlyphName(static_cast<Glyph>(g)));
  }
  names += "]";
  std::string palette = "[";
  for (int c = 0; c < 256; ++c) {
    const Rgb rgb = PaletteColour(static_cast<uint8_t>(c));
    if (c > 0) palette += ',';
    palette += std::to_string(rgb.r << 16 | rgb.g << 8 | rgb.b);
  }
  palette += "]";
  return "{\"glyphs\":" + glyphs + ",\"glyphNames\":" + names + ",\"palette\":" + palette + "}";
}

}  // namespace

bool HtmlViewWriter::Write(const std::string& text) {
  if (ok_) ok_ = out_->Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return ok_;
}

bool HtmlViewWriter::Begin(const ViewHead& head) {
  needles_ = head.needles;
  std::string title;
  for (const char c : head.title) title += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  return Write(std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>") + title +
               "</title>\n<style>\n" + kViewerCss + "</style>\n</head>\n<body>\n" + kViewerBody + "<script>\n" +
               kViewerJs + "</script>\n<script>CV.head({\"title\":" + JsonString(head.title) +
               ",\"needles\":" + std::to_string(head.needles) + ",\"leftMargin\":" + std::to_string(head.left_margin) +
               ",\"tables\":" + GlyphTables() + "});</script>\n");
}

bool HtmlViewWriter::StartView(ViewKind kind, int rows, int bar_rows) {
  if (!FlushBand()) return false;
  view_ = static_cast<int>(kind);
  band_index_ = 0;
  return Write("<script>CV.view(" + std::to_string(view_) + "," + std::to_string(rows) + "," +
               std::to_string(bar_rows) + ");</script>\n");
}

bool HtmlViewWriter::AddRow(const ViewRow& row) {
  if (!ok_ || view_ < 0) return false;
  const size_t n = static_cast<size_t>(needles_);
  // The cells, short rows filled as the library's empty cells.
  std::string cells(2 * n, '\0');
  for (size_t c = 0; c < n; ++c) {
    cells[c] = static_cast<char>(c < row.symbols.size() ? row.symbols[c] : 0);
    cells[n + c] = static_cast<char>(c < row.colours.size() ? row.colours[c] : kColourNothing);
  }
  uint8_t tag = row.bar_row ? kRowBar : 0;
  if (!row.densities.empty()) {
    tag |= kRowDensities;
    cells.resize(4 * n, '\0');
    // Low bytes, then high bytes: densities change little along a row, so each plane packs well.
    for (size_t c = 0; c < n && c < row.densities.size(); ++c) {
      const auto v = static_cast<uint16_t>(row.densities[c]);
      cells[2 * n + c] = static_cast<char>(v & 0xFF);
      cells[3 * n + c] = static_cast<char>(v >> 8);
    }
  }
  cells.push_back(static_cast<char>(tag & kRowDensities));  // a row without densities differs
  const auto [it, fresh] = seen_.try_emplace(cells, band_rows_);
  if (!fresh) tag |= kRowCopy;
  AppendLe8(&band_, tag);
  if (!fresh) AppendLe8(&band_, static_cast<uint8_t>(it->second));
  AppendLe32(&band_, static_cast<uint32_t>(std::max(row.line, 0)));
  AppendLe8(&band_, row.attribute);
  AppendLe8(&band_, row.flag);
  AppendLe8(&band_, static_cast<uint8_t>(row.front_racking));
  AppendLe8(&band_, static_cast<uint8_t>(row.back_racking));
  AppendLe8(&band_, static_cast<uint8_t>(row.direction));
  const size_t label = std::min<size_t>(row.label.size(), 255);
  AppendLe8(&band_, static_cast<uint8_t>(label));
  band_.append(row.label, 0, label);
  if (fresh) band_.append(cells, 0, cells.size() - 1);
  if (++band_rows_ == kBandRows) return FlushBand();
  return ok_;
}

bool HtmlViewWriter::FlushBand() {
  if (band_rows_ == 0) return ok_;
  StringSink packed;
  Deflater deflater(&packed);
  const bool packed_ok = deflater.Add(reinterpret_cast<const uint8_t*>(band_.data()), band_.size()) && deflater.Finish();
  raw_bytes_ += band_.size();
  packed_bytes_ += packed.bytes.size();
  band_.clear();
  seen_.clear();
  band_rows_ = 0;
  if (!packed_ok) ok_ = false;
  return Write("<script>CV.band(" + std::to_string(view_) + "," + std::to_string(band_index_++) + ",\"" +
               Base64(packed.bytes) + "\");</script>\n");
}

bool HtmlViewWriter::Finish(const std::vector<ViewFinding>& findings, const std::vector<ViewCarrier>& carriers) {
  if (!FlushBand()) return false;
  std::string meta = "{\"findings\":[";
  for (size_t i = 0; i < findings.size(); ++i) {
    const ViewFinding& f = findings[i];
    if (i > 0) meta += ",\n";
    meta += "{\"kind\":" + JsonString(f.kind) + ",\"line\":" + std::to_string(f.line) +
            ",\"row\":" + std::to_string(f.row) + ",\"displayRow\":" + std::to_string(f.display_row) +
            ",\"column\":" + std::to_string(f.column) + ",\"needle\":" + JsonString(f.needle) +
            ",\"bed\":" + JsonString(f.bed) + ",\"carrier\":" + JsonString(f.carrier) +
            ",\"what\":" + JsonString(f.what) + "}";
  }
  meta += "],\"carriers\":{";
  for (size_t i = 0; i < carriers.size(); ++i) {
    if (i > 0) meta += ',';
    meta += "\"" + std::to_string(carriers[i].slot) + "\":[" + std::to_string(carriers[i].rail) + "," +
            JsonString(std::string(1, carriers[i].letter >= 32 && carriers[i].letter < 127 ? carriers[i].letter : '?')) +
            "]";
  }
  meta += "}}";
  return Write("<script>CV.ready(" + meta + ");</script>\n</body>\n</html>\n");
}

bool ViewerRows::Takes(SimView view) const {
  return view == SimView::kSimulation ? !begun_ : ok_ && knitting_rows_ > 0;
}

RowRange ViewerRows::BeginView(const ViewRows& view) {
  RowRange range;
  view_ = view.view;
  const bool simulation = view.view == SimView::kSimulation;
  if (simulation) {
    begun_ = true;
    knitting_rows_ = view.rows - view.bar_rows;
  }
  ok_ = writer_->StartView(view.view, view.rows, simulation ? view.bar_rows : 0);
  if (!ok_) return RowRange{1, 0};
  range.last = view.rows;
  range.densities = simulation;
  range.carriers = simulation;
  return range;
}

bool ViewerRows::AddRow(int r, const SimRow& row) {
  ViewRow v;
  v.symbols = row.symbols;
  v.colours = row.colours;
  if (view_ != SimView::kSimulation) {
    v.label = row.label;
    ok_ = writer_->AddRow(v);
    return ok_;
  }
  const int knitting_row = (r + 1) / 2;
  if (!row.bar_row) {
    if (r % 2 == 1) label_ = row.label == std::to_string(knitting_row) ? std::string() : row.label;
    v.label = label_;
    v.line = row.line;
  }
  v.densities = row.densities;
  v.attribute = row.attribute;
  v.flag = row.flag;
  v.bar_row = row.bar_row;
  v.front_racking = row.front_racking;
  v.back_racking = row.back_racking;
  v.direction = row.direction.empty() ? 0 : row.direction[0];
  ok_ = writer_->AddRow(v);
  return ok_;
}

}  // namespace host
