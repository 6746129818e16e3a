/*
 * Tests the row encoding in three ways: fixed cases, a worst case, and comparisons with a
 * byte-by-byte reference encoder on random rows and at every possible run end. Each encoded row
 * must also decode back to the original. RowWriter tests use a sink that records every write, and
 * can fail on demand, to check 1024-byte flushing, the strip layout, and how a failed write is
 * counted. The remaining tests check that each data-file operation clears stale errors, that
 * injected and real file failures record their code, path and text, and how data-file names are
 * built.
 */
#include "datafiles/data_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "datafiles/datafiles_test_util.h"
#include "util/key_files.h"
#include "platform/platform.h"

namespace corvalin {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(size_t n, uint8_t b) { return Bytes(n, b); }

Bytes Encode(const Bytes& row) {
  const std::string e = EncodeRow(row.data(), row.size());
  return Bytes(e.begin(), e.end());
}

// Neighbours differ and every byte is 63 or more: the worst case of the encoding.
Bytes Alternating(size_t n) {
  Bytes row(n);
  // Both 200 and 64 are 63 or more, and no two neighbours match, so every byte becomes the pair
  // 193,b.
  for (size_t i = 0; i < n; ++i) row[i] = i % 2 ? 64 : 200;
  return row;
}

struct EncodeCase {
  const char* name;
  Bytes row;
  Bytes encoded;
};

TEST(EncodeRowTest, RunsLoneBytesAndLongRuns) {
  // In "mixed", 1 stands alone, the two 2s become 194,2, 200 needs 193,200 because it is above the
  // lone limit, and three 5s become 195,5.
  const EncodeCase cases[] = {
      {"run of five below 63", Repeat(5, 6), {197, 6}},
      {"single byte below 63", {6}, {6}},
      {"single byte of 63 or more", {70}, {193, 70}},
      {"single 63", {63}, {193, 63}},
      {"run of 130", Repeat(130, 24), {255, 24, 255, 24, 196, 24}},
      {"run of 127, rest 1 below 63", Repeat(127, 24), {255, 24, 255, 24, 24}},
      {"run of 64, rest 1 of 63 or more", Repeat(64, 70), {255, 70, 193, 70}},
      {"run of 126, no rest", Repeat(126, 70), {255, 70, 255, 70}},
      {"run of exactly 63", Repeat(63, 0), {255, 0}},
      {"mixed", {1, 2, 2, 200, 5, 5, 5}, {1, 194, 2, 193, 200, 195, 5}},
      {"empty", {}, {}},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(Encode(c.row), c.encoded) << c.name;
    std::string back;
    // Every case must also decode back to its row.
    ASSERT_TRUE(DecodeRow(c.encoded.data(), c.encoded.size(), &back)) << c.name;
    EXPECT_EQ(Bytes(back.begin(), back.end()), c.row) << c.name;
  }
}

TEST(EncodeRowTest, WorstCaseIsTwiceTheRowWithCountOne) {
  // The 2564 encoded bytes pass through EncodeRow's 256-byte buffer several times.
  const Bytes row = Alternating(1282);
  const Bytes e = Encode(row);
  ASSERT_EQ(e.size(), 2 * row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    EXPECT_EQ(e[2 * i], 193);
    EXPECT_EQ(e[2 * i + 1], row[i]);
  }
}

TEST(EncodeRowTest, NoByteOf63OrMoreStandsAlone) {
  Bytes row;
  // The squares divided by 7 give both short runs and changing values on either side of 63.
  for (int i = 0; i < 3000; ++i) row.push_back(static_cast<uint8_t>((i * i / 7) % 256));
  const Bytes e = Encode(row);
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] >= 192) {
      ++i;  // the byte after a count is data
    } else {
      EXPECT_LT(e[i], 63) << "at " << i;
    }
  }
  std::string back;
  ASSERT_TRUE(DecodeRow(e.data(), e.size(), &back));
  EXPECT_EQ(Bytes(back.begin(), back.end()), row);
}

