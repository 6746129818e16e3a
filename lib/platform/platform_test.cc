// The platform services through their interface, so that the POSIX build and the Win32 build
// (run under wine) are held to the same promises.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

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

bool AllZero(const uint8_t* block) {
  return std::all_of(block, block + kBlockSize, [](uint8_t b) { return b == 0; });
}

// Blocks given back while others stay in use, in any order, come back zero-filled and never
// overlap a block in use; freeing them all returns the memory.
TEST(PlatformTest, BlocksTakenAgainAfterAnyFreeAreZeroAndApart) {
  std::vector<uint8_t*> live;
  for (int i = 0; i < 9; ++i) {
    live.push_back(BlockAllocate());
    ASSERT_NE(live.back(), nullptr);
    std::memset(live.back(), 0x11 * (i + 1), kBlockSize);
  }
  // Every other block back, so that the block beside each freed one stays in use.
  std::vector<uint8_t*> kept;
  for (size_t i = 0; i < live.size(); ++i) {
    if (i % 2 == 1) {
      BlockFree(live[i]);
    } else {
      kept.push_back(live[i]);
    }
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 6; ++i) {
      uint8_t* block = BlockAllocate();
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(AllZero(block)) << "round " << round << ", block " << i;
      std::memset(block, 0xEE, kBlockSize);
      kept.push_back(block);
    }
    std::vector<uint8_t*> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) {
      EXPECT_GE(static_cast<size_t>(sorted[i] - sorted[i - 1]), kBlockSize) << "blocks overlap";
    }
    // Back in reverse order of taking, all but the first five.
    while (kept.size() > 5) {
      BlockFree(kept.back());
      kept.pop_back();
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i][0], 0x11 * (2 * i + 1)) << "a block in use was changed";
    EXPECT_EQ(kept[i][kBlockSize - 1], 0x11 * (2 * i + 1));
  }
  for (uint8_t* block : kept) BlockFree(block);
#ifndef _WIN32
  // No page of a freed block stays mapped.
  unsigned char resident = 0;
  for (uint8_t* block : kept) {
    EXPECT_NE(mincore(block, 4096, &resident), 0) << "a freed block is still mapped";
  }
#endif
}

TEST(PlatformTest, FilesWriteSeekReadAndReportTheirLength) {
  TempDir dir;
  const std::string path = dir.Path("data.bin");
  File* f = nullptr;
  EXPECT_FALSE(FileOpen(path, OpenMode::kRead, &f).ok());
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(FileOpen(path, OpenMode::kReadWrite, &f).ok());
  EXPECT_EQ(f, nullptr);

  ASSERT_TRUE(FileOpen(path, OpenMode::kCreate, &f).ok());
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(FileWrite(f, "abcdef\r\n", 8).ok());  // bytes as they are: no line-end translation
  EXPECT_TRUE(FileSeek(f, 2).ok());
  EXPECT_TRUE(FileWrite(f, "XY", 2).ok());
  uint64_t length = 0;
  EXPECT_TRUE(FileLength(f, &length).ok());
  EXPECT_EQ(length, 8u);
  EXPECT_TRUE(FileSeek(f, 0).ok());
  char buffer[16] = {};
  size_t read = 0;
  EXPECT_TRUE(FileRead(f, buffer, sizeof buffer, &read).ok());
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(std::string(buffer, read), "abXYef\r\n");
  EXPECT_TRUE(FileRead(f, buffer, sizeof buffer, &read).ok());
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(FileClose(f).ok());
  EXPECT_EQ(ReadFile(path), "abXYef\r\n");

  // Opening an existing file keeps it; creating truncates it.
  ASSERT_TRUE(FileOpen(path, OpenMode::kReadWrite, &f).ok());
  EXPECT_TRUE(FileLength(f, &length).ok());
  EXPECT_EQ(length, 8u);
  EXPECT_TRUE(FileClose(f).ok());
  ASSERT_TRUE(FileOpen(path, OpenMode::kCreate, &f).ok());
  EXPECT_TRUE(FileLength(f, &length).ok());
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(FileClose(f).ok());
}

// Failures carry the system's own error value, the operation and the path, and the system's
// text for the value; the same on both implementations.
TEST(PlatformTest, FailuresCarryTheSystemsErrorAndThePath) {
  TempDir dir;
  const std::string missing = dir.Path("missing.bin");
  File* f = nullptr;
  const Status open = FileOpen(missing, OpenMode::kRead, &f);
  ASSERT_FALSE(open.ok());
  EXPECT_NE(open.code(), 0u);
  EXPECT_EQ(open.path(), missing);
  EXPECT_STREQ(open.operation(), "open");
  EXPECT_FALSE(open.Reason().empty());
  EXPECT_NE(open.Reason().back(), '\n');

  const Status removed = FileRemove(missing);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.code(), open.code());  // the same "no such file" value
  EXPECT_EQ(removed.path(), missing);

  // A folder cannot be opened as a file: a different error value.
  std::filesystem::create_directory(dir.Path("folder"));
  const Status folder = FileOpen(dir.Path("folder"), OpenMode::kCreate, &f);
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.code(), open.code());
  EXPECT_NE(folder.Reason(), open.Reason());

  const Status replaced = FileReplace(missing, dir.Path("target.bin"));
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(replaced.path(), missing);
  EXPECT_EQ(Status().code(), 0u);
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status().Reason(), "");
}

