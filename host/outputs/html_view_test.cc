// The viewer page's writer: its bands, read back with an independent inflater (stb_image) and
// a reader written from docs/viewer.md, must give every row as it went in, in order, with
// repeated rows packed as references; no text can end a script element early.
#include "outputs/html_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

TEST(HtmlViewTest, Base64OfTheStandardsVectors) {
  const char* const cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                  {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) EXPECT_EQ(Base64(c[0]), c[1]) << c[0];
  EXPECT_EQ(Base64(std::string("\xFF\xFE\x00", 3)), "//4A");
}

}  // namespace
}  // namespace host
