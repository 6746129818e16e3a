/*
 * Writes a self-contained HTML viewer page to a ByteSink as a sequence of script calls. Begin
 * writes the inline style, script and a CV.head call; StartView opens a view; AddRow gathers rows
 * into a band that is deflated, base64-encoded and emitted as CV.band when it reaches kBandRows or
 * when a later call flushes it. AddTable and AddSource emit packed tables and program text, and
 * Finish emits findings and carriers through CV.ready. Within a band, rows whose cells repeat are
 * written once and then referenced by band row index. A sticky ok_ flag makes every call fail
 * after the first write fails, and ViewerRows feeds simulator rows into the writer.
 */
#include "outputs/html_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "base/le_bytes.h"
#include "base/text_util.h"
#include "outputs/sim_picture.h"
#include "outputs/viewer/assets.h"

namespace host {

// Maps each 3 input bytes to 4 digits of 6 bits each; the reserve is ceil(n/3)*4, the exact output
// size including padding.
std::string Base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Covers whole triples only; i is left at the first byte of a 1- or 2-byte tail.
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // A tail of one byte ends in "==" and a tail of two in "="; for "fo", v = 0x666F00 gives "Zm8=".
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

// Quote and backslash get a backslash; bytes at or above 0x80 pass through unchanged, so UTF-8
// sequences stay intact.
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
// Tags are bit flags and combine; for example, a bar row with densities that repeats an earlier
// row has the tag 1|2|4 = 7.
constexpr uint8_t kRowBar = 2;        // a row of the carrier-bar zone
constexpr uint8_t kRowDensities = 4;  // the cells carry densities
constexpr uint8_t kRowLines = 8;      // the row carries the program line of each cell

// Little-endian base-128: the low 7 bits go first, and the high bit marks that more bytes follow;
// for example, 300 becomes 0xAC 0x02.
void AppendVarint(std::string* out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

// Maps 0, -1, 1, -2, 2 to 0, 1, 2, 3, 4, so small differences of either sign stay small; -(d + 1)
// avoids negating the most negative value.
uint64_t ZigZag(int64_t d) { return d >= 0 ? static_cast<uint64_t>(d) << 1 : (static_cast<uint64_t>(-(d + 1)) << 1) | 1; }

// The cells' lines: 0 for none, else 1 + the zigzag difference from the line before (the
// row's own line at first). Lines of a pass mostly step by one: they pack to almost nothing.
void AppendCellLines(std::string* out, int row_line, const std::vector<int>& lines, size_t n) {
  // Columns with no line do not move `previous`, so the next difference is taken from the last
  // real line.
  int64_t previous = row_line;
  for (size_t c = 0; c < n; ++c) {
    // Columns past the end of `lines` count as having no line, so exactly n entries are written
    // for any vector size.
    const int line = c < lines.size() ? lines[c] : 0;
    if (line <= 0) {
      out->push_back(0);
      continue;
    }
    AppendVarint(out, ZigZag(line - previous) + 1);
    previous = line;
  }
}

// A zlib stream of `bytes` in base64.
bool Packed(const std::string& bytes, std::string* out, uint64_t* packed_size = nullptr) {
  // On a deflate failure it returns false and leaves *out untouched; packed_size receives the
  // compressed size before base64.
  StringSink packed;
  Deflater deflater(&packed);
  if (!deflater.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) || !deflater.Finish()) return false;
  if (packed_size != nullptr) *packed_size = packed.bytes.size();
  *out = Base64(packed.bytes);
  return true;
}

// Whether a text is UTF-8, seen piece by piece: overlong forms, surrogates and code points past
// U+10FFFF are not.
class Utf8Check {
 public:
  // need_ counts the continuation bytes still owed and carries across calls, so a character split
  // between chunks is checked whole. low_ and high_ narrow only the first continuation byte; after
  // it, the range returns to 80..BF.
  void Add(const char* data, size_t size) {
    for (size_t i = 0; i < size && ok_; ++i) {
      const auto b = static_cast<uint8_t>(data[i]);
      if (need_ > 0) {
        if (b < low_ || b > high_) ok_ = false;
        low_ = 0x80, high_ = 0xBF;
        --need_;
      } else if (b >= 0x80) {
        // C0 and C1 are never accepted (always overlong). After E0 the next byte must be at least
        // A0 (no overlong form), after ED at most 9F (no surrogates), after F0 at least 90, and
        // after F4 at most 8F (nothing past U+10FFFF). F5 and above, and a stray continuation
        // byte, fail.
        if (b >= 0xC2 && b <= 0xDF) need_ = 1;
        else if (b >= 0xE0 && b <= 0xEF) need_ = 2, low_ = b == 0xE0 ? 0xA0 : 0x80, high_ = b == 0xED ? 0x9F : 0xBF;
        else if (b >= 0xF0 && b <= 0xF4) need_ = 3, low_ = b == 0xF0 ? 0x90 : 0x80, high_ = b == 0xF4 ? 0x8F : 0xBF;
        else ok_ = false;
      }
    }
  }
  // A text that ends in the middle of a character is not valid, yet it has not Failed; Failed
  // reports only a bad byte.
  bool Valid() const { return ok_ && need_ == 0; }
  bool Failed() const { return !ok_; }

