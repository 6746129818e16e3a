#include "datafiles/file_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datafiles/datafiles_test_util.h"
#include "datafiles/intent_record.h"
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

bool IsOwnLeftover(const std::string& name) {
  return name == "M.INTENT" || name == "M.LOCK" || name.ends_with(".TMP") || name.ends_with(".OLD");
}

// The folder without the set's own leftovers.
Folder SetFiles(const Folder& folder) {
  Folder files;
  for (const auto& [name, bytes] : folder) {
    if (!IsOwnLeftover(name)) files[name] = bytes;
  }
  return files;
}

class FileSetTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::FaultDisarm(); }

  std::string Base() const { return folder_.File("M"); }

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
  FileSetWriter set(&error_, Base());
  ASSERT_TRUE(WriteNewSet(&set));
  EXPECT_EQ(ReadFolder(folder_.path()), kNew);
  EXPECT_FALSE(set.failed());
  EXPECT_TRUE(set.unrestored().empty());
  EXPECT_TRUE(set.leftovers().empty());
}

TEST_F(FileSetTest, FailedMemberLeavesTheOldSetUntouched) {
  WriteFolder(folder_.path(), kOld);
  {
    FileSetWriter set(&error_, Base());
    ASSERT_TRUE(set.AddBytes(folder_.File("M.IDX"), "new index"));
    EXPECT_FALSE(set.Add(folder_.File("M.D01"), [&](Sink*) { return set.Refuse(); }));
    EXPECT_FALSE(set.AddBytes(folder_.File("M.D12"), "not even tried"));
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(set.failure().ErrorClass, kErrorClassRefused);
  }
  EXPECT_EQ(ReadFolder(folder_.path()), kOld);

  // A writer that goes away uncommitted takes its temporaries with it.
  {
    FileSetWriter set(&error_, Base());
    ASSERT_TRUE(set.AddBytes(folder_.File("M.IDX"), "new index"));
  }
  EXPECT_EQ(ReadFolder(folder_.path()), kOld);
}

TEST_F(FileSetTest, LeftoversOfAnEarlierAttemptNeitherStayNorLeaveATail) {
  Folder old = kOld;
  old["M.D01.TMP"] = "a much longer leftover temporary";
  old["M.D01.77.TMP"] = "a temporary of another process";
  old["M.IDX.OLD"] = "kept from a commit that could not clean up";
  old["M.D10.TMP"] = "temporary of a name the new set drops";
  old["M.D12.1.TMP"] = "of a member";
  old["M.LOCK"] = "";  // left by a process that ended while it held the lock
  old["M.D01.X.TMP"] = "not a name of this protocol";
  WriteFolder(folder_.path(), old);
  FileSetWriter set(&error_, Base());
  ASSERT_TRUE(WriteNewSet(&set));
  Folder expected = kNew;
  expected["M.D01.X.TMP"] = "not a name of this protocol";
  EXPECT_EQ(ReadFolder(folder_.path()), expected);
}

