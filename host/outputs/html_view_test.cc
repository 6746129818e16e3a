// The viewer page's writer: its bands, tables and runs of program lines, read back with an
// independent inflater (stb_image) and a reader written from docs/viewer.md, must give every
// row, number and line as it went in, in order, with repeated rows packed as references and
// the program's text held within its limits; no text can end a script element early.
#include "outputs/html_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/text_util.h"
#include "testing/test_dir.h"

// A private copy of the decoder (static), for its zlib inflater alone.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace host {
namespace {

std::string FromBase64(const std::string& text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (const char ch : text) {
    if (ch == '=') break;
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, ch);
    EXPECT_NE(at, nullptr) << "not a base64 digit: " << ch;
    if (at == nullptr) return out;
    acc = acc << 6 | static_cast<uint32_t>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xFF);
    }
  }
  return out;
}

std::string Inflate(const std::string& zlib) {
  int size = 0;
  char* data = stbi_zlib_decode_malloc(zlib.data(), static_cast<int>(zlib.size()), &size);
  EXPECT_NE(data, nullptr) << "the band is no zlib stream";
  if (data == nullptr) return {};
  std::string out(data, static_cast<size_t>(size));
  std::free(data);
  return out;
}

struct ReadRow {
  ViewRow row;
  bool copy = false;
  int source = -1;
};

uint64_t Varint(const std::string& b, size_t* p) {
  uint64_t v = 0;
  for (int shift = 0; *p < b.size(); shift += 7) {
    const auto byte = static_cast<uint8_t>(b[(*p)++]);
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return v;
}

int64_t Unzigzag(uint64_t z) { return z & 1 ? -static_cast<int64_t>(z >> 1) - 1 : static_cast<int64_t>(z >> 1); }

// Every script call `call(ARGS,"PACKED")` in page order: its other arguments and the text
// unpacked.
std::vector<std::pair<std::string, std::string>> Calls(const std::string& page, const std::string& call) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string head = call + "(";
  for (size_t at = page.find(head); at != std::string::npos; at = page.find(head, at + 1)) {
    const size_t end = page.find("\");</script>", at);
    const size_t open = page.rfind(",\"", end);
    if (end == std::string::npos || open == std::string::npos || open < at) break;
    out.emplace_back(page.substr(at + head.size(), open - at - head.size()),
                     Inflate(FromBase64(page.substr(open + 2, end - open - 2))));
  }
  return out;
}

// The bands of view `view` in page order, each unpacked and read row by row.
std::vector<std::vector<ReadRow>> ReadBands(const std::string& page, int view, int needles) {
  std::vector<std::vector<ReadRow>> bands;
  const std::string head = "CV.band(" + std::to_string(view) + ",";
  for (size_t at = page.find(head); at != std::string::npos; at = page.find(head, at + 1)) {
    const size_t comma = page.find(',', at + head.size());
    EXPECT_EQ(std::stoi(page.substr(at + head.size(), comma - at - head.size())), static_cast<int>(bands.size()));
    const size_t open = page.find('"', comma), close = page.find('"', open + 1);
    const std::string b = Inflate(FromBase64(page.substr(open + 1, close - open - 1)));
    std::vector<ReadRow> rows;
    const size_t n = static_cast<size_t>(needles);
    size_t p = 0;
    auto byte = [&]() { return p < b.size() ? static_cast<uint8_t>(b[p++]) : uint8_t{0}; };
    while (p < b.size()) {
      ReadRow r;
      const uint8_t tag = byte();
      r.copy = (tag & 1) != 0;
      if (r.copy) r.source = byte();
      r.row.bar_row = (tag & 2) != 0;
      uint32_t line = 0;
      for (int k = 0; k < 4; ++k) line |= static_cast<uint32_t>(byte()) << (8 * k);
      r.row.line = static_cast<int>(line);
      r.row.attribute = byte();
      r.row.flag = byte();
      r.row.front_racking = static_cast<int8_t>(byte());
      r.row.back_racking = static_cast<int8_t>(byte());
      r.row.direction = static_cast<char>(byte());
      const size_t label = byte();
      r.row.label = b.substr(p, label);
      p += label;
      const bool lines = (tag & 8) != 0;
      if (r.copy) {
        EXPECT_LT(r.source, static_cast<int>(rows.size()));
        if (r.source >= static_cast<int>(rows.size())) return bands;
        const ViewRow& s = rows[r.source].row;
        r.row.symbols = s.symbols;
        r.row.colours = s.colours;
        r.row.densities = s.densities;
      } else {
        EXPECT_LE(p + 2 * n, b.size());
        r.row.symbols.assign(b.begin() + p, b.begin() + p + n);
        r.row.colours.assign(b.begin() + p + n, b.begin() + p + 2 * n);
        p += 2 * n;
        if (tag & 4) {
          for (size_t c = 0; c < n; ++c) {
            r.row.densities.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[p + c]) | static_cast<uint8_t>(b[p + n + c]) << 8));
          }
          p += 2 * n;
        }
      }
      if (lines) {
        int64_t previous = r.row.line;
        for (size_t c = 0; c < n; ++c) {
          const uint64_t z = Varint(b, &p);
          r.row.cell_lines.push_back(z == 0 ? 0 : static_cast<int>(previous += Unzigzag(z - 1)));
        }
      }
      rows.push_back(std::move(r));
    }
    bands.push_back(std::move(rows));
  }
  return bands;
}