 private:
  int need_ = 0;
  uint8_t low_ = 0x80, high_ = 0xBF;
  bool ok_ = true;
};

// Tables the page draws with, so that it shows each code as the PNG picture does.
std::string GlyphTables() {
  // The first list is the glyph of each code byte outside the bar zone and the second inside it,
  // 256 entries each; names are indexed by Glyph value up to kUnknown.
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
    // Each colour is packed as one integer, e.g. (255, 0, 16) becomes 16711696.
    palette += std::to_string(rgb.r << 16 | rgb.g << 8 | rgb.b);
  }
  palette += "]";
  return "{\"glyphs\":" + glyphs + ",\"glyphNames\":" + names + ",\"palette\":" + palette + "}";
}

}  // namespace

bool HtmlViewWriter::Write(const std::string& text) {
  // Once ok_ is false, no further Append is attempted and every call returns false.
  if (ok_) ok_ = out_->Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return ok_;
}

bool HtmlViewWriter::Begin(const ViewHead& head) {
  // AddRow uses needles_ as the width of every row, so Begin must come before any row.
  needles_ = head.needles;
  std::string title;
  // The title inside <title> escapes only < and &; the copy given to the script goes through
  // JsonString instead.
  for (const char c : head.title) title += c == '<' ? std::string("&lt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  std::string names = "[";
  for (size_t i = 0; i < head.carrier_names.size(); ++i) names += (i > 0 ? "," : "") + JsonString(head.carrier_names[i]);
  names += "]";
  // When fit_last < fit_first, the page is given the full range 0..needles-1.
  const bool fit = head.fit_last >= head.fit_first;
  return Write(std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>") + title +
               "</title>\n<style>\n" + kViewerCss + "</style>\n</head>\n<body>\n" + kViewerBody + "<script>\n" +
               kViewerJs + "</script>\n<script>CV.head({\"title\":" + JsonString(head.title) +
               ",\"needles\":" + std::to_string(head.needles) + ",\"leftMargin\":" + std::to_string(head.left_margin) +
               ",\"needleOffset\":" + std::to_string(head.needle_offset) +
               ",\"knitout\":" + (head.knitout ? "true" : "false") +
               ",\"fit\":[" + std::to_string(fit ? head.fit_first : 0) + "," +
               std::to_string(fit ? head.fit_last : head.needles - 1) + "],\"carrierNames\":" + names +
               ",\"tables\":" + GlyphTables() + "});</script>\n");
}

bool HtmlViewWriter::StartView(ViewKind kind, int rows, int bar_rows) {
  // The band of the previous view is flushed first so that it goes out under that view's number;
  // band numbering restarts at 0 for each view.
  if (!FlushBand()) return false;
  view_ = static_cast<int>(kind);
  band_index_ = 0;
  return Write("<script>CV.view(" + std::to_string(view_) + "," + std::to_string(rows) + "," +
               std::to_string(bar_rows) + ");</script>\n");
}

bool HtmlViewWriter::AddRow(const ViewRow& row) {
  // view_ is -1 until the first StartView, so rows added before it are refused.
  if (!ok_ || view_ < 0) return false;
  const size_t n = static_cast<size_t>(needles_);
  // The cells, short rows filled as the library's empty cells.
  std::string cells(2 * n, '\0');
  // The key starts with the symbols plane and then the colours plane, n bytes each; short rows are
  // padded with 0 and kColourNothing.
  for (size_t c = 0; c < n; ++c) {
    cells[c] = static_cast<char>(c < row.symbols.size() ? row.symbols[c] : 0);
    cells[n + c] = static_cast<char>(c < row.colours.size() ? row.colours[c] : kColourNothing);
  }
  uint8_t tag = row.bar_row ? kRowBar : 0;
  if (!row.cell_lines.empty()) tag |= kRowLines;
  if (!row.densities.empty()) {
    tag |= kRowDensities;
    // Densities add two more planes of n bytes, the low bytes and then the high bytes, making a
    // key of 4n + 1 bytes instead of 2n + 1.
    cells.resize(4 * n, '\0');
    // Low bytes, then high bytes: densities change little along a row, so each plane packs well.
    for (size_t c = 0; c < n && c < row.densities.size(); ++c) {
      const auto v = static_cast<uint16_t>(row.densities[c]);
      cells[2 * n + c] = static_cast<char>(v & 0xFF);
      cells[3 * n + c] = static_cast<char>(v >> 8);
    }
  }
  cells.push_back(static_cast<char>(tag & kRowDensities));  // a row without densities differs
  // The map records the band row index of the first row with these cells. The index fits in one
  // byte because a band holds at most kBandRows (256) rows and seen_ is cleared at each flush.
  const auto [it, fresh] = seen_.try_emplace(cells, band_rows_);
  if (!fresh) tag |= kRowCopy;
  // Record layout: tag, source index (copies only), line as LE32 (negative values become 0),
  // attribute, flag, both rackings, direction, label length capped at 255 and the label bytes. The
  // metadata and cell lines are written for copies too; only the cell planes are shared.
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
  // The trailing key byte is left out of the band data.
  if (fresh) band_.append(cells, 0, cells.size() - 1);
  if (!row.cell_lines.empty()) AppendCellLines(&band_, row.line, row.cell_lines, n);
  if (++band_rows_ == kBandRows) return FlushBand();
  return ok_;
}

bool HtmlViewWriter::FlushBand() {
  // An empty band writes nothing, so StartView, AddTable and Finish can always flush.
  if (band_rows_ == 0) return ok_;
  StringSink packed;
  Deflater deflater(&packed);
  const bool packed_ok = deflater.Add(reinterpret_cast<const uint8_t*>(band_.data()), band_.size()) && deflater.Finish();
  raw_bytes_ += band_.size();
  packed_bytes_ += packed.bytes.size();
  // Band state is reset before the write, so references in the next band count from its own first
  // row.
  band_.clear();
  seen_.clear();
  band_rows_ = 0;
  // After a deflate failure, ok_ becomes false and the Write below writes nothing and returns
  // false.
  if (!packed_ok) ok_ = false;
  return Write("<script>CV.band(" + std::to_string(view_) + "," + std::to_string(band_index_++) + ",\"" +
               Base64(packed.bytes) + "\");</script>\n");
}

bool HtmlViewWriter::AddTable(const std::string& name, const std::vector<int>& values) {
  // Differences from the previous value, starting at 0, are zigzagged and varint-encoded; {0, 5,
  // 5, 3} becomes the bytes 0, 10, 0, 3. An empty table gives an empty stream with count 0.
  if (!FlushBand()) return false;
  std::string bytes;
  int64_t previous = 0;
  for (const int v : values) {
    AppendVarint(&bytes, ZigZag(v - previous));
    previous = v;
  }
  std::string text;
  if (!Packed(bytes, &text)) return ok_ = false;
  return Write("<script>CV.table(" + JsonString(name) + "," + std::to_string(values.size()) + ",\"" + text +
               "\");</script>\n");
}

namespace {

// Reads a program's lines in order and hands the page the ones it holds, in runs.
class SourceRuns {
 public:
  SourceRuns(const SourceLimits& limits, std::vector<int> keep, bool utf8,
             const std::function<bool(const std::string&)>& write)
      : limits_(limits), keep_(std::move(keep)), utf8_(utf8), write_(write) {
    // Holds walks keep_ forward with next_, which needs the list sorted and lines fed in
    // increasing order. write_ is a reference, so the function it refers to must outlive this
    // object.
    std::sort(keep_.begin(), keep_.end());
  }

  // The bytes of one line, without its line end; false once the page cannot be written.
  bool Line(const std::string& bytes) {
    // Line numbers are 1-based and count the calls to Line.
    ++summary.lines;
    const int line = summary.lines;
    // A line that is not held ends the current run, so each run covers consecutive lines only.
    if (!Holds(line)) return Flush();
    if (run_count_ > 0 && run_first_ + run_count_ != line) {
      if (!Flush()) return false;
    }
    if (run_count_ == 0) run_first_ = line;
    if (run_count_ > 0) run_.push_back('\n');
    run_ += Shown(bytes);
    ++run_count_;
    ++summary.held;
    // held_to stops advancing once whole_ is off.
    if (whole_) summary.held_to = line;
    // A run is flushed once it reaches run_lines lines.
    return run_count_ < limits_.run_lines || Flush();
  }

  bool Flush() {
    if (run_count_ == 0) return true;
    std::string text;
    uint64_t packed = 0;
    // If packing fails, it returns false with the run still unflushed.
    if (!Packed(run_, &text, &packed)) return false;
    summary.text_bytes += run_.size();
    summary.packed_bytes += packed;
    const bool ok = write_("<script>CV.src(" + std::to_string(run_first_) + "," + std::to_string(run_count_) + ",\"" +
                           text + "\");</script>\n");
    run_.clear();
    run_count_ = 0;
    // The limits are checked only after a flush, so the run that crosses a limit is still sent
    // whole. With 8-byte lines in runs of 4 (35 bytes each) and max_text 40, the second run brings
    // the total to 70, and held_to stays at 8.
    if (summary.text_bytes > limits_.max_text || summary.packed_bytes > limits_.max_packed) whole_ = false;
    return ok;
  }

  SourceSummary summary;

 private:
  bool Holds(int line) {
    if (whole_) return true;
    while (next_ < keep_.size() && keep_[next_] + limits_.context < line) ++next_;
    return next_ < keep_.size() && keep_[next_] - limits_.context <= line;
  }

  // The line as UTF-8, cut at the limit (on a character's first byte) with an ellipsis.
  std::string Shown(const std::string& bytes) const {
    std::string text = bytes;
    bool cut = false;
    if (text.size() > limits_.max_line) {
      size_t end = limits_.max_line;
      while (utf8_ && end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
      text.resize(end);
      cut = true;
    }
    // A Windows-1252 line is converted after the cut, so the limit counts bytes of the file, not
    // of the output.
    if (!utf8_) text = Cp1252ToUtf8(text);
    return cut ? text + "\xE2\x80\xA6" : text;
  }

  SourceLimits limits_;
  std::vector<int> keep_;
  size_t next_ = 0;
  bool utf8_;
  const std::function<bool(const std::string&)>& write_;
  bool whole_ = true;
  std::string run_;
  int run_first_ = 0;
  int run_count_ = 0;
};

}  // namespace

bool HtmlViewWriter::AddSource(const std::string& path, const std::vector<int>& keep, const SourceLimits& limits,
                               SourceSummary* summary) {
  if (!FlushBand()) return false;
  // Two passes over the file in 64 KiB chunks: the first decides the encoding, and the second
  // splits lines and feeds SourceRuns.
  constexpr size_t kChunk = 1 << 16;
  std::vector<char> chunk(kChunk);
  // As the program's reader takes it: after a byte-order mark UTF-8, else UTF-8 where the whole
  // text is, else Windows-1252.
  bool bom = false, utf8 = true, read = false;
  {
    std::ifstream in(path, std::ios::binary);
    Utf8Check check;
    bool first = true;
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(kChunk));
      const size_t got = static_cast<size_t>(in.gcount());
      size_t skip = 0;
      // A byte-order mark is looked for only at the start of the first chunk and is kept out of
      // the check.
      if (first && got >= 3 && std::equal(chunk.begin(), chunk.begin() + 3, "\xEF\xBB\xBF")) bom = true, skip = 3;
      first = false;
      check.Add(chunk.data() + skip, got - skip);
      // Without a mark, the first invalid byte settles it as not UTF-8; with a mark, the result is
      // UTF-8 whatever the check finds.
      if (check.Failed() && !bom) break;  // one fault decides it
    }
    // first stays true only if the loop never ran because the file did not open; an empty file
    // still counts as read.
    read = !in.bad() && !first;
    utf8 = bom || check.Valid();
  }
  // `write` lives in this scope for as long as `runs`, which holds a reference to it.
  const std::function<bool(const std::string&)> write = [this](const std::string& text) { return Write(text); };
  SourceRuns runs(limits, keep, utf8, write);
  if (read) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool first = true, pending = false;
    while (in && ok_) {
      in.read(chunk.data(), static_cast<std::streamsize>(kChunk));
      const size_t got = static_cast<size_t>(in.gcount());
      size_t at = first && bom ? 3 : 0;
      first = false;
      while (at < got) {
        const char* start = chunk.data() + at;
        // A line may span chunks: its bytes build up in `line`, and `pending` records that some
        // are held.
        const void* nl = std::memchr(start, '\n', got - at);
        const size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - chunk.data()) : got;
        // Only what can be shown is kept of a very long line.
        const size_t room = limits.max_line + 4 > line.size() ? limits.max_line + 4 - line.size() : 0;
        line.append(start, std::min(end - at, room));
        pending = true;
        at = end;
        if (nl == nullptr) break;
        ++at;
        // Dropping a trailing CR makes CR LF line ends read like LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!runs.Line(line)) return ok_ = false;
        line.clear();
        pending = false;
      }
    }
    read = !in.bad();
    // A last line with no line end is still passed to runs.Line.
    if (read && pending && !runs.Line(line)) return ok_ = false;
    if (!runs.Flush()) return ok_ = false;
  }
  SourceSummary s = runs.summary;
  s.read = read;
  if (summary != nullptr) *summary = s;
  // CV.source is written even for a file that could not be read; the page is then given read false
  // and zero lines.
  return Write("<script>CV.source({\"read\":" + std::string(read ? "true" : "false") + ",\"lines\":" +
               std::to_string(s.lines) + ",\"held\":" + std::to_string(s.held) + ",\"heldTo\":" +
               std::to_string(s.held_to) + ",\"maxText\":" + std::to_string(limits.max_text) + ",\"maxPacked\":" +
               std::to_string(limits.max_packed) + "});</script>\n");
}

