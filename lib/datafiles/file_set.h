// The machine files of one output path, replaced as a whole or not at all, by one writer at a
// time, and kept so across a crash and a power loss.
//
// Protocol (docs/machine-file-set.md), for the set named by `base` ("C:\PRG\MUSTER"):
//   0. Begin: "<base>.LOCK" is locked for the whole step (another writer waits up to
//      kLockWaitMs, then the set is not written). An intent record left by a process that ended
//      in the middle of a commit puts the older set back first.
//   1. Add: every new file is written completely to "<target>.<process>.TMP" beside its target
//      and flushed to the disk.
//   2. Commit, keep: leftovers of earlier attempts under the set's names go; every old file of
//      the set (members and dropped names alike) gets a second name "<target>.OLD" (a link, or a
//      flushed copy where the file system has no links).
//   3. Commit, intent: "<base>.INTENT" names every file with its new and old names; it and the
//      folder are flushed. From here until it is removed, readers refuse the set.
//   4. Commit, replace: each temporary is renamed over its target, each dropped name removed;
//      the folder is flushed. A failure here puts the older set back from the kept names.
//   5. Commit, done: the intent record goes and the folder is flushed: this is the moment the new
//      set stands. Then the ".OLD" names go and the lock is released.
// A failure before step 4 leaves the old set untouched and removes what was made. Every single
// file is at every moment its old or its complete new content: a rename happens or does not.
// A process that ends at any point leaves the old set, the new set, or an intent record by
// which the next writer (or the next job start on the path) puts the old set back.
#ifndef CORVALIN_DATAFILES_FILE_SET_H_
#define CORVALIN_DATAFILES_FILE_SET_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/data_file.h"
#include "datafiles/intent_record.h"

namespace corvalin {

// How long a second writer of the same set waits for the first before it gives up.
constexpr uint32_t kLockWaitMs = 5000;

class FileSetWriter {
 public:
  // Each operation records its outcome in `error`, like the data-file operations. `base` names
  // the lock and the intent record; every target must stand in the folder of `base`.
  FileSetWriter(DiskErrorRecord* error, std::string base, uint32_t lock_wait_ms = kLockWaitMs);
  // Whatever was not committed is removed; the lock is released.
  ~FileSetWriter();
  FileSetWriter(const FileSetWriter&) = delete;
  FileSetWriter& operator=(const FileSetWriter&) = delete;

  // Takes the lock and puts back an interrupted commit of an earlier process. False when the set
  // cannot be written: another writer kept the lock (class kErrorClassBusy), or a file call
  // failed. Add calls it when it has not been called.
  bool Begin();

  // Writes the new content of `target` to its temporary through `produce`, which reports
  // through the same error record and returns false after a failure. A second member with the
  // same target replaces the first. False after a failure; the set is then abandoned.
  bool Add(const std::string& target, const std::function<bool(Sink*)>& produce);
  bool AddBytes(const std::string& target, const std::string& bytes);
  // An old file that the new set does not have: it goes with the commit.
  void Drop(const std::string& target);
  // The set cannot be written as the data stands (a refusal, class 20): it is abandoned.
  bool Refuse();

  // Puts the new set in the place of the old one. False when any member failed before, or
  // when the replacement failed; the old set is then back in place where it could be.
  bool Commit();
  // Removes the temporaries of the members written so far; the old set stays.
  void Abandon();

  bool failed() const { return failure_.Failed != 0; }
  // The first failure of the set: the file and the system's reason, a refusal, or the lock.
  const DiskErrorRecord& failure() const { return failure_; }
  // Targets whose old content could not be put back after a failed commit; the intent record
  // then stays, and the next writer puts them back.
  const std::vector<std::string>& unrestored() const { return unrestored_; }
  // Temporaries, kept old files, the lock's file and the intent record that could not be
  // removed, with the reason.
  const std::vector<DiskErrorRecord>& leftovers() const { return leftovers_; }
  // The set was put in place, but the folder could not be flushed after it: a power loss may
  // still bring the old set back. The folder and the system's reason.
  const DiskErrorRecord& unflushed() const { return unflushed_; }

  std::string TemporaryOf(const std::string& target) const;
  static std::string KeptOf(const std::string& target) { return target + ".OLD"; }
  static std::string LockOf(const std::string& base) { return base + ".LOCK"; }
  static std::string IntentOf(const std::string& base) { return base + ".INTENT"; }

 private:
  struct Entry {
    std::string target;
    bool member = true;     // false: a dropped name
    bool had_old = false;   // the old file was kept under its second name
    bool replaced = false;  // step 4 done for this entry
  };

  friend bool RecoverFileSet(const std::string& base, const std::vector<std::string>& targets);

  bool Fail(const platform::Status& status);
  void NoteFailure();
  // Removes a file that belongs to no set; a name that is held open for a moment (a virus
  // scanner, an indexer) is asked again. Records a leftover when it stays.
  bool RemoveLeftover(const std::string& path);
  // Temporaries of other attempts (and of this writer's, unless `keep_own`) and kept names of
  // the targets, found in the folder.
  bool SweepLeftovers(const std::vector<std::string>& targets, bool keep_own);
  bool TakeLock();
  void ReleaseLock();
  // The intent record of an earlier process, when there is one: the old set goes back.
  bool RecoverInterrupted();
  // Steps 3 to 5 after the old files are kept; false after a failure, with the older set back
  // where it could be put back.
  bool WriteIntent(const std::vector<IntentEntry>& intent);
  // Puts the old content back for the files of `intent` that `touched` says may have changed
  // (all of them for an earlier process's record), removes the new names and then the record.
  // A file that cannot be put back is unrestored and the record stays.
  bool RestoreOlder(const std::vector<IntentEntry>& intent, const std::vector<bool>& touched);
  void RemoveMade();

  DiskErrorRecord* error_;
  std::string base_;
  std::string folder_;  // of base_, with its separator; empty for the working folder
  uint32_t lock_wait_ms_;
  platform::FileLock* lock_ = nullptr;
  bool begun_ = false;
  bool intent_written_ = false;
  DiskErrorRecord failure_;
  DiskErrorRecord unflushed_;
  std::vector<Entry> entries_;
  std::vector<std::string> unrestored_;
  std::vector<DiskErrorRecord> leftovers_;
  bool done_ = false;
};

// At a job start: when the set named by `base` has an intent record, or a lock's file left by a
// process that ended while it held it, and no other process holds the lock, the older set is
// put back and the leftovers of `targets` go. Never waits; false when something stayed.
bool RecoverFileSet(const std::string& base, const std::vector<std::string>& targets);

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_FILE_SET_H_