ViewRow MakeRow(int needles, int seed, bool densities) {
  ViewRow r;
  for (int c = 0; c < needles; ++c) {
    // Asymmetric along the row, so that a swap or a shift shows.
    r.symbols.push_back(static_cast<uint8_t>((c * 7 + seed) % 120));
    r.colours.push_back(static_cast<uint8_t>(c % 5 == 0 ? 208 : 1 + (c + seed) % 8));
    if (densities) r.densities.push_back(static_cast<int16_t>(c < needles / 2 ? -1 - seed : 1100 + seed));
  }
  r.attribute = static_cast<uint8_t>(208 + seed % 6);
  r.flag = static_cast<uint8_t>(seed % 3);
  r.front_racking = static_cast<int8_t>(seed % 5 - 2);
  r.back_racking = static_cast<int8_t>(-(seed % 3));
  r.direction = seed % 2 ? '<' : '>';
  r.line = 10 + seed;
  return r;
}

void ExpectSameRow(const ViewRow& want, const ViewRow& got, int needles, int r) {
  SCOPED_TRACE("display row " + std::to_string(r));
  std::vector<uint8_t> symbols = want.symbols, colours = want.colours;
  symbols.resize(needles, 0);  // a short row is filled with empty cells
  colours.resize(needles, 208);
  EXPECT_EQ(got.symbols, symbols);
  EXPECT_EQ(got.colours, colours);
  std::vector<int16_t> densities = want.densities;
  if (!densities.empty()) densities.resize(needles, 0);
  EXPECT_EQ(got.densities, densities);
  EXPECT_EQ(got.bar_row, want.bar_row);
  EXPECT_EQ(got.line, want.line);
  EXPECT_EQ(got.attribute, want.attribute);
  EXPECT_EQ(got.flag, want.flag);
  EXPECT_EQ(got.front_racking, want.front_racking);
  EXPECT_EQ(got.back_racking, want.back_racking);
  EXPECT_EQ(got.direction, want.direction);
  EXPECT_EQ(got.label, want.label.substr(0, 255));
  std::vector<int> lines = want.cell_lines;
  if (!lines.empty()) lines.resize(needles, 0);
  EXPECT_EQ(got.cell_lines, lines);
}

