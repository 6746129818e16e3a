// The platform services through their interface, so that the POSIX build and the Win32 build
// (run under wine) are held to the same promises.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace corvalin::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(PlatformTest, BlocksAreZeroFilledWritableAndDistinct) {
  uint8_t* a = BlockAllocate();
  uint8_t* b = BlockAllocate();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  for (size_t i = 0; i < kBlockSize; i += 4093) EXPECT_EQ(a[i], 0) << i;
  EXPECT_EQ(a[kBlockSize - 1], 0);
  std::memset(a, 0x5A, kBlockSize);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[kBlockSize - 1], 0);
  EXPECT_EQ(a[kBlockSize - 1], 0x5A);
  BlockFree(a);
  BlockFree(b);
  BlockFree(nullptr);
}

TEST(PlatformTest, FilesWriteSeekReadAndReportTheirLength) {
  TempDir dir;
  const std::string path = dir.Path("data.bin");
  EXPECT_EQ(FileOpen(path, OpenMode::kRead), nullptr);
  EXPECT_EQ(FileOpen(path, OpenMode::kReadWrite), nullptr);

  File* f = FileOpen(path, OpenMode::kCreate);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(FileWrite(f, "abcdef\r\n", 8));  // bytes as they are: no line-end translation
  EXPECT_TRUE(FileSeek(f, 2));
  EXPECT_TRUE(FileWrite(f, "XY", 2));
  uint64_t length = 0;
  EXPECT_TRUE(FileLength(f, &length));
  EXPECT_EQ(length, 8u);
  EXPECT_TRUE(FileSeek(f, 0));
  char buffer[16] = {};
  size_t read = 0;
  EXPECT_TRUE(FileRead(f, buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(std::string(buffer, read), "abXYef\r\n");
  EXPECT_TRUE(FileRead(f, buffer, sizeof buffer, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(FileClose(f));
  EXPECT_EQ(ReadFile(path), "abXYef\r\n");

  // Opening an existing file keeps it; creating truncates it.
  f = FileOpen(path, OpenMode::kReadWrite);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(FileLength(f, &length));
  EXPECT_EQ(length, 8u);
  EXPECT_TRUE(FileClose(f));
  f = FileOpen(path, OpenMode::kCreate);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(FileLength(f, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(FileClose(f));
}

TEST(PlatformTest, ExistsRemoveAndCopyOver) {
  TempDir dir;
  const std::string a = dir.Path("a.txt");
  const std::string b = dir.Path("b.txt");
  EXPECT_FALSE(FileExists(a));
  EXPECT_FALSE(FileRemove(a));
  WriteFile(a, "new");
  WriteFile(b, "old and longer");
  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(FileCopyOver(a, b));
  EXPECT_EQ(ReadFile(b), "new");
  EXPECT_EQ(ReadFile(a), "new");
  EXPECT_FALSE(FileCopyOver(dir.Path("missing.txt"), b));
  EXPECT_EQ(ReadFile(b), "new");
  EXPECT_TRUE(FileRemove(a));
  EXPECT_FALSE(FileExists(a));
}

TEST(PlatformTest, ReplaceTakesTheReplacementsPlaceWithOrWithoutATarget) {
  TempDir dir;
  const std::string target = dir.Path("PROG.D45");
  const std::string replacement = dir.Path("PROG.TMP");
  WriteFile(target, "old");
  WriteFile(replacement, "new");
  EXPECT_TRUE(FileReplace(replacement, target));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(FileExists(replacement));

  const std::string fresh = dir.Path("FRESH.D45");
  WriteFile(replacement, "first");
  EXPECT_TRUE(FileReplace(replacement, fresh));
  EXPECT_EQ(ReadFile(fresh), "first");
  EXPECT_FALSE(FileExists(replacement));

  // A missing replacement leaves the target as it was.
  EXPECT_FALSE(FileReplace(replacement, target));
  EXPECT_EQ(ReadFile(target), "new");
}

TEST(PlatformTest, FaultsStrikeTheArmedCallOnly) {
  TempDir dir;
  const std::string path = dir.Path("f.bin");
  FaultArm(FaultKind::kFile, 2);
  File* first = FileOpen(path, OpenMode::kCreate);
  EXPECT_NE(first, nullptr);
  EXPECT_FALSE(FileWrite(first, "x", 1));
  EXPECT_TRUE(FileWrite(first, "y", 1));
  EXPECT_TRUE(FileClose(first));
  FaultArm(FaultKind::kBlock, 1);
  EXPECT_EQ(BlockAllocate(), nullptr);
  uint8_t* block = BlockAllocate();
  EXPECT_NE(block, nullptr);
  BlockFree(block);
  FaultDisarm();
  EXPECT_EQ(ReadFile(path), "y");
}

TEST(PlatformTest, ExecutableFolderIsAbsoluteWithATrailingSeparator) {
  const std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\') << folder;
  EXPECT_TRUE(std::filesystem::path(folder).is_absolute()) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}

}  // namespace
}  // namespace corvalin::platform
