#include "datafiles/file_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "datafiles/datafiles_test_util.h"
#include "platform/platform.h"

namespace corvalin {
namespace {

using Folder = std::map<std::string, std::string>;  // file name -> bytes

Folder ReadFolder(const std::filesystem::path& path) {
  Folder files;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

void WriteFolder(const std::filesystem::path& path, const Folder& files) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  for (const auto& [name, bytes] : files) {
    std::ofstream out(path / name, std::ios::binary);
    out << bytes;
  }
}

// The old set has a D10 and no D12; the new one has a D12, drops the D10 and writes a D01 that
// needs several writes and a seek.
const Folder kOld = {{"M.IDX", "old index"}, {"M.D01", "old image"}, {"M.D10", "old params"},
                     {"OTHER.TXT", "not ours"}};
const Folder kNew = {{"M.IDX", "new index, longer"}, {"M.D01", "nEW IMAGE"},
                     {"M.D12", "new symbols"}, {"OTHER.TXT", "not ours"}};

class FileSetTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::FaultDisarm(); }

  // Writes kNew's set through a writer; the result of the commit.
  bool WriteNewSet(FileSetWriter* set) {
    return set->AddBytes(folder_.File("M.IDX"), "new index, longer") &&
           set->Add(folder_.File("M.D01"),
                    [&](Sink* sink) {
                      return WriteData(sink, "new ", 4, &error_) &&
                             WriteData(sink, "IMAGE", 5, &error_) && SeekData(sink, 0, &error_) &&
                             WriteData(sink, "nEW", 3, &error_);
                    }) &&
           set->AddBytes(folder_.File("M.D12"), "new symbols") &&
           (set->Drop(folder_.File("M.D10")), set->Commit());
  }

  testing::ScratchFolder folder_;
  DiskErrorRecord error_;
};

TEST_F(FileSetTest, CommitReplacesMembersAndRemovesDroppedNames) {
  WriteFolder(folder_.path(), kOld);
  FileSetWriter set(&error_);
  ASSERT_TRUE(WriteNewSet(&set));
  EXPECT_EQ(ReadFolder(folder_.path()), kNew);
  EXPECT_FALSE(set.failed());
  EXPECT_TRUE(set.unrestored().empty());
  EXPECT_TRUE(set.leftovers().empty());
}

TEST_F(FileSetTest, FailedMemberLeavesTheOldSetUntouched) {
  WriteFolder(folder_.path(), kOld);
  {
    FileSetWriter set(&error_);
    ASSERT_TRUE(set.AddBytes(folder_.File("M.IDX"), "new index"));
    EXPECT_FALSE(set.Add(folder_.File("M.D01"), [&](Sink*) { return set.Refuse(); }));
    EXPECT_FALSE(set.AddBytes(folder_.File("M.D12"), "not even tried"));
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(set.failure().ErrorClass, kErrorClassRefused);
  }
  EXPECT_EQ(ReadFolder(folder_.path()), kOld);

  // A writer that goes away uncommitted takes its temporaries with it.
  {
    FileSetWriter set(&error_);
    ASSERT_TRUE(set.AddBytes(folder_.File("M.IDX"), "new index"));
  }
  EXPECT_EQ(ReadFolder(folder_.path()), kOld);
}

TEST_F(FileSetTest, LeftoversOfAnEarlierAttemptNeitherStayNorLeaveATail) {
  Folder old = kOld;
  old["M.D01.TMP"] = "a much longer leftover temporary";
  old["M.IDX.OLD"] = "kept from a commit that could not clean up";
  old["M.D10.TMP"] = "temporary of a name the new set drops";
  WriteFolder(folder_.path(), old);
  FileSetWriter set(&error_);
  ASSERT_TRUE(WriteNewSet(&set));
  EXPECT_EQ(ReadFolder(folder_.path()), kNew);
}

TEST_F(FileSetTest, EmptyNameFailsWithoutATemporaryInTheWorkingFolder) {
  const bool there_before = std::filesystem::exists(".TMP");
  FileSetWriter set(&error_);
  EXPECT_FALSE(set.AddBytes("", "bytes"));
  EXPECT_FALSE(set.Commit());
  EXPECT_EQ(set.failure().ErrorClass, kErrorClassFile);
  EXPECT_NE(set.failure().ErrorCode, 0);
  EXPECT_FALSE(set.failure().Reason.empty());
  if (!there_before) {
    EXPECT_FALSE(std::filesystem::exists(".TMP"));
  }
}

TEST_F(FileSetTest, SecondMemberWithTheSameTargetReplacesTheFirst) {
  WriteFolder(folder_.path(), kOld);
  FileSetWriter set(&error_);
  ASSERT_TRUE(set.AddBytes(folder_.File("M.IDX"), "first"));
  set.Drop(folder_.File("M.IDX"));  // a member is not dropped
  ASSERT_TRUE(set.AddBytes(folder_.File("M.IDX"), "second"));
  ASSERT_TRUE(set.Commit());
  Folder expected = kOld;
  expected["M.IDX"] = "second";
  EXPECT_EQ(ReadFolder(folder_.path()), expected);
}