TEST(PlatformTest, ExistsRemoveAndCopyOver) {
  TempDir dir;
  const std::string a = dir.Path("a.txt");
  const std::string b = dir.Path("b.txt");
  EXPECT_FALSE(FileExists(a));
  EXPECT_FALSE(FileRemove(a).ok());
  WriteFile(a, "new");
  WriteFile(b, "old and longer");
  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(FileCopyOver(a, b).ok());
  EXPECT_EQ(ReadFile(b), "new");
  EXPECT_EQ(ReadFile(a), "new");
  EXPECT_FALSE(FileCopyOver(dir.Path("missing.txt"), b).ok());
  EXPECT_EQ(ReadFile(b), "new");
  EXPECT_TRUE(FileRemove(a).ok());
  EXPECT_FALSE(FileExists(a));
}

TEST(PlatformTest, ReplaceTakesTheReplacementsPlaceWithOrWithoutATarget) {
  TempDir dir;
  const std::string target = dir.Path("PROG.D45");
  const std::string replacement = dir.Path("PROG.TMP");
  WriteFile(target, "old");
  WriteFile(replacement, "new");
  EXPECT_TRUE(FileReplace(replacement, target).ok());
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(FileExists(replacement));

  const std::string fresh = dir.Path("FRESH.D45");
  WriteFile(replacement, "first");
  EXPECT_TRUE(FileReplace(replacement, fresh).ok());
  EXPECT_EQ(ReadFile(fresh), "first");
  EXPECT_FALSE(FileExists(replacement));

  // A missing replacement leaves the target as it was.
  EXPECT_FALSE(FileReplace(replacement, target).ok());
  EXPECT_EQ(ReadFile(target), "new");
}

// The second name keeps the old content when the first name is replaced, and is refused where
// a file of that name already stands.
TEST(PlatformTest, DuplicateKeepsTheContentUnderASecondName) {
  TempDir dir;
  const std::string target = dir.Path("M.D01");
  const std::string kept = dir.Path("M.D01.OLD");
  const std::string fresh = dir.Path("M.D01.TMP");
  WriteFile(target, "old content");
  ASSERT_TRUE(FileDuplicate(target, kept).ok());
  EXPECT_EQ(ReadFile(target), "old content");
  EXPECT_EQ(ReadFile(kept), "old content");
  WriteFile(fresh, "new");
  ASSERT_TRUE(FileReplace(fresh, target).ok());
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(ReadFile(kept), "old content");
  ASSERT_TRUE(FileReplace(kept, target).ok());  // and back
  EXPECT_EQ(ReadFile(target), "old content");
  EXPECT_FALSE(FileExists(kept));

  WriteFile(kept, "in the way");
  EXPECT_FALSE(FileDuplicate(target, kept).ok());
  EXPECT_EQ(ReadFile(kept), "in the way");
  EXPECT_FALSE(FileDuplicate(dir.Path("missing"), dir.Path("missing.OLD")).ok());
  EXPECT_FALSE(FileExists(dir.Path("missing.OLD")));
}

TEST(PlatformTest, FaultsStrikeTheArmedCallOnly) {
  TempDir dir;
  const std::string path = dir.Path("f.bin");
  FaultArm(FaultKind::kFile, 2);
  File* first = nullptr;
  EXPECT_TRUE(FileOpen(path, OpenMode::kCreate, &first).ok());
  const Status failed = FileWrite(first, "x", 1);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.code(), IoErrorCode());
  EXPECT_EQ(failed.path(), path);
  EXPECT_STREQ(failed.operation(), "write");
  EXPECT_TRUE(FileWrite(first, "y", 1).ok());
  EXPECT_TRUE(FileClose(first).ok());
  EXPECT_EQ(FaultCalls(), 4);
  FaultArm(FaultKind::kBlock, 1);
  EXPECT_EQ(BlockAllocate(), nullptr);
  uint8_t* block = BlockAllocate();
  EXPECT_NE(block, nullptr);
  BlockFree(block);
  EXPECT_EQ(FaultCalls(), 2);
  FaultDisarm();
  EXPECT_EQ(ReadFile(path), "y");

  // From the armed call on, with `sticky`; other kinds are not counted.
  FaultArm(FaultKind::kFile, 2, /*sticky=*/true);
  EXPECT_TRUE(FileExists(path));
  uint8_t* free_block = BlockAllocate();
  EXPECT_NE(free_block, nullptr);
  BlockFree(free_block);
  EXPECT_EQ(FaultCalls(), 0);
  EXPECT_TRUE(FileDuplicate(path, dir.Path("g.bin")).ok());
  EXPECT_FALSE(FileRemove(dir.Path("g.bin")).ok());
  EXPECT_FALSE(FileRemove(dir.Path("g.bin")).ok());
  EXPECT_EQ(FaultCalls(), 3);
  FaultDisarm();
  EXPECT_TRUE(FileRemove(dir.Path("g.bin")).ok());
}

