// The stand-in host's picture: display rows drawn band by band and compressed by its own PNG
// writer into a sink that only counts bytes, as the host does after a job. Two sizes: the
// largest picture with glyphs (cells of 10 pixels, about 4 megapixels: 300 needles, 136
// display rows) and a long program at 1 pixel per cell (900 needles, 30,000 display rows).
// The rows are synthetic: knitting in four yarns with floats, transfers, a parked carrier and
// a held loop, so that every kind of cell is drawn. Reported in pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "outputs/png_writer.h"
#include "outputs/sim_picture.h"

namespace host {
namespace {

class CountingSink : public ByteSink {
 public:
  bool Append(const uint8_t*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

SimRow MakeRow(int needles, int r) {
  SimRow row;
  row.symbols.assign(needles, r % 2 == 1 ? 45 : 46);
  row.colours.assign(needles, 208);
  row.loops.assign(needles, 255);
  for (int c = 4; c < needles - 4; ++c) {
    const int k = (c / 7 + r / 2) % 4;
    const bool front = r % 2 == 1;
    row.colours[c] = static_cast<uint8_t>(1 + k);
    row.symbols[c] = front ? (c % 11 == 0 ? 9 : 1) : (c % 2 == 0 ? 87 : 3);
    if (r % 10 == 5) row.symbols[c] = front ? 32 : 31, row.colours[c] = 207;
    if (r % 10 == 7 && c % 5 == 0) row.symbols[c] = front ? 45 : 46, row.loops[c] = 2;
  }
  row.symbols[2] = 58;
  row.colours[2] = 1;
  row.letters.assign(needles, 0);
  row.letters[2] = 'A';
  row.connectors.assign(needles, 0);
  row.direction = r % 4 < 2 ? ">>" : "<<";
  row.attribute = r % 20 < 4 ? 210 : 208;
  if (r % 2 == 1) row.label = std::to_string((r + 1) / 2);
  return row;
}

void BM_Picture(benchmark::State& state) {
  const int needles = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const int cell = static_cast<int>(state.range(2));
  PictureFrame frame;
  if (!FrameAt(needles, 1, rows, cell, PictureLimits{}, &frame)) {
    state.SkipWithError("no frame");
    return;
  }
  // Rows repeat with a period of 20: made once, fetched by copy as the host copies planes.
  std::vector<SimRow> made;
  for (int r = 1; r <= 20; ++r) made.push_back(MakeRow(needles, r));
  uint64_t bytes = 0;
  for (auto _ : state) {
    CountingSink sink;
    PngWriter png(&sink);
    png.Begin(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height));
    DrawPicture(frame, false, [&](int r, SimRow* row) { *row = made[(r - 1) % 20]; }, &png);
    png.Finish();
    bytes = sink.bytes;
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.width) * frame.height);
}
BENCHMARK(BM_Picture)->Args({300, 136, 10})->Args({900, 30000, 1})->Unit(benchmark::kMillisecond);

// The drawing alone, without the PNG writer: pixel rows handed to a sink that drops them.
void BM_Draw(benchmark::State& state) {
  const int needles = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  PictureFrame frame;
  if (!FrameAt(needles, 1, rows, static_cast<int>(state.range(2)), PictureLimits{}, &frame)) {
    state.SkipWithError("no frame");
    return;
  }
  std::vector<SimRow> made;
  for (int r = 1; r <= 20; ++r) made.push_back(MakeRow(needles, r));
  class Drop : public PixelRows {
   public:
    bool AddRow(const uint8_t* rgb) override { return rgb != nullptr; }
  } drop;
  for (auto _ : state) {
    DrawPicture(frame, false, [&](int r, SimRow* row) { *row = made[(r - 1) % 20]; }, &drop);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.width) * frame.height);
}
BENCHMARK(BM_Draw)->Args({300, 136, 10})->Args({900, 30000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace host

BENCHMARK_MAIN();