TEST_F(FileSetTest, EmptyNameFailsWithoutATemporaryInTheWorkingFolder) {
  const bool there_before = std::filesystem::exists(".TMP");
  FileSetWriter set(&error_, Base());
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
  FileSetWriter set(&error_, Base());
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
// set, that nothing but the set's own temporaries, kept names, lock and intent record is left,
// that an old file that was not put back is kept under its ".OLD" name and named by the intent
// record, which stays, and that the next commit of the set leaves exactly the new set.
TEST_F(FileSetTest, EveryFailingCallLeavesTheOldOrTheNewSet) {
  WriteFolder(folder_.path(), kOld);
  platform::FaultArm(platform::FaultKind::kFile, 1 << 30);
  {
    FileSetWriter set(&error_, Base());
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
      bool ok = false;
      std::vector<std::string> unrestored;
      DiskErrorRecord failure;
      {
        FileSetWriter set(&error_, Base());
        platform::FaultArm(platform::FaultKind::kFile, nth, sticky);
        ok = WriteNewSet(&set);
        EXPECT_EQ(ok, !set.failed());
        unrestored = set.unrestored();
        failure = set.failure();
        if (!sticky) {
          EXPECT_TRUE(set.unrestored().empty());
          EXPECT_TRUE(set.leftovers().empty());
        }
      }  // the lock goes with the writer
      platform::FaultDisarm();
      const Folder after = ReadFolder(folder_.path());
      if (nth > calls) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(after, kNew);
        continue;
      }
      if (!sticky) {
        EXPECT_EQ(after, ok ? kNew : kOld);
      } else {
        for (const auto& [name, bytes] : after) {
          if (name == "M.INTENT" || name == "M.LOCK") continue;
          const std::string target = name.substr(0, name.find('.', 2));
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
        for (const std::string& target : unrestored) {
          const std::string name = std::filesystem::path(target).filename().string();
          if (kOld.count(name)) { EXPECT_EQ(after.at(name + ".OLD"), kOld.at(name)) << name; }
        }
        // A set that is not whole is never left without its intent record.
        const Folder files = SetFiles(after);
        if (files != kOld && files != kNew) EXPECT_TRUE(after.count("M.INTENT"));
        if (!ok && !after.count("M.INTENT")) EXPECT_EQ(files, kOld);
        // The next commit cleans up after this one.
        FileSetWriter again(&error_, Base());
        EXPECT_TRUE(WriteNewSet(&again));
        EXPECT_EQ(ReadFolder(folder_.path()), kNew);
      }
      if (!ok) {
        EXPECT_EQ(failure.Failed, 1);
        EXPECT_EQ(failure.ErrorClass, kErrorClassFile);
        EXPECT_EQ(failure.ErrorCode, platform::IoErrorCode());
        EXPECT_NE(failure.Path.find(folder_.path().string()), std::string::npos);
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

// The n-th file call of the commit with this operation name.
int CallOf(const std::vector<std::string>& trace, const std::string& operation, int n) {
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i] == operation && --n == 0) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A failure while putting the old set back: the file keeps its complete new content, its old
// content stays beside it, the writer names it, and the intent record stays, so that the next
// writer puts it back before it writes.
TEST_F(FileSetTest, OldFileThatCannotBePutBackIsKeptBesideIt) {
  auto add_two = [&](FileSetWriter* set) {
    return set->AddBytes(folder_.File("M.IDX"), "new index, longer") && set->AddBytes(folder_.File("M.D01"), "nEW IMAGE");
  };
  WriteFolder(folder_.path(), kOld);
  int second_rename = 0;
  {
    FileSetWriter set(&error_, Base());
    ASSERT_TRUE(add_two(&set));
    platform::FaultArm(platform::FaultKind::kFile, 1 << 30);
    ASSERT_TRUE(set.Commit());
    second_rename = CallOf(platform::FaultTrace(), "rename", 2);
    platform::FaultDisarm();
  }
  ASSERT_GT(second_rename, 0);
  WriteFolder(folder_.path(), kOld);
  {
    FileSetWriter set(&error_, Base());
    ASSERT_TRUE(add_two(&set));
    // The first replacement succeeds, the second fails, and so does every call after it, the
    // putting back included.
    platform::FaultArm(platform::FaultKind::kFile, second_rename, /*sticky=*/true);
    EXPECT_FALSE(set.Commit());
    platform::FaultDisarm();
    EXPECT_EQ(set.unrestored(), std::vector<std::string>{folder_.File("M.IDX")});
    EXPECT_FALSE(set.leftovers().empty());
  }
  const Folder after = ReadFolder(folder_.path());
  EXPECT_EQ(after.at("M.IDX"), "new index, longer");
  EXPECT_EQ(after.at("M.IDX.OLD"), "old index");
  EXPECT_EQ(after.at("M.D01"), "old image");
  ASSERT_TRUE(after.count("M.INTENT"));
  std::vector<IntentEntry> intent;
  ASSERT_TRUE(DecodeIntentRecord(after.at("M.INTENT"), &intent));
  ASSERT_EQ(intent.size(), 2u);
  EXPECT_EQ(intent[0].name, "M.IDX");
  EXPECT_EQ(intent[0].kept, "M.IDX.OLD");

  // The next writer of the set finds the record and puts the old index back first.
  FileSetWriter next(&error_, Base());
  ASSERT_TRUE(next.Begin());
  EXPECT_EQ(SetFiles(ReadFolder(folder_.path())), kOld);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("M.INTENT")));
}

// A process that ends at any file call of the commit (the folder as it left it, made here by
// stopping the writer's calls from that call on and then dropping the writer without its
// cleaning up) leaves a folder that the next writer, or a job start, turns back into the old or
// the new set; while the intent record is there, the set is not whole.
TEST_F(FileSetTest, InterruptedCommitIsPutBackByTheNextWriter) {
  WriteFolder(folder_.path(), kOld);
  platform::FaultArm(platform::FaultKind::kFile, 1 << 30);
  {
    FileSetWriter set(&error_, Base());
    ASSERT_TRUE(WriteNewSet(&set));
  }
  const int calls = platform::FaultCalls();
  platform::FaultDisarm();
  const std::vector<std::string> targets = {folder_.File("M.IDX"), folder_.File("M.D01"), folder_.File("M.D12"),
                                            folder_.File("M.D10")};
  for (bool by_job_start : {false, true}) {
    for (int nth = 1; nth <= calls; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth) + (by_job_start ? ", job start" : ", writer"));
      WriteFolder(folder_.path(), kOld);
      {
        FileSetWriter set(&error_, Base());
        platform::FaultArm(platform::FaultKind::kFile, nth, /*sticky=*/true);
        WriteNewSet(&set);
      }
      platform::FaultDisarm();
      const Folder left = ReadFolder(folder_.path());
      if (SetFiles(left) != kOld && SetFiles(left) != kNew) EXPECT_TRUE(left.count("M.INTENT"));
      if (by_job_start) {
        RecoverFileSet(Base(), targets);
        const Folder after = ReadFolder(folder_.path());
        EXPECT_TRUE(SetFiles(after) == kOld || SetFiles(after) == kNew) << after.size();
        // Leftovers go too where the lock's file tells that a process ended holding it; on
        // Windows the file goes with the process, and the next writer removes them.
#ifndef _WIN32
        EXPECT_TRUE(after == kOld || after == kNew) << after.size();
#endif
        // The old set unless the commit had got past its record.
        if (left.count("M.INTENT")) EXPECT_EQ(SetFiles(after), kOld);
      } else {
        FileSetWriter next(&error_, Base());
        ASSERT_TRUE(WriteNewSet(&next));
        EXPECT_EQ(ReadFolder(folder_.path()), kNew);
      }
    }
  }
}