// Every file call of writing and committing the set fails in turn, once and from then on.
// Once: the folder holds exactly the old or exactly the new set, and nothing else. From then
// on: nothing can be cleaned up or put back any more, so what holds is that every file is its
// old or its complete new content, that a failure before the first replacement leaves the old
// set, that nothing but the set's own ".TMP" and ".OLD" names is left, that an old file that
// was not put back is kept under its ".OLD" name, and that the next commit of the set leaves
// exactly the new set.
TEST_F(FileSetTest, EveryFailingCallLeavesTheOldOrTheNewSet) {
  WriteFolder(folder_.path(), kOld);
  platform::FaultArm(platform::FaultKind::kFile, 1 << 30);
  {
    FileSetWriter set(&error_);
    ASSERT_TRUE(WriteNewSet(&set));
  }
  const int calls = platform::FaultCalls();
  platform::FaultDisarm();
  ASSERT_GT(calls, 20);

  int old_kept = 0, new_written = 0;
  for (int nth = 1; nth <= calls + 1; ++nth) {
    for (bool sticky : {false, true}) {
      SCOPED_TRACE("call " + std::to_string(nth) + (sticky ? " on" : " once"));
      WriteFolder(folder_.path(), kOld);
      FileSetWriter set(&error_);
      platform::FaultArm(platform::FaultKind::kFile, nth, sticky);
      const bool ok = WriteNewSet(&set);
      platform::FaultDisarm();
      const Folder after = ReadFolder(folder_.path());
      if (nth > calls) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(after, kNew);
        continue;
      }
      EXPECT_EQ(ok, !set.failed());
      if (!sticky) {
        EXPECT_EQ(after, ok ? kNew : kOld);
        EXPECT_TRUE(set.unrestored().empty());
        EXPECT_TRUE(set.leftovers().empty());
      } else {
        for (const auto& [name, bytes] : after) {
          const std::string target = name.substr(0, name.size() - 4);
          if (name.ends_with(".TMP")) {
            EXPECT_TRUE(kNew.count(target)) << name;  // a temporary, whatever it holds
          } else if (name.ends_with(".OLD")) {
            ASSERT_TRUE(kOld.count(target)) << name;
            EXPECT_EQ(bytes, kOld.at(target)) << name;
          } else {
            EXPECT_TRUE((kOld.count(name) && kOld.at(name) == bytes) ||
                        (kNew.count(name) && kNew.at(name) == bytes))
                << name << ": " << bytes;
          }
        }
        for (const auto& [name, bytes] : kOld) {
          if (kNew.count(name)) { EXPECT_TRUE(after.count(name)) << name << " is missing"; }
        }
        for (const std::string& target : set.unrestored()) {
          const std::string name = std::filesystem::path(target).filename().string();
          if (kOld.count(name)) { EXPECT_EQ(after.at(name + ".OLD"), kOld.at(name)) << name; }
        }
        // Once anything is replaced the set is mixed: the failure came inside step 3.
        bool mixed = false;
        for (const auto& [name, bytes] : kNew) {
          if (after.count(name) && after.at(name) == bytes && kOld.count(name) &&
              kOld.at(name) != bytes) {
            mixed = true;
          }
        }
        if (!mixed) {
          for (const auto& [name, bytes] : kOld) EXPECT_EQ(after.at(name), bytes) << name;
        }
        // The next commit cleans up after this one.
        FileSetWriter again(&error_);
        EXPECT_TRUE(WriteNewSet(&again));
        EXPECT_EQ(ReadFolder(folder_.path()), kNew);
      }
      if (!ok) {
        EXPECT_EQ(set.failure().Failed, 1);
        EXPECT_EQ(set.failure().ErrorClass, kErrorClassFile);
        EXPECT_EQ(set.failure().ErrorCode, platform::IoErrorCode());
        EXPECT_NE(set.failure().Path.find(folder_.File("M.")), std::string::npos);
        ++old_kept;
      } else {
        ++new_written;
      }
    }
  }
  // Removing a leftover is asked again, so one failing call there still leaves the new set.
  EXPECT_GT(new_written, 1);
  EXPECT_GT(old_kept, calls);
}

// A failure while putting the old set back: the file keeps its complete new content, its old
// content stays beside it, and the writer names it.
TEST_F(FileSetTest, OldFileThatCannotBePutBackIsKeptBesideIt) {
  WriteFolder(folder_.path(), kOld);
  FileSetWriter set(&error_);
  ASSERT_TRUE(set.AddBytes(folder_.File("M.IDX"), "new index, longer"));
  ASSERT_TRUE(set.AddBytes(folder_.File("M.D01"), "nEW IMAGE"));
  // Keeping the two old files takes two calls; the first replacement succeeds, the second
  // fails, and so does every call after it, the putting back included.
  platform::FaultArm(platform::FaultKind::kFile, 2 + 2, /*sticky=*/true);
  EXPECT_FALSE(set.Commit());
  platform::FaultDisarm();
  EXPECT_EQ(set.unrestored(), std::vector<std::string>{folder_.File("M.IDX")});
  const Folder after = ReadFolder(folder_.path());
  EXPECT_EQ(after.at("M.IDX"), "new index, longer");
  EXPECT_EQ(after.at("M.IDX.OLD"), "old index");
  EXPECT_EQ(after.at("M.D01"), "old image");
  EXPECT_FALSE(set.leftovers().empty());
}

}  // namespace
}  // namespace corvalin