TEST(HtmlViewTest, EveryRowReadsBackInOrderAcrossBands) {
  constexpr int kNeedles = 37;
  // More rows than two bands: periodic rows (packed as references), rows that differ in their
  // densities alone, short rows, bar rows, labels with Windows-1252 bytes and one too long.
  std::vector<ViewRow> rows;
  for (int r = 0; r < 2 * HtmlViewWriter::kBandRows + 45; ++r) {
    ViewRow row = MakeRow(kNeedles, r % 4, r % 3 != 0);
    if (r % 50 == 7) row.symbols.resize(kNeedles / 2);
    if (r % 41 == 5) row.label = " Kamm \xE4";
    if (r == 300) row.label = std::string(300, 'x');
    row.bar_row = r >= 2 * HtmlViewWriter::kBandRows + 40;
    if (r % 4 == 1) row.line = 1000 + r;  // meta of a copied row is its own
    // The lines of its cells: a pass going left, lines before the row's own, a far jump.
    if (r % 5 == 2) {
      for (int c = 0; c < kNeedles; ++c) row.cell_lines.push_back(c % 3 == 0 ? 0 : row.line + kNeedles - c);
      row.cell_lines[1] = 1;
      row.cell_lines[2] = 3 << 28;
    }
    if (r % 7 == 3) row.cell_lines = {0, row.line + 2};  // short: the rest have none
    rows.push_back(row);
  }
  StringSink sink;
  HtmlViewWriter writer(&sink);
  ViewHead head;
  head.title = "T";
  head.needles = kNeedles;
  ASSERT_TRUE(writer.Begin(head));
  ASSERT_TRUE(writer.StartView(ViewKind::kSimulation, static_cast<int>(rows.size()), 5));
  for (const ViewRow& row : rows) ASSERT_TRUE(writer.AddRow(row));
  ASSERT_TRUE(writer.StartView(ViewKind::kJacquardBack, 2, 0));
  ViewRow jacquard = MakeRow(kNeedles, 9, false);
  jacquard.label = "1-2";
  ASSERT_TRUE(writer.AddRow(jacquard));
  ASSERT_TRUE(writer.AddRow(jacquard));
  ASSERT_TRUE(writer.Finish({}, {}));

  const auto bands = ReadBands(sink.bytes, 0, kNeedles);
  ASSERT_EQ(bands.size(), 3u);
  int copies = 0;
  size_t r = 0;
  for (const auto& band : bands) {
    EXPECT_LE(band.size(), static_cast<size_t>(HtmlViewWriter::kBandRows));
    for (const ReadRow& got : band) {
      ASSERT_LT(r, rows.size());
      ExpectSameRow(rows[r], got.row, kNeedles, static_cast<int>(r + 1));
      copies += got.copy ? 1 : 0;
      ++r;
    }
  }
  EXPECT_EQ(r, rows.size());
  EXPECT_GT(copies, static_cast<int>(rows.size()) / 2);
  const auto back = ReadBands(sink.bytes, 2, kNeedles);
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].size(), 2u);
  EXPECT_TRUE(back[0][1].copy);
  ExpectSameRow(jacquard, back[0][1].row, kNeedles, 2);
  EXPECT_NE(sink.bytes.find("CV.view(0,557,5);"), std::string::npos);
  EXPECT_NE(sink.bytes.find("CV.view(2,2,0);"), std::string::npos);
  EXPECT_EQ(sink.bytes.find("CV.view(1,"), std::string::npos);
}

TEST(HtmlViewTest, RepeatedRowsOfALargeProgramPackSmall) {
  // 20,000 display rows of 1,000 needles in four kinds, as a generated program has them: 80 MB
  // of cells must not become a page a browser cannot hold.
  constexpr int kNeedles = 1000, kRows = 20000;
  StringSink sink;
  HtmlViewWriter writer(&sink);
  ViewHead head;
  head.needles = kNeedles;
  ASSERT_TRUE(writer.Begin(head));
  const size_t page_head = sink.bytes.size();
  ASSERT_TRUE(writer.StartView(ViewKind::kSimulation, kRows, 0));
  std::vector<ViewRow> kinds;
  for (int k = 0; k < 4; ++k) kinds.push_back(MakeRow(kNeedles, k, true));
  for (int r = 0; r < kRows; ++r) {
    kinds[r % 4].line = r / 2 + 3;
    ASSERT_TRUE(writer.AddRow(kinds[r % 4]));
  }
  ASSERT_TRUE(writer.Finish({}, {}));
  const size_t data = sink.bytes.size() - page_head;
  EXPECT_LT(data, 1000u * 1000u) << "row data of " << data << " bytes";
  EXPECT_LT(writer.packed_bytes(), writer.raw_bytes() / 4);
}

TEST(HtmlViewTest, NoTextEndsAScriptElement) {
  StringSink sink;
  HtmlViewWriter writer(&sink);
  ViewHead head;
  head.title = "</script><script>alert(1)</script>";
  head.needles = 4;
  ASSERT_TRUE(writer.Begin(head));
  ASSERT_TRUE(writer.StartView(ViewKind::kSimulation, 1, 0));
  ASSERT_TRUE(writer.AddRow(MakeRow(4, 1, false)));
  ViewFinding f;
  f.kind = "warning";
  f.what = "a \"quoted\" </SCRIPT> and <!-- text\\ with \x01";
  ViewCarrier c;
  c.slot = 1;
  c.rail = 1;
  c.letter = '"';
  ASSERT_TRUE(writer.Finish({f}, {c}));
  const std::string& page = sink.bytes;
  // Every script element opened is closed by its own end tag, and nothing else closes one.
  size_t opens = 0, closes = 0;
  for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++opens;
  std::string lower = page;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (size_t at = lower.find("</script"); at != std::string::npos; at = lower.find("</script", at + 1)) ++closes;
  EXPECT_EQ(opens, closes);
  EXPECT_EQ(page.find("<!--"), std::string::npos);
  EXPECT_NE(page.find("\\\"quoted\\\" \\u003c/SCRIPT\\u003e"), std::string::npos);
  // Nothing is fetched from elsewhere.
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);
  EXPECT_EQ(page.find(" src="), std::string::npos);
}