// The row encoding as it stood before it compared words: byte by byte, appended to a string.
std::string SimpleEncodeRow(const uint8_t* row, size_t size) {
  std::string out;
  auto put = [&out](int byte) { out.push_back(static_cast<char>(byte)); };
  for (size_t i = 0; i < size;) {
    size_t j = i + 1;
    while (j < size && row[j] == row[i]) ++j;
    const size_t n = j - i;
    // A run of 127 gives two 255 pairs and a rest of 1. If that byte is below 63 it stands alone,
    // as in the fixed cases.
    for (size_t full = n / 63; full > 0; --full) {
      put(255);
      put(row[i]);
    }
    const size_t rest = n % 63;
    if (rest == 1 && row[i] < 63) {
      put(row[i]);
    } else if (rest != 0) {
      put(static_cast<int>(192 + rest));
      put(row[i]);
    }
    i = j;
  }
  return out;
}

TEST(EncodeRowTest, EqualsTheByteByByteFormOnRandomRows) {
  // The fixed seed makes every trial the same on each run.
  std::mt19937 rng(41);
  // Run lengths around the word size and the longest run; bytes around the lone limit.
  const size_t kLengths[] = {1, 1, 1, 2, 3, 7, 8, 9, 15, 16, 17, 62, 63, 64, 65, 125, 126, 127,
                             128, 189, 190, 300};
  const uint8_t kBytes[] = {0, 6, 39, 62, 63, 64, 192, 200, 255};
  for (int trial = 0; trial < 3000; ++trial) {
    Bytes row;
    // Rows of 1100 and 2100 bytes cross EncodeRow's 256-byte buffer many times.
    const size_t limit = trial % 3 == 0 ? 70 : trial % 3 == 1 ? 1100 : 2100;
    while (row.size() < limit) {
      // Every fifth trial uses short runs of 1 to 12 bytes.
      const size_t n = trial % 5 == 0 ? 1 + rng() % 12 : kLengths[rng() % std::size(kLengths)];
      const uint8_t b =
          trial % 7 == 0 ? static_cast<uint8_t>(rng()) : kBytes[rng() % std::size(kBytes)];
      row.insert(row.end(), n, b);
    }
    // Every fourth trial cuts the row at a random length, which may be 0, so rows also end in the
    // middle of a run.
    row.resize(trial % 4 == 0 ? rng() % (row.size() + 1) : row.size());
    ASSERT_EQ(EncodeRow(row.data(), row.size()), SimpleEncodeRow(row.data(), row.size()))
        << "trial " << trial << ", " << row.size() << " bytes";
  }
}

TEST(EncodeRowTest, EqualsTheByteByByteFormWhereverARunEnds) {
  // One differing byte at every place of rows up to five words long, and the row's end right
  // after it: every byte of a word, and the rest shorter than a word.
  for (size_t size = 1; size <= 40; ++size) {
    for (size_t at = 0; at < size; ++at) {
      // 6 is below the lone limit and 70 is above it, so both rules for a single byte are
      // exercised.
      for (const uint8_t b : {uint8_t{6}, uint8_t{70}}) {
        Bytes row(size, b);
        row[at] = static_cast<uint8_t>(b + 1);
        // Cutting at at + 1 makes the differing byte the last one, so the run ends exactly at the
        // row's end.
        for (size_t cut : {size, at + 1}) {
          ASSERT_EQ(EncodeRow(row.data(), cut), SimpleEncodeRow(row.data(), cut))
              << size << " bytes, the other at " << at << ", cut at " << cut;
        }
      }
    }
  }
}

TEST(EncodeRowTest, DecoderRejectsCountWithoutByte) {
  // 6 decodes as itself, but the count 197 has no byte after it.
  const uint8_t cut[] = {6, 197};
  std::string row;
  EXPECT_FALSE(DecodeRow(cut, sizeof(cut), &row));
}