bool HtmlViewWriter::Finish(const std::vector<ViewFinding>& findings, const std::vector<ViewCarrier>& carriers) {
  // The last band is flushed before the page is closed.
  if (!FlushBand()) return false;
  std::string meta = "{\"findings\":[";
  for (size_t i = 0; i < findings.size(); ++i) {
    const ViewFinding& f = findings[i];
    if (i > 0) meta += ",\n";
    meta += "{\"kind\":" + JsonString(f.kind) + ",\"code\":" + JsonString(f.code) +
            ",\"severity\":" + JsonString(f.severity) + ",\"line\":" + std::to_string(f.line) +
            ",\"row\":" + std::to_string(f.row) + ",\"displayRow\":" + std::to_string(f.display_row) +
            ",\"column\":" + std::to_string(f.column) + ",\"needle\":" + JsonString(f.needle) +
            ",\"bed\":" + JsonString(f.bed) + ",\"carrier\":" + JsonString(f.carrier) +
            ",\"what\":" + JsonString(f.what) + "}";
  }
  meta += "],\"carriers\":{";
  for (size_t i = 0; i < carriers.size(); ++i) {
    if (i > 0) meta += ',';
    // Carriers become an object keyed by slot, each holding [rail, letter]; a letter outside
    // printable ASCII is shown as '?'.
    meta += "\"" + std::to_string(carriers[i].slot) + "\":[" + std::to_string(carriers[i].rail) + "," +
            JsonString(std::string(1, carriers[i].letter >= 32 && carriers[i].letter < 127 ? carriers[i].letter : '?')) +
            "]";
  }
  meta += "}}";
  return Write("<script>CV.ready(" + meta + ");</script>\n</body>\n</html>\n");
}