TEST(HtmlViewTest, AFailedSinkFailsEveryLaterCall) {
  class FailingSink : public ByteSink {
   public:
    bool Append(const uint8_t*, size_t) override { return ++calls <= 2; }
    int calls = 0;
  } sink;
  HtmlViewWriter writer(&sink);
  ViewHead head;
  head.needles = 8;
  ASSERT_TRUE(writer.Begin(head));
  ASSERT_TRUE(writer.StartView(ViewKind::kSimulation, 600, 0));
  bool ok = true;
  for (int r = 0; r < 600; ++r) ok = writer.AddRow(MakeRow(8, r, true)) && ok;
  EXPECT_FALSE(ok);
  EXPECT_FALSE(writer.Finish({}, {}));
}

TEST(HtmlViewTest, TablesReadBackAsWritten) {
  StringSink sink;
  HtmlViewWriter writer(&sink);
  ViewHead head;
  head.needles = 2;
  ASSERT_TRUE(writer.Begin(head));
  const std::vector<int> values = {0, 5, 5, 3, 70000, -2, 1 << 30, 1};
  ASSERT_TRUE(writer.AddTable("rowFirst", values));
  ASSERT_TRUE(writer.AddTable("knit", {}));
  const auto calls = Calls(sink.bytes, "CV.table");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "\"rowFirst\",8");
  EXPECT_EQ(calls[1].first, "\"knit\",0");
  std::vector<int> got;
  int64_t v = 0;
  for (size_t p = 0; p < calls[0].second.size();) got.push_back(static_cast<int>(v += Unzigzag(Varint(calls[0].second, &p))));
  EXPECT_EQ(got, values);
  EXPECT_EQ(calls[1].second, "");
}

// The runs of program lines in a page: line number -> text.
std::map<int, std::string> SourceLines(const std::string& page) {
  std::map<int, std::string> lines;
  for (const auto& [args, text] : Calls(page, "CV.src")) {
    const int first = std::stoi(args), count = std::stoi(args.substr(args.find(',') + 1));
    int line = first;
    size_t at = 0;
    for (int k = 0; k < count; ++k, ++line) {
      const size_t nl = text.find('\n', at);
      lines[line] = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? text.size() : nl + 1;
    }
    EXPECT_EQ(at, text.size()) << "run at " << first << " holds " << count << " lines";
  }
  return lines;
}

