// The machine files of one output path, replaced as a whole or not at all.
//
// Protocol (docs/machine-file-set.md):
//   1. Add: every new file is written completely to "<target>.TMP" beside its target.
//   2. Commit, keep: every old file of the set (members and dropped names alike) gets a
//      second name "<target>.OLD" (a link, or a copy where the file system has no links).
//   3. Commit, replace: each "<target>.TMP" is renamed over its target, each dropped name is
//      removed. A failure here renames the kept old files back, in reverse order, and removes
//      the new files that had no old one.
//   4. Commit, done: the "<target>.OLD" names are removed.
// A failure before step 3 leaves the old set untouched and removes what was made. Every single
// file is at every moment either its old or its complete new content, even when putting the
// old set back fails: a rename either happens or does not. An old file that could not be put
// back keeps its old content beside it as "<target>.OLD". Leftovers of an earlier commit that
// could not clean up are removed by the next commit of the same names.
#ifndef CORVALIN_DATAFILES_FILE_SET_H_
#define CORVALIN_DATAFILES_FILE_SET_H_

#include <functional>
#include <string>
#include <vector>

#include "datafiles/data_file.h"

namespace corvalin {

class FileSetWriter {
 public:
  // Each operation records its outcome in `error`, like the data-file operations.
  explicit FileSetWriter(DiskErrorRecord* error) : error_(error) {}
  // Whatever was not committed is removed.
  ~FileSetWriter();
  FileSetWriter(const FileSetWriter&) = delete;
  FileSetWriter& operator=(const FileSetWriter&) = delete;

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
  // The first failure of the set: the file and the system's reason, or a refusal.
  const DiskErrorRecord& failure() const { return failure_; }
  // Targets whose old content could not be put back after a failed commit.
  const std::vector<std::string>& unrestored() const { return unrestored_; }
  // Temporaries and kept old files that could not be removed, with the reason.
  const std::vector<DiskErrorRecord>& leftovers() const { return leftovers_; }

  static std::string TemporaryOf(const std::string& target) { return target + ".TMP"; }
  static std::string KeptOf(const std::string& target) { return target + ".OLD"; }

 private:
  struct Entry {
    std::string target;
    bool member = true;     // false: a dropped name
    bool had_old = false;   // the old file was kept under its second name
    bool replaced = false;  // step 3 done for this entry
  };

  bool Fail(const platform::Status& status);
  void NoteFailure();
  // Removes a file that belongs to no set; a name that is held open for a moment (a virus
  // scanner, an indexer) is asked again. Records a leftover when it stays.
  void RemoveLeftover(const std::string& path);
  void Rollback();

  DiskErrorRecord* error_;
  DiskErrorRecord failure_;
  std::vector<Entry> entries_;
  std::vector<std::string> unrestored_;
  std::vector<DiskErrorRecord> leftovers_;
  bool done_ = false;
};

}  // namespace corvalin

#endif  // CORVALIN_DATAFILES_FILE_SET_H_
