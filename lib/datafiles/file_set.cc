#include "datafiles/file_set.h"

#include <algorithm>

#include "util/key_files.h"

namespace corvalin {
namespace {

// Attempts at removing a temporary or a kept old file before it counts as left over.
constexpr int kRemoveAttempts = 3;
// How often a writer that waits for the lock asks again.
constexpr uint32_t kLockPollMs = 50;

size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string FolderOf(const std::string& path) { return path.substr(0, NameStart(path)); }
std::string NameOf(const std::string& path) { return path.substr(NameStart(path)); }

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<name>.TMP" of the protocol before temporaries carried the process, or "<name>.<digits>.TMP".
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  if (entry.size() < name.size() + 4 || entry.compare(0, name.size(), name) != 0) return false;
  const std::string rest = entry.substr(name.size());
  if (rest == ".TMP") return true;
  return rest.size() > 5 && rest[0] == '.' && rest.compare(rest.size() - 4, 4, ".TMP") == 0 &&
         AllDigits(rest.substr(1, rest.size() - 5));
}

}  // namespace

FileSetWriter::FileSetWriter(DiskErrorRecord* error, std::string base, uint32_t lock_wait_ms)
    : error_(error), base_(std::move(base)), folder_(FolderOf(base_)), lock_wait_ms_(lock_wait_ms) {}

FileSetWriter::~FileSetWriter() {
  if (!done_) Abandon();
  ReleaseLock();
}

std::string FileSetWriter::TemporaryOf(const std::string& target) const {
  return target + "." + std::to_string(platform::ProcessId()) + ".TMP";
}

bool FileSetWriter::Fail(const platform::Status& status) {
  ClearDiskError(error_);
  RecordFailure(error_, status);
  NoteFailure();
  return false;
}

void FileSetWriter::NoteFailure() {
  if (failed()) return;
  failure_ = *error_;
  // A producer that stopped without saying why still stops the set.
  if (!failed()) RecordRefusal(&failure_);
}

bool FileSetWriter::RemoveLeftover(const std::string& path) {
  platform::Status status;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (!platform::FileExists(path)) return true;
    status = platform::FileRemove(path);
    if (status.ok()) return true;
  }
  DiskErrorRecord leftover;
  RecordFailure(&leftover, status);
  leftovers_.push_back(leftover);
  return false;
}

bool FileSetWriter::TakeLock() {
  const std::string path = LockOf(base_);
  uint32_t waited = 0;
  for (;;) {
    bool busy = false;
    const platform::Status status = platform::FileLockTry(path, &lock_, &busy);
    if (status.ok()) return true;
    if (!busy) return Fail(status);
    if (waited >= lock_wait_ms_) break;
    const uint32_t pause = std::min(kLockPollMs, lock_wait_ms_ - waited);
    platform::SleepMilliseconds(pause);
    waited += pause;
  }
  ClearDiskError(error_);
  error_->Failed = 1;
  error_->ErrorClass = kErrorClassBusy;
  error_->ErrorCode = 1;
  error_->Path = path;
  NoteFailure();
  return false;
}

void FileSetWriter::ReleaseLock() {
  if (lock_ == nullptr) return;
  // The name goes while the lock is held: a writer that opens it after this gets a new file.
  platform::Status status;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    status = platform::FileLockRemove(lock_);
    if (status.ok()) break;
  }
  if (!status.ok()) {
    DiskErrorRecord leftover;
    RecordFailure(&leftover, status);
    leftovers_.push_back(leftover);
  }
  platform::FileLockRelease(lock_);
  lock_ = nullptr;
}

bool FileSetWriter::Begin() {
  if (begun_) return !failed();
  begun_ = true;
  if (!TakeLock()) return false;
  return RecoverInterrupted();
}

bool FileSetWriter::RecoverInterrupted() {
  const std::string path = IntentOf(base_);
  if (!platform::FileExists(path)) return true;
  std::string bytes;
  const platform::Status read = ReadWholeFile(path, &bytes);
  if (!read.ok()) return Fail(read);
  std::vector<IntentEntry> intent;
  // A record that is not whole was cut short while it was written: no file of the set had been
  // touched yet, since the record is flushed before the first rename.
  if (DecodeIntentRecord(bytes, &intent)) {
    if (!RestoreOlder(intent, std::vector<bool>(intent.size(), true))) return false;
    return true;
  }
  if (!RemoveLeftover(path)) {
    const DiskErrorRecord stays = leftovers_.back();
    leftovers_.pop_back();
    ClearDiskError(error_);
    *error_ = stays;
    NoteFailure();
    return false;
  }
  return true;
}