TEST(HtmlViewTest, TheProgramsTextAsItsReaderReadsItWithinItsLimits) {
  const std::filesystem::path dir = ScratchDir();
  std::filesystem::create_directories(dir);
  auto page_of = [&](const std::string& text, const std::vector<int>& keep, const SourceLimits& limits,
                     SourceSummary* summary) {
    const std::string path = (dir / "p.txt").string();
    EXPECT_TRUE(WriteFileReplacing(path, text));
    StringSink sink;
    HtmlViewWriter writer(&sink);
    ViewHead head;
    head.needles = 1;
    EXPECT_TRUE(writer.Begin(head));
    EXPECT_TRUE(writer.AddSource(path, keep, limits, summary));
    return sink.bytes;
  };
  SourceSummary s;
  // UTF-8 with CR LF line ends and no line end after the last line.
  std::map<int, std::string> lines = SourceLines(page_of("a\r\nb \xC3\xA4\r\n\r\nlast", {}, SourceLimits{}, &s));
  EXPECT_EQ(lines, (std::map<int, std::string>{{1, "a"}, {2, "b \xC3\xA4"}, {3, ""}, {4, "last"}}));
  EXPECT_TRUE(s.read);
  EXPECT_EQ(s.lines, 4);
  EXPECT_EQ(s.held, 4);
  EXPECT_EQ(s.held_to, 4);
  // Windows-1252 (not UTF-8 as a whole) comes as UTF-8; a byte-order mark is no text.
  lines = SourceLines(page_of("x\n\xE4\xDF\n", {}, SourceLimits{}, &s));
  EXPECT_EQ(lines, (std::map<int, std::string>{{1, "x"}, {2, "\xC3\xA4\xC3\x9F"}}));
  EXPECT_EQ(s.lines, 2);
  lines = SourceLines(page_of("\xEF\xBB\xBFjob\n", {}, SourceLimits{}, &s));
  EXPECT_EQ(lines, (std::map<int, std::string>{{1, "job"}}));
  // A long line is cut on a character's first byte and says so.
  SourceLimits cut;
  cut.max_line = 5;
  lines = SourceLines(page_of("abcd\xC3\xA4xyz\nok\n", {}, cut, &s));
  EXPECT_EQ(lines[1], "abcd\xE2\x80\xA6");
  EXPECT_EQ(lines[2], "ok");
  // Past the limits only the lines around those kept: 100 lines of 9 bytes, runs of 4 lines,
  // whole while the text stays within 40 bytes.
  std::string text;
  for (int l = 1; l <= 100; ++l) text += "line " + std::string(l < 10 ? "00" : l < 100 ? "0" : "") + std::to_string(l) + "\n";
  SourceLimits small;
  small.max_text = 40;
  small.run_lines = 4;
  small.context = 1;
  const std::string page = page_of(text, {60, 2, 100}, small, &s);
  lines = SourceLines(page);
  std::vector<int> held;
  for (const auto& [l, t] : lines) {
    held.push_back(l);
    EXPECT_EQ(t, text.substr((l - 1) * 9, 8));
  }
  EXPECT_EQ(held, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 59, 60, 61, 99, 100}));
  EXPECT_EQ(s.lines, 100);
  EXPECT_EQ(s.held, 13);
  EXPECT_EQ(s.held_to, 8);
  EXPECT_NE(page.find("CV.source({\"read\":true,\"lines\":100,\"held\":13,\"heldTo\":8,"), std::string::npos);
  // A file that cannot be read: a page without text.
  StringSink sink;
  HtmlViewWriter writer(&sink);
  ViewHead head;
  head.needles = 1;
  ASSERT_TRUE(writer.Begin(head));
  ASSERT_TRUE(writer.AddSource((dir / "missing.k").string(), {}, SourceLimits{}, &s));
  EXPECT_FALSE(s.read);
  EXPECT_EQ(sink.bytes.find("CV.src("), std::string::npos);
  EXPECT_NE(sink.bytes.find("CV.source({\"read\":false,"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The page's rows as a sink: the knitting rows' program rows as a table, and the lines of the
// cells of each row of a program row that names them (both beds), none for a special row.
TEST(HtmlViewTest, ViewerRowsCarryTheLinesOfTheirProgramRowsCells) {
  constexpr int kNeedles = 6;
  StringSink sink;
  HtmlViewWriter writer(&sink);
  ViewHead head;
  head.needles = kNeedles;
  ASSERT_TRUE(writer.Begin(head));
  // Program row 1 knits columns 1 to 4 on the front at lines 11 to 14; program row 2 has none.
  ViewerRows rows(&writer, [](int program_row, bool back, std::vector<int>* lines) {
    if (program_row != 1) return false;
    lines->assign(kNeedles, 0);
    if (!back) {
      for (int c = 1; c <= 4; ++c) (*lines)[c] = 10 + c;
    }
    return true;
  });
  SimJob job;
  job.needles = kNeedles;
  const std::vector<uint16_t> program_row_of = {0, 1, 0, 2};  // knitting row 2 is a special row
  job.program_row_of = &program_row_of;
  ViewRows view;
  view.job = &job;
  view.rows = 6;
  ASSERT_TRUE(rows.Takes(SimView::kSimulation));
  ASSERT_EQ(rows.BeginView(view).last, 6);
  SimRow row;
  row.symbols.assign(kNeedles, 45);
  row.colours.assign(kNeedles, 208);
  row.line = 11;
  for (int r = 1; r <= 6; ++r) ASSERT_TRUE(rows.AddRow(r, row));
  rows.EndView();
  ASSERT_TRUE(writer.Finish({}, {}));
  ASSERT_TRUE(rows.written());
  const auto tables = Calls(sink.bytes, "CV.table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].first, "\"knit\",3");
  const auto bands = ReadBands(sink.bytes, 0, kNeedles);
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].size(), 6u);
  EXPECT_EQ(bands[0][0].row.cell_lines, (std::vector<int>{0, 11, 12, 13, 14, 0}));
  EXPECT_EQ(bands[0][1].row.cell_lines, (std::vector<int>(kNeedles, 0))) << "the back bed of the row";
  for (int r = 2; r < 6; ++r) EXPECT_TRUE(bands[0][r].row.cell_lines.empty()) << "display row " << r + 1;
}

TEST(HtmlViewTest, Base64OfTheStandardsVectors) {
  const char* const cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                  {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) EXPECT_EQ(Base64(c[0]), c[1]) << c[0];
  EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

}  // namespace
}  // namespace host
