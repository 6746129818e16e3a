#include "text_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_dir.h"

namespace host {
namespace {

TEST(ReadFileBytes, ReadsWholeFilesAndStopsAtTheLimit) {
  namespace fs = std::filesystem;
  const fs::path dir = ScratchDir();
  fs::remove_all(dir);
  // Longer than one read, with every byte value, so that a lost or repeated piece shows.
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  const std::string path = (dir / "f.bin").string();
  ASSERT_TRUE(WriteFileReplacing(path, bytes));

  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(ReadFileBytes(path, bytes.size()), bytes);
  EXPECT_EQ(ReadFileBytes(path, bytes.size() + 1), bytes);
  // A caller with a limit passes one more and sees that the file exceeds it.
  EXPECT_EQ(ReadFileBytes(path, 70000), bytes.substr(0, 70000));
  EXPECT_EQ(ReadFileBytes(path, 0), "");

  ASSERT_TRUE(WriteFileReplacing(path, ""));
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_FALSE(ReadFileBytes((dir / "missing.bin").string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