// Remembers every write as one piece; can be told to fail from a given write on.
class RecordingSink : public StringSink {
 public:
  platform::Status Write(const void* data, size_t size) override {
    // With fail_from_ set to n, the nth write and every later one fail. Failed writes are not
    // recorded in pieces.
    if (fail_from_ > 0 && pieces.size() + 1 >= static_cast<size_t>(fail_from_)) {
      return platform::Status::Failure(28, "write", "strip");
    }
    pieces.push_back(size);
    return StringSink::Write(data, size);
  }
  std::vector<size_t> pieces;
  int fail_from_ = 0;
};

TEST(RowWriterTest, StripReachesTheSinkInPiecesOf1024) {
  RecordingSink sink;
  DiskErrorRecord error;
  RowWriter w;
  w.Active = 1;
  w.Handle = &sink;
  w.RowLength = 511;  // encodes to 1022 bytes, 1024 with the length field
  const Bytes row = Alternating(511);

  AddRow(&w, row.data(), &error);
  EXPECT_EQ(w.Total, 1024u);
  EXPECT_TRUE(sink.pieces.empty()) << "a full buffer waits for the next byte";

  AddRow(&w, row.data(), &error);  // its first byte is the 1025th
  EXPECT_EQ(sink.pieces, std::vector<size_t>{1024});
  EXPECT_EQ(w.Total, 2048u);
  // Row 2's first byte flushed row 1, and row 2's 1024 bytes then filled the buffer again.
  EXPECT_EQ(w.Fill, 1024);

  const Bytes third(511, 9);  // encodes short: 8 pairs 255, 9 and 199, 9
  AddRow(&w, third.data(), &error);
  ASSERT_TRUE(FinishStrip(&w, &error));
  // The third row is 18 encoded bytes plus 2 length bytes, which FinishStrip writes as the final
  // 20.
  EXPECT_EQ(sink.pieces, (std::vector<size_t>{1024, 1024, 20}));
  EXPECT_EQ(error.Failed, 0);

  // The strip is the rows in order, each a 16-bit length and its encoded bytes.
  const std::string& strip = sink.contents();
  ASSERT_EQ(strip.size(), w.Total);
  size_t at = 0;
  for (const Bytes* r : {&row, &row, &third}) {
    // Each row's length field gives how many encoded bytes follow before the next row starts.
    const uint16_t len = testing::U16At(strip, at);
    std::string back;
    ASSERT_TRUE(DecodeRow(reinterpret_cast<const uint8_t*>(strip.data()) + at + 2, len, &back));
    EXPECT_EQ(Bytes(back.begin(), back.end()), *r);
    at += 2 + len;
  }
  EXPECT_EQ(at, strip.size());
}

TEST(RowWriterTest, FailedWriteStopsTheRowAndCountsTheLostByte) {
  RecordingSink sink;
  // With fail_from_ set to 1, every write fails, starting with the flush at the 1025th byte.
  sink.fail_from_ = 1;
  DiskErrorRecord error;
  RowWriter w;
  w.Active = 1;
  w.Handle = &sink;
  w.RowLength = 511;
  const Bytes row = Alternating(511);
  AddRow(&w, row.data(), &error);
  AddRow(&w, row.data(), &error);
  EXPECT_EQ(error.Failed, 1);
  EXPECT_EQ(error.ErrorClass, kErrorClassFile);
  EXPECT_EQ(error.ErrorCode, 28);  // the sink's own error value
  EXPECT_EQ(error.Path, "strip");
  // 1024 buffered bytes plus the lost first byte of the second row.
  EXPECT_EQ(w.Total, 1025u);
  EXPECT_TRUE(sink.contents().empty());
}

TEST(RowWriterTest, InactiveWriterIgnoresRows) {
  StringSink sink;
  DiskErrorRecord error;
  RowWriter w;
  // Any value other than 1 counts as inactive.
  w.Active = 2;
  w.Handle = &sink;
  w.RowLength = 4;
  const Bytes row = {1, 2, 3, 4};
  AddRow(&w, row.data(), &error);
  ASSERT_TRUE(FinishStrip(&w, &error));
  EXPECT_EQ(w.Total, 0u);
  EXPECT_TRUE(sink.contents().empty());
}