TEST(PlatformTest, FaultTraceNamesTheCallsAndStopEndsTheProcess) {
  TempDir dir;
  FaultArm(FaultKind::kFile, 1 << 30);
  File* file = nullptr;
  ASSERT_TRUE(FileOpen(dir.Path("t.bin"), OpenMode::kCreate, &file).ok());
  EXPECT_TRUE(FileWrite(file, "x", 1).ok());
  EXPECT_TRUE(FileSync(file).ok());
  EXPECT_TRUE(FileClose(file).ok());
  EXPECT_TRUE(FolderSync(dir.Path("")).ok());
  EXPECT_TRUE(FileReplace(dir.Path("t.bin"), dir.Path("u.bin")).ok());
  EXPECT_EQ(FaultTrace(), (std::vector<std::string>{"open", "write", "flush", "close", "flush folder", "rename"}));
  FaultDisarm();
  EXPECT_TRUE(FaultTrace().empty());
#ifndef _WIN32
  // The third call ends the process before it happens: nothing after it is done.
  EXPECT_EXIT(
      {
        FaultArmStop(FaultKind::kFile, 3);
        FileDuplicate(dir.Path("u.bin"), dir.Path("v.bin"));
        FileReplace(dir.Path("v.bin"), dir.Path("w.bin"));
        FileRemove(dir.Path("u.bin"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(kFaultStopStatus), "");
  EXPECT_TRUE(FileExists(dir.Path("u.bin")));
  EXPECT_TRUE(FileExists(dir.Path("w.bin")));
  EXPECT_FALSE(FileExists(dir.Path("v.bin")));
#endif
}

// Flushing works on what was written and on the folder; the listing names every entry.
TEST(PlatformTest, FlushesAndListsTheFolder) {
  TempDir dir;
  File* file = nullptr;
  ASSERT_TRUE(FileOpen(dir.Path("a.bin"), OpenMode::kCreate, &file).ok());
  EXPECT_TRUE(FileWrite(file, "abc", 3).ok());
  EXPECT_TRUE(FileSync(file).ok());
  EXPECT_TRUE(FileClose(file).ok());
  WriteFile(dir.Path("b b.txt"), "");
  std::filesystem::create_directory(dir.Path("sub"));
  EXPECT_TRUE(FolderSync(dir.Path("")).ok());
  std::vector<std::string> names;
  ASSERT_TRUE(FolderList(dir.Path(""), &names).ok());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "b b.txt", "sub"}));
  const Status missing = FolderList(dir.Path("missing"), &names);
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(FolderSync(dir.Path("missing")).ok());
  EXPECT_FALSE(FileSync(nullptr).ok());
}

// One holder at a time, in this process as between processes; the lock's file goes when the
// holder removes it, and a later holder gets a file of its own.
TEST(PlatformTest, LockHasOneHolderAtATime) {
  TempDir dir;
  const std::string path = dir.Path("M.LOCK");
  FileLock* first = nullptr;
  bool busy = true;
  ASSERT_TRUE(FileLockTry(path, &first, &busy).ok());
  EXPECT_FALSE(busy);
  EXPECT_TRUE(FileExists(path));
  FileLock* second = nullptr;
  const Status refused = FileLockTry(path, &second, &busy);
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(busy);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(refused.path(), path);
  EXPECT_TRUE(FileLockRemove(first).ok());
  FileLockRelease(first);
  EXPECT_FALSE(FileExists(path));
  ASSERT_TRUE(FileLockTry(path, &second, &busy).ok());
  FileLockRelease(second);  // released without its name removed: the next holder still gets it
  ASSERT_TRUE(FileLockTry(path, &first, &busy).ok());
  EXPECT_TRUE(FileLockRemove(first).ok());
  FileLockRelease(first);
  // A folder that is not there is a failure, not a busy lock.
  EXPECT_FALSE(FileLockTry(dir.Path("missing/M.LOCK"), &first, &busy).ok());
  EXPECT_FALSE(busy);
  EXPECT_NE(ProcessId(), 0u);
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