bool ViewerRows::Takes(SimView view) const {
  // The simulation view is taken only once; the other views are taken only after it started well
  // and has knitting rows.
  return view == SimView::kSimulation ? !begun_ : ok_ && knitting_rows_ > 0;
}

RowRange ViewerRows::BeginView(const ViewRows& view) {
  RowRange range;
  view_ = view.view;
  const bool simulation = view.view == SimView::kSimulation;
  if (simulation) {
    begun_ = true;
    // The knitting rows are the display rows below the bar zone.
    knitting_rows_ = view.rows - view.bar_rows;
    program_row_of_ = view.job != nullptr ? view.job->program_row_of : nullptr;
    // Per knitting row from 1, its program row: the page finds a line's rows by it.
    std::vector<int> knit;
    // Index 0 of program_row_of_ is skipped, so table entry k-1 belongs to knitting row k.
    if (program_row_of_ != nullptr && program_row_of_->size() > 1) knit.assign(program_row_of_->begin() + 1, program_row_of_->end());
    // RowRange{1, 0} has last < first, an empty range, which signals a failure.
    if (!writer_->AddTable("knit", knit)) return RowRange{1, 0};
  }
  ok_ = writer_->StartView(view.view, view.rows, simulation ? view.bar_rows : 0);
  if (!ok_) return RowRange{1, 0};
  range.last = view.rows;
  // Only the simulation asks for densities and carriers and passes its bar rows.
  range.densities = simulation;
  range.carriers = simulation;
  return range;
}