TEST(DataFileTest, EveryOperationDescribesOnlyItself) {
  StringSink sink;
  // The record starts with a stale failure, which the successful write must clear.
  DiskErrorRecord error{1, kErrorClassFile, 5, "old path", "old reason"};
  ASSERT_TRUE(WriteData(&sink, "abc", 3, &error));
  EXPECT_EQ(error.Failed, 0);
  EXPECT_EQ(error.ErrorClass, 0);
  EXPECT_EQ(error.ErrorCode, 0);
  EXPECT_EQ(error.Path, "");
  EXPECT_EQ(error.Reason, "");
  // DataFileSize also moves to the end, so the position afterwards is 3.
  EXPECT_EQ(DataFileSize(&sink, &error), 3u);
  EXPECT_EQ(DataFilePosition(&sink, &error), 3u);
  ASSERT_TRUE(SeekData(&sink, 1, &error));
  char two[2];
  ASSERT_TRUE(ReadData(&sink, two, 2, &error));
  EXPECT_EQ(std::string(two, 2), "bc");
}

TEST(DataFileTest, FileOperationsRecordTheSystemsErrorAndThePath) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("A.D01");
  DiskErrorRecord error;
  // An armed file fault makes the open fail with platform::IoErrorCode, whose text is then
  // recorded as the reason.
  platform::FaultArm(platform::FaultKind::kFile, 1);
  EXPECT_EQ(OpenDataFile(path, &error), nullptr);
  platform::FaultDisarm();
  EXPECT_EQ(error.Failed, 1);
  EXPECT_EQ(error.ErrorClass, kErrorClassFile);
  EXPECT_EQ(error.ErrorCode, platform::IoErrorCode());
  EXPECT_EQ(error.Path, path);
  EXPECT_EQ(error.Reason, platform::ErrorText(platform::IoErrorCode()));

  std::unique_ptr<FileSink> file = OpenDataFile(path, &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error.Failed, 0);
  ASSERT_TRUE(WriteData(file.get(), "12345", 5, &error));
  platform::FaultArm(platform::FaultKind::kFile, 1);
  // With the fault armed, the size check fails and returns 0. After disarming, the same file
  // reports 5.
  EXPECT_EQ(DataFileSize(file.get(), &error), 0u);
  platform::FaultDisarm();
  EXPECT_EQ(error.Failed, 1);
  EXPECT_EQ(error.Path, path);
  EXPECT_EQ(DataFileSize(file.get(), &error), 5u);
  EXPECT_EQ(DataFilePosition(file.get(), &error), 5u);
  EXPECT_TRUE(CloseData(file.get(), &error));
  // A closed file fails every later call, with a value of its own.
  EXPECT_FALSE(CloseData(file.get(), &error));
  EXPECT_NE(error.ErrorCode, 0);

  // A real failure of the system: a folder in the way of the file.
  std::filesystem::create_directory(folder.File("B.D01"));
  EXPECT_EQ(OpenDataFile(folder.File("B.D01"), &error), nullptr);
  EXPECT_EQ(error.Failed, 1);
  EXPECT_NE(error.ErrorCode, 0);
  // A real system failure has a code different from the injected one.
  EXPECT_NE(error.ErrorCode, platform::IoErrorCode());
  EXPECT_EQ(error.Path, folder.File("B.D01"));
  EXPECT_FALSE(error.Reason.empty());
}

TEST(DataFileTest, FileNamesUseTheShortStem) {
  EXPECT_EQ(DataFileName("C:\\PRG\\MUSTER.ABC", 3), "C:\\PRG\\MUSTER.D03");
  EXPECT_EQ(DataFileName("C:\\PRG\\MUSTER.ABC", 11), "C:\\PRG\\MUSTER.D11");
  // The short stem of "AB" is empty, so only the suffix remains.
  EXPECT_EQ(DataFileName("AB", 1), ".D01");
}

}  // namespace
}  // namespace corvalin