// The record as written, byte for byte, and what is not a whole record.
TEST(IntentRecordTest, LayoutAndDamage) {
  const std::vector<IntentEntry> entries = {
      {IntentEntry::Kind::kReplace, "M.IDX", "M.IDX.42.TMP", "M.IDX.OLD"},
      {IntentEntry::Kind::kNew, "M 1%\t.D12", "M 1%\t.D12.42.TMP", ""},
      {IntentEntry::Kind::kDrop, "M.D10", "", "M.D10.OLD"}};
  const std::string bytes = EncodeIntentRecord(entries);
  EXPECT_EQ(bytes,
            "Corvalin commit 1\r\n"
            "replace\tM.IDX\tM.IDX.42.TMP\tM.IDX.OLD\r\n"
            "new\tM 1%25%09.D12\tM 1%25%09.D12.42.TMP\t\r\n"
            "drop\tM.D10\t\tM.D10.OLD\r\n"
            "end 3\r\n");
  std::vector<IntentEntry> back;
  ASSERT_TRUE(DecodeIntentRecord(bytes, &back));
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].kind, entries[i].kind) << i;
    EXPECT_EQ(back[i].name, entries[i].name) << i;
    EXPECT_EQ(back[i].fresh, entries[i].fresh) << i;
    EXPECT_EQ(back[i].kept, entries[i].kept) << i;
  }
  // Every record cut short fails, and so does each kind of damage.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeIntentRecord(bytes.substr(0, n), &back)) << n;
  const std::string damaged[] = {
      "Corvalin commit 2\r\nend 0\r\n",
      "Corvalin commit 1\r\nend 1\r\n",
      "Corvalin commit 1\r\nmove\tM.IDX\tM.IDX.1.TMP\tM.IDX.OLD\r\nend 1\r\n",
      "Corvalin commit 1\r\nreplace\t../M.IDX\t../M.IDX.1.TMP\t../M.IDX.OLD\r\nend 1\r\n",
      "Corvalin commit 1\r\nreplace\tM.IDX\tOTHER.TMP\tM.IDX.OLD\r\nend 1\r\n",
      "Corvalin commit 1\r\nreplace\tM.IDX\tM.IDX.1.TMP\tOTHER\r\nend 1\r\n",
      "Corvalin commit 1\r\nnew\tM.IDX\tM.IDX.1.TMP\tM.IDX.OLD\r\nend 1\r\n",
      "Corvalin commit 1\r\ndrop\tM.IDX\tM.IDX.1.TMP\tM.IDX.OLD\r\nend 1\r\n",
      "Corvalin commit 1\r\nnew\tM.I%4\tM.I%4.1.TMP\t\r\nend 1\r\n",
      "Corvalin commit 1\r\n\r\nend 0\r\n",
  };
  for (const std::string& d : damaged) EXPECT_FALSE(DecodeIntentRecord(d, &back)) << d;
  EXPECT_TRUE(DecodeIntentRecord("Corvalin commit 1\nend 0\n", &back));
}

// A second writer of the same set waits for the lock, then gives up with the lock's name;
// once the first is done it writes.
TEST_F(FileSetTest, SecondWriterWaitsThenGivesUp) {
  WriteFolder(folder_.path(), kOld);
  auto first = std::make_unique<FileSetWriter>(&error_, Base());
  ASSERT_TRUE(first->Begin());
  DiskErrorRecord second_error;
  {
    FileSetWriter second(&second_error, Base(), 200);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.AddBytes(folder_.File("M.IDX"), "second"));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(waited, 0.15);
    EXPECT_EQ(second.failure().ErrorClass, kErrorClassBusy);
    EXPECT_EQ(second.failure().Path, folder_.File("M.LOCK"));
    EXPECT_FALSE(second.Commit());
  }
  EXPECT_EQ(ReadFolder(folder_.path()).count("M.IDX.TMP"), 0u);
  ASSERT_TRUE(WriteNewSet(first.get()));
  first.reset();
  EXPECT_EQ(ReadFolder(folder_.path()), kNew);
  FileSetWriter third(&second_error, Base(), 0);
  EXPECT_TRUE(third.Begin());
}

}  // namespace
}  // namespace corvalin