bool ViewerRows::AddRow(int r, const SimRow& row) {
  ViewRow v;
  v.symbols = row.symbols;
  v.colours = row.colours;
  // Views other than the simulation carry only symbols, colours and the label.
  if (view_ != SimView::kSimulation) {
    v.label = row.label;
    ok_ = writer_->AddRow(v);
    return ok_;
  }
  // Each pair of display rows shares one knitting row: rows 1 and 2 map to 1, and rows 3 and 4 map
  // to 2.
  const int knitting_row = (r + 1) / 2;
  if (!row.bar_row) {
    // The label is taken from the odd row and reused on the even row after it; a label equal to
    // the knitting row's number is dropped.
    if (r % 2 == 1) label_ = row.label == std::to_string(knitting_row) ? std::string() : row.label;
    v.label = label_;
    v.line = row.line;
    const int program_row = program_row_of_ != nullptr && static_cast<size_t>(knitting_row) < program_row_of_->size()
                                ? (*program_row_of_)[knitting_row] : 0;
    // The even row asks for the back bed. With program_row_of {0, 1, 0, 2}, rows 1 and 2 ask about
    // program row 1; rows 3 and 4 map to 0 and ask nothing; rows 5 and 6 ask about program row 2,
    // and their lines are cleared when the callback returns false.
    if (cell_lines_ && program_row > 0 && !cell_lines_(program_row, r % 2 == 0, &v.cell_lines)) v.cell_lines.clear();
  }
  v.densities = row.densities;
  v.attribute = row.attribute;
  v.flag = row.flag;
  v.bar_row = row.bar_row;
  v.front_racking = row.front_racking;
  v.back_racking = row.back_racking;
  // Only the first character of the direction is kept, or 0 when it is empty.
  v.direction = row.direction.empty() ? 0 : row.direction[0];
  ok_ = writer_->AddRow(v);
  return ok_;
}

}  // namespace host