bool FileSetWriter::RestoreOlder(const std::vector<IntentEntry>& intent, const std::vector<bool>& touched) {
  platform::Status first_failure;
  for (size_t i = intent.size(); i-- > 0;) {
    const IntentEntry& e = intent[i];
    const std::string target = folder_ + e.name;
    if (touched[i]) {
      platform::Status status;
      if (e.kind == IntentEntry::Kind::kNew) {
        if (platform::FileExists(target)) status = platform::FileRemove(target);
      } else if (platform::FileExists(folder_ + e.kept)) {
        // Over a target that was not replaced yet this puts the same content back.
        status = platform::FileReplace(folder_ + e.kept, target);
      }
      if (!status.ok()) {
        unrestored_.push_back(target);
        if (first_failure.ok()) first_failure = status;
        continue;
      }
    } else if (!e.kept.empty()) {
      RemoveLeftover(folder_ + e.kept);
    }
    if (!e.fresh.empty()) RemoveLeftover(folder_ + e.fresh);
  }
  const std::string record = IntentOf(base_);
  if (!first_failure.ok()) {
    // The record stays: the set is mixed until the next writer puts the rest back.
    Fail(first_failure);
    return false;
  }
  // What was put back is on the disk before the record that says how goes.
  platform::Status status = platform::FolderSync(folder_);
  if (status.ok() && platform::FileExists(record)) {
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
      status = platform::FileRemove(record);
      if (status.ok()) break;
    }
    if (status.ok()) status = platform::FolderSync(folder_);
  }
  if (!status.ok()) {
    Fail(status);
    return false;
  }
  return true;
}

bool FileSetWriter::Add(const std::string& target, const std::function<bool(Sink*)>& produce) {
  if (done_ || failed()) return false;
  if (!Begin()) {
    Abandon();
    return false;
  }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return SamePath(e.target, target); }),
                 entries_.end());
  platform::File* file = nullptr;
  if (target.empty()) {
    // Its temporary would be a name of its own in the working folder; the system's answer to
    // the empty name is the failure.
    Fail(platform::FileOpen(target, platform::OpenMode::kCreate, &file));
    if (file != nullptr) platform::FileClose(file);
    Abandon();
    return false;
  }
  if (!SamePath(FolderOf(target), folder_)) {
    // The intent record names the files of its own folder only.
    return Refuse();
  }
  const std::string temporary = TemporaryOf(target);
  // Created empty: a leftover temporary of an earlier attempt must not keep its tail.
  const platform::Status opened = platform::FileOpen(temporary, platform::OpenMode::kCreate, &file);
  if (!opened.ok()) {
    Fail(opened);
    Abandon();
    return false;
  }
  FileSink sink(file);
  ClearDiskError(error_);
  bool ok = produce(&sink) && error_->Failed == 0;
  if (!ok) NoteFailure();
  // On the disk before any rename can make it the set's file.
  if (ok) {
    const platform::Status flushed = sink.Sync();
    if (!flushed.ok()) ok = Fail(flushed);
  }
  const platform::Status closed = sink.Close();
  if (ok && !closed.ok()) ok = Fail(closed);
  if (!ok) {
    RemoveLeftover(temporary);
    Abandon();
    return false;
  }
  entries_.push_back(Entry{target});
  return true;
}

bool FileSetWriter::AddBytes(const std::string& target, const std::string& bytes) {
  return Add(target, [&](Sink* sink) { return WriteData(sink, bytes.data(), bytes.size(), error_); });
}

void FileSetWriter::Drop(const std::string& target) {
  for (const Entry& e : entries_) {
    if (SamePath(e.target, target)) return;
  }
  Entry e{target};
  e.member = false;
  entries_.push_back(e);
}

bool FileSetWriter::Refuse() {
  RecordRefusal(error_);
  NoteFailure();
  Abandon();
  return false;
}

void FileSetWriter::RemoveMade() {
  for (const Entry& e : entries_) {
    if (e.member && !e.replaced) RemoveLeftover(TemporaryOf(e.target));
    if (e.had_old && !e.replaced) RemoveLeftover(KeptOf(e.target));
  }
}

void FileSetWriter::Abandon() {
  if (done_) return;
  for (const Entry& e : entries_) {
    if (e.member) RemoveLeftover(TemporaryOf(e.target));
  }
  done_ = true;
  ReleaseLock();
}

bool FileSetWriter::SweepLeftovers(const std::vector<std::string>& targets, bool keep_own) {
  std::vector<std::string> names;
  const platform::Status listed = platform::FolderList(folder_, &names);
  if (!listed.ok()) return Fail(listed);
  for (const std::string& target : targets) {
    const std::string name = NameOf(target);
    const std::string own = NameOf(TemporaryOf(target));
    for (const std::string& entry : names) {
      if (keep_own && entry == own) continue;
      if (entry == name + ".OLD" || IsTemporaryOf(entry, name)) {
        if (!RemoveLeftover(folder_ + entry)) {
          // A kept name that stays would stop the link of this commit.
          if (entry == name + ".OLD") {
            ClearDiskError(error_);
            *error_ = leftovers_.back();
            leftovers_.pop_back();
            NoteFailure();
            return false;
          }
        }
      }
    }
  }
  return true;
}

