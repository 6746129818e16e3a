// The procedures driven directly and through their blocks over a made-up address space: the
// block path must give the host what the decoded path gives, byte for byte, on a 64-bit build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "corvalin.h"
#include "job/library.h"
#include "shell/block_shell.h"
#include "shell/procedures.h"
#include "support/fake_memory.h"

namespace corvalin {
namespace {

// Needle count for both jobs. The block path reads this many bytes from each returned row address,
// so it must match Settings().
constexpr uint16_t kNeedles = 12;

// Copies a block's object bytes as they lie in memory, padding included, so the shell reads
// exactly this build's layout.
template <typename Block>
std::vector<uint8_t> Raw(const Block& b) {
  std::vector<uint8_t> bytes(sizeof b);
  std::memcpy(bytes.data(), &b, sizeof b);
  return bytes;
}

// Reads a block back from the fake memory after the shell has written its outputs there; the
// address must hold at least sizeof(Block) bytes.
template <typename Block>
Block Read(const FakeMemory& memory, uint32_t address) {
  Block b;
  std::memcpy(&b, memory.At(address).data(), sizeof b);
  return b;
}

// The decoded counterpart of the T_InitBlock that BlockJob builds field by field. The two must
// stay in step, or the comparison tests two different jobs.
InitSettings Settings() {
  InitSettings s;
  s.NeedleCount = kNeedles;
  s.SimulationOn = 1;
  s.LeftMargin = 2;
  s.CombPattern = "01";
  s.RailCount = 2;
  return s;
}

// Sets only direction, comb request 255, the first front density 9 and the comment, matching the
// T_NeueZeileBlock fields that BlockJob fills.
RowHeader Header(char direction, const std::string& comment) {
  RowHeader r;
  r.Direction = direction;
  r.CombRequest = 255;
  r.Densities[0].Value = 9;
  r.Comment = comment;
  return r;
}

// Turns text into a row of kNeedles codes: '.' gives 0, any other character gives its own byte,
// and needles past the text stay 0. For example, "..M" gives 0, 0, 'M', 0, ...
std::vector<uint8_t> Codes(const std::string& text) {
  std::vector<uint8_t> codes(kNeedles, 0);
  for (size_t i = 0; i < text.size() && i < codes.size(); ++i) {
    codes[i] = text[i] == '.' ? 0 : static_cast<uint8_t>(text[i]);
  }
  return codes;
}

// What a host sees of a job: every output of every query.
struct Seen {
  std::vector<uint16_t> entries;
  std::vector<std::string> reports, comments;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint16_t> heights;
  std::vector<std::string> messages;
  uint16_t direction_changes = 0;
  // The defaulted comparison lets a single == check every output at once.
  bool operator==(const Seen&) const = default;
};

struct Row {
  char direction;
  const char* comment;
  const char* front;
  const char* back;
  int16_t stroke_from, stroke_to;
};
// Three rows with alternating direction; the second has codes on both beds and is the row the test
// expects to collide.
const Row kRows[] = {
    {'>', "first", "..MMMMMM", "", 0, 9},
    {'<', "second", "..M.M.M.", "..M.M.M.", 9, 1},
    {'>', "third", "..XX", "", 1, 6},
};

class ShellTest : public ::testing::Test {
 protected:
  // SwallowedFailures is a running count shared across tests, so each test compares against the
  // value at its own start.
  void SetUp() override { swallowed_ = SwallowedFailures(); }
  void TearDown() override { EXPECT_EQ(SwallowedFailures(), swallowed_); }
  uint32_t swallowed_ = 0;
};

// Runs the job through Procedures on decoded values; BlockJob must make the same calls in the same
// order.
Seen DecodedJob() {
  Library lib;
  Procedures p(lib);
  Seen seen;
  HostCallbacks callbacks;
  callbacks.Message = [&](uint32_t, const char* text) { seen.messages.push_back(text ? text : ""); };
  p.Init(Settings(), callbacks);
  p.FfEinAus(1);
  for (const Row& row : kRows) {
    p.AddNeueZeile(Header(row.direction, row.comment));
    p.AddSelektion(Selection{Codes(row.front), Codes(row.back), 65535});
    CarrierStroke stroke;
    stroke.Rail = 1;
    stroke.Slot = 255;
    stroke.FirstEnd = row.stroke_from;
    stroke.SecondEnd = row.stroke_to;
    stroke.EntryIndex = 65535;
    // Slot 255 and entry index 65535 go in; the entry index that comes back is what gets recorded.
    seen.entries.push_back(p.AddFf(stroke).EntryIndex);
    p.AddFsDynamisch(DynamicDensityRow{1, std::vector<int16_t>(kNeedles, 33)});
    seen.reports.push_back(p.CrashTesten(CollisionRequest{1, 0, 0}));
    p.ZeileFertig();
    seen.heights.push_back(p.GetSimHoehe().Height);
  }
  for (uint16_t d = 1; d <= 6; ++d) {
    SimInfoRequest request;
    request.DisplayRow = d;
    const SimInfoResult r = p.GetSimInfo(request);
    // SymbolRow and ColourRow point into the library and are read here for kNeedles bytes each.
    seen.rows.emplace_back(r.SymbolRow, r.SymbolRow + kNeedles);
    seen.rows.emplace_back(r.ColourRow, r.ColourRow + kNeedles);
  }
  for (uint16_t line = 1; line <= 4; ++line) seen.comments.push_back(p.GetKommentar(line));
  // InfoEnde comes after every query, since it ends the job.
  seen.direction_changes = p.InfoEnde(0).DirectionChangeCount;
  return seen;
}

// The same job as DecodedJob, except that each call gets the address of a block laid out in
// FakeMemory and every output is read back from that memory.
Seen BlockJob(FakeMemory& memory) {
  Library lib;
  Procedures p(lib);
  Seen seen;
  // The factory turns the block's MessageCallback address into host callbacks, checking first that
  // the address arrives as sent.
  BlockShell shell(p, memory, [&](const InitSettings& s) {
    HostCallbacks callbacks;
    EXPECT_EQ(s.MessageCallback, 0x4000u);
    callbacks.Message = [&](uint32_t, const char* text) {
      seen.messages.push_back(text ? text : "");
    };
    return callbacks;
  });

  T_InitBlock init{};
  init.size = sizeof init;
  init.NeedleCount = kNeedles;
  init.SimulationOn = 1;
  init.LeftMargin = 2;
  init.combPattern = memory.AddText("01");
  init.railCount = 2;
  init.MessageCallback = 0x4000;
  shell.Init(memory.AddBytes(Raw(init)));
  T_FfEinAusBlock show{sizeof show, 1};
  shell.FfEinAus(memory.AddBytes(Raw(show)));

  const std::vector<int16_t> densities(kNeedles, 33);
  std::vector<uint8_t> density_bytes(2 * kNeedles);
  std::memcpy(density_bytes.data(), densities.data(), density_bytes.size());
  const uint32_t density_array = memory.AddBytes(density_bytes);
  // The dynamic block gets the address of a 4-byte variable that holds the density array's
  // address, so the array is reached through two reads.
  std::vector<uint8_t> variable(4);
  EncodeFixed32(variable.data(), density_array);
  const uint32_t density_variable = memory.AddBytes(variable);

  for (const Row& row : kRows) {
    T_NeueZeileBlock header{};
    header.size = sizeof header;
    header.direction = row.direction;
    header.combRequest = 255;
    header.frontDensity1 = 9;
    header.comment = memory.AddText(row.comment);
    shell.AddNeueZeile(memory.AddBytes(Raw(header)));

    T_SelektionBlock selection{};
    selection.size = sizeof selection;
    selection.frontCodes = memory.AddBytes(Codes(row.front));
    selection.backCodes = memory.AddBytes(Codes(row.back));
    selection.rackingChangeNeedle = 65535;
    shell.AddSelektion(memory.AddBytes(Raw(selection)));

    T_FfBlock stroke{};
    stroke.size = sizeof stroke;
    stroke.rail = 1;
    stroke.slot = 255;
    stroke.firstEnd = row.stroke_from;
    stroke.secondEnd = row.stroke_to;
    stroke.entryIndex = 65535;
    // The block's address is kept so that the entry index the shell writes back can be read
    // afterwards.
    const uint32_t at_stroke = memory.AddBytes(Raw(stroke));
    shell.AddFf(at_stroke);
    seen.entries.push_back(Read<T_FfBlock>(memory, at_stroke).entryIndex);

    T_FsDynamischBlock dynamic{};
    dynamic.size = sizeof dynamic;
    dynamic.bed = 1;
    dynamic.densities = density_variable;
    shell.AddFsDynamisch(memory.AddBytes(Raw(dynamic)));

    T_CrashTestenBlock test{};
    test.size = sizeof test;
    test.needlePairTest = 1;
    const uint32_t at_test = memory.AddBytes(Raw(test));
    shell.CrashTesten(at_test);
    // The report field holds the address of a text in the fake memory, which memory.Text reads.
    seen.reports.push_back(memory.Text(Read<T_CrashTestenBlock>(memory, at_test).report));

    shell.ZeileFertig();
    T_GetSimHoeheBlock height{};
    height.size = sizeof height;
    const uint32_t at_height = memory.AddBytes(Raw(height));
    shell.GetSimHoehe(at_height);
    seen.heights.push_back(Read<T_GetSimHoeheBlock>(memory, at_height).height);
  }
  for (uint16_t d = 1; d <= 6; ++d) {
    T_GetSimInfoBlock info{};
    info.size = sizeof info;
    info.displayRow = d;
    const uint32_t at_info = memory.AddBytes(Raw(info));
    shell.GetSimInfo(at_info);
    const T_GetSimInfoBlock out = Read<T_GetSimInfoBlock>(memory, at_info);
    seen.rows.push_back(memory.Bytes(out.symbolRow, kNeedles));
    seen.rows.push_back(memory.Bytes(out.colourRow, kNeedles));
  }
  for (uint16_t line = 1; line <= 4; ++line) {
    T_GetKommentarBlock comment{sizeof comment, line, 0};
    const uint32_t at_comment = memory.AddBytes(Raw(comment));
    shell.GetKommentar(at_comment);
    seen.comments.push_back(memory.Text(Read<T_GetKommentarBlock>(memory, at_comment).text));
  }
  T_InfoEndeBlock end{};
  end.size = sizeof end;
  const uint32_t at_end = memory.AddBytes(Raw(end));
  shell.InfoEnde(at_end);
  const T_InfoEndeBlock ended = Read<T_InfoEndeBlock>(memory, at_end);
  // The shell marks the end block as done.
  EXPECT_EQ(ended.done, 1);
  seen.direction_changes = ended.DirectionChangeCount;
  return seen;
}

TEST_F(ShellTest, BlocksOverAnyAddressSpaceGiveWhatTheProceduresGive) {
  const Seen direct = DecodedJob();
  FakeMemory memory;
  const Seen through_blocks = BlockJob(memory);
  // The job is not trivial: strokes got entries, the second row collides, rows have content.
  EXPECT_EQ(direct.entries, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_NE(direct.reports[1], "");
  EXPECT_EQ(direct.comments[0], "first");
  EXPECT_EQ(direct.direction_changes, 3);
  // Whole-struct equality; the two field checks after it give a more precise failure message for
  // rows and reports.
  EXPECT_TRUE(direct == through_blocks);
  EXPECT_EQ(direct.rows, through_blocks.rows);
  EXPECT_EQ(direct.reports, through_blocks.reports);
}

TEST_F(ShellTest, VersionGoesIntoTheHostsVariable) {
  Library lib;
  Procedures p(lib);
  FakeMemory memory;
  BlockShell shell(p, memory, nullptr);
  const uint32_t variable = memory.AddBytes({0xFF, 0xFF});
  shell.VersNummer(variable);
  // The version 36 lands little-endian in the two bytes at the host's address, replacing 0xFF
  // 0xFF.
  EXPECT_EQ(memory.At(variable), (std::vector<uint8_t>{36, 0}));
  shell.VersNummer(0);  // nothing to write into
}

// A failure inside a call ends the call, not the host, and is counted.
TEST_F(ShellTest, SwallowedFailuresAreCounted) {
  Library lib;
  Procedures p(lib);
  FakeMemory memory;
  BlockShell shell(p, memory, nullptr);
  shell.AddNeueZeile(0x7000);  // an address the memory does not hold: the read throws
  EXPECT_EQ(SwallowedFailures(), swallowed_ + 1);
  // Moves the baseline up so that TearDown does not count this expected failure.
  swallowed_ = SwallowedFailures();
}

}  // namespace
}  // namespace corvalin
