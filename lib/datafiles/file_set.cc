#include "datafiles/file_set.h"

#include <algorithm>

#include "util/key_files.h"

namespace corvalin {
namespace {

// Attempts at removing a temporary or a kept old file before it counts as left over.
constexpr int kRemoveAttempts = 3;

}  // namespace

FileSetWriter::~FileSetWriter() {
  if (!done_) Abandon();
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

void FileSetWriter::RemoveLeftover(const std::string& path) {
  platform::Status status;
  for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
    if (!platform::FileExists(path)) return;
    status = platform::FileRemove(path);
    if (status.ok()) return;
  }
  DiskErrorRecord leftover;
  RecordFailure(&leftover, status);
  leftovers_.push_back(leftover);
}

bool FileSetWriter::Add(const std::string& target, const std::function<bool(Sink*)>& produce) {
  if (done_ || failed()) return false;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return SamePath(e.target, target); }),
                 entries_.end());
  platform::File* file = nullptr;
  if (target.empty()) {
    // Its temporary would be ".TMP" in the working folder; the system's answer to the empty
    // name is the failure.
    Fail(platform::FileOpen(target, platform::OpenMode::kCreate, &file));
    if (file != nullptr) platform::FileClose(file);
    Abandon();
    return false;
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

void FileSetWriter::Abandon() {
  if (done_) return;
  for (const Entry& e : entries_) {
    if (e.member) RemoveLeftover(TemporaryOf(e.target));
  }
  done_ = true;
}

void FileSetWriter::Rollback() {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    Entry& e = *it;
    if (!e.replaced) continue;
    const platform::Status status = e.had_old ? platform::FileReplace(KeptOf(e.target), e.target)
                                              : platform::FileRemove(e.target);
    if (status.ok()) {
      e.had_old = false;  // the kept name went back to its file
    } else {
      unrestored_.push_back(e.target);
      e.had_old = false;  // its old content stays under the kept name
    }
  }
}

bool FileSetWriter::Commit() {
  if (done_) return !failed();
  if (failed()) {
    Abandon();
    return false;
  }
  done_ = true;

  // Keep the old files under their second names.
  bool ok = true;
  for (Entry& e : entries_) {
    const std::string kept = KeptOf(e.target);
    if (platform::FileExists(kept)) {
      const platform::Status removed = platform::FileRemove(kept);
      if (!removed.ok()) {
        ok = Fail(removed);
        break;
      }
    }
    if (!e.member) RemoveLeftover(TemporaryOf(e.target));
    if (!platform::FileExists(e.target)) continue;
    const platform::Status duplicated = platform::FileDuplicate(e.target, kept);
    if (!duplicated.ok()) {
      ok = Fail(duplicated);
      break;
    }
    e.had_old = true;
  }

  // Put the new files in place and the dropped names away.
  if (ok) {
    for (Entry& e : entries_) {
      if (!e.member && !e.had_old) continue;
      const platform::Status status = e.member
                                          ? platform::FileReplace(TemporaryOf(e.target), e.target)
                                          : platform::FileRemove(e.target);
      if (!status.ok()) {
        ok = Fail(status);
        Rollback();
        break;
      }
      e.replaced = true;
    }
  }

  for (const Entry& e : entries_) {
    if (e.member && !e.replaced) RemoveLeftover(TemporaryOf(e.target));
    if (e.had_old) RemoveLeftover(KeptOf(e.target));
  }
  return ok;
}

}  // namespace corvalin