bool FileSetWriter::WriteIntent(const std::vector<IntentEntry>& intent) {
  const std::string path = IntentOf(base_);
  platform::File* file = nullptr;
  platform::Status status = platform::FileOpen(path, platform::OpenMode::kCreate, &file);
  if (status.ok()) {
    intent_written_ = true;
    const std::string bytes = EncodeIntentRecord(intent);
    status = platform::FileWrite(file, bytes.data(), bytes.size());
    if (status.ok()) status = platform::FileSync(file);
    const platform::Status closed = platform::FileClose(file);
    if (status.ok()) status = closed;
  }
  // The record and the kept names are on the disk before the first rename.
  if (status.ok()) status = platform::FolderSync(folder_);
  if (!status.ok()) return Fail(status);
  return true;
}

bool FileSetWriter::Commit() {
  if (done_) return !failed();
  if (failed() || !Begin()) {
    Abandon();
    return false;
  }
  done_ = true;

  std::vector<std::string> targets;
  for (const Entry& e : entries_) targets.push_back(e.target);
  bool ok = SweepLeftovers(targets, true);

  // Keep the old files under their second names.
  for (size_t i = 0; ok && i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.member) RemoveLeftover(TemporaryOf(e.target));
    if (!platform::FileExists(e.target)) continue;
    const platform::Status duplicated = platform::FileDuplicate(e.target, KeptOf(e.target));
    if (!duplicated.ok()) {
      ok = Fail(duplicated);
      break;
    }
    e.had_old = true;
  }

  std::vector<IntentEntry> intent;
  for (const Entry& e : entries_) {
    if (!e.member && !e.had_old) continue;
    IntentEntry r;
    r.kind = !e.member ? IntentEntry::Kind::kDrop : e.had_old ? IntentEntry::Kind::kReplace : IntentEntry::Kind::kNew;
    r.name = NameOf(e.target);
    if (e.member) r.fresh = NameOf(TemporaryOf(e.target));
    if (e.had_old) r.kept = NameOf(KeptOf(e.target));
    intent.push_back(std::move(r));
  }
  if (ok) ok = WriteIntent(intent);
  if (!ok) {
    if (intent_written_) RemoveLeftover(IntentOf(base_));
    RemoveMade();
    ReleaseLock();
    return false;
  }

  // Put the new files in place and the dropped names away; then the renames are on the disk.
  std::vector<bool> touched(intent.size(), false);
  size_t at = 0;
  for (Entry& e : entries_) {
    if (!e.member && !e.had_old) continue;
    const platform::Status status = e.member ? platform::FileReplace(TemporaryOf(e.target), e.target)
                                             : platform::FileRemove(e.target);
    if (!status.ok()) {
      ok = Fail(status);
      break;
    }
    // A rename that failed left its target as it was.
    touched[at++] = true;
    e.replaced = true;
  }
  if (ok) {
    const platform::Status flushed = platform::FolderSync(folder_);
    if (!flushed.ok()) ok = Fail(flushed);
  }

  // The record goes: from now on the new set is the set.
  if (ok) {
    platform::Status removed;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
      removed = platform::FileRemove(IntentOf(base_));
      if (removed.ok()) break;
    }
    if (!removed.ok()) ok = Fail(removed);
  }
  if (!ok) {
    RestoreOlder(intent, touched);
    RemoveMade();
    ReleaseLock();
    return false;
  }
  const platform::Status flushed = platform::FolderSync(folder_);
  if (!flushed.ok()) RecordFailure(&unflushed_, flushed);

  for (const Entry& e : entries_) {
    if (e.had_old) RemoveLeftover(KeptOf(e.target));
  }
  ReleaseLock();
  return true;
}

bool RecoverFileSet(const std::string& base, const std::vector<std::string>& targets) {
  if (!platform::FileExists(FileSetWriter::IntentOf(base)) && !platform::FileExists(FileSetWriter::LockOf(base))) {
    return true;
  }
  DiskErrorRecord error;
  FileSetWriter set(&error, base, 0);
  set.done_ = true;  // nothing of its own to abandon
  if (!set.Begin()) return false;
  const bool swept = set.SweepLeftovers(targets, false);
  set.ReleaseLock();
  return swept && set.leftovers().empty();
}

}  // namespace corvalin
