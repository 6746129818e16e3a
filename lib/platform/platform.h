// The operating-system services of the library: 1 MiB memory blocks, files, folders, locks and
// the folder of the host executable. One POSIX and one Win32 implementation; only the Win32 one
// sees <windows.h>. Every call can be made to fail on purpose for the reliability tests.
#ifndef CORVALIN_PLATFORM_PLATFORM_H_
#define CORVALIN_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvalin::platform {

constexpr size_t kBlockSize = 1048576;

// The outcome of a file call: on failure the system's own error value (errno on POSIX,
// GetLastError on Windows; never 0), the operation and the path it concerned.
class Status {
 public:
  Status() = default;  // success
  static Status Failure(uint32_t code, const char* operation, const std::string& path);

  bool ok() const { return code_ == 0; }
  uint32_t code() const { return code_; }
  const char* operation() const { return operation_; }
  const std::string& path() const { return path_; }
  // The system's own text for the error, for example "No space left on device".
  std::string Reason() const;

 private:
  uint32_t code_ = 0;
  const char* operation_ = "";
  std::string path_;
};

// The system's text for an error value, without a trailing line end.
std::string ErrorText(uint32_t code);

// A committed, zero-filled, readable and writable block of kBlockSize bytes that stays at one
// address until freed; nullptr when the system refuses.
uint8_t* BlockAllocate();
void BlockFree(uint8_t* block);

struct File;  // opaque; knows its path

enum class OpenMode {
  kRead,       // existing file, reading
  kReadWrite,  // existing file, reading and writing
  kCreate,     // new or truncated file, reading and writing
};

// A failed call changes nothing it reports on; *file is nullptr after a failed open.
Status FileOpen(const std::string& path, OpenMode mode, File** file);
// Fewer bytes than asked for (at the end of the file) is not a failure.
Status FileRead(File* file, void* buffer, size_t size, size_t* read);
Status FileWrite(File* file, const void* data, size_t size);
Status FileSeek(File* file, uint64_t offset);
Status FileLength(File* file, uint64_t* length);
// Puts what was written to the file on the disk before it returns (fdatasync, FlushFileBuffers),
// so that a power loss after it cannot leave the file shorter or emptier.
Status FileSync(File* file);
Status FileClose(File* file);  // also frees the handle when the close fails

bool FileExists(const std::string& path);
Status FileRemove(const std::string& path);
// Copies source over target (target replaced if present).
Status FileCopyOver(const std::string& source, const std::string& target);
// Puts replacement in the place of target in one step: at every moment target names either the
// old or the new content. replacement's name is gone afterwards.
Status FileReplace(const std::string& replacement, const std::string& target);
// Gives the content of `existing` the second name `duplicate`, which must not exist: a second
// link to the same file where the file system has links, else a copy. `existing` stays.
Status FileDuplicate(const std::string& existing, const std::string& duplicate);

// Puts the folder's own entries on the disk: names created, renamed and removed in it (fsync of
// the folder). On Windows the renames are written through and there is nothing to do.
// An empty folder is the working folder.
Status FolderSync(const std::string& folder);
// The names in a folder, "." and ".." left out, in no particular order.
Status FolderList(const std::string& folder, std::vector<std::string>* names);

// An exclusive lock named by a file, released by the system when the process ends however it
// ends, so that a crash never leaves a path locked. POSIX: flock on the file, Windows: the file
// opened without sharing (and gone with its handle).
struct FileLock;
// Takes the lock at once or not at all: `*busy` is true when another holder has it (the
// status is then a failure too). Creates the file when missing.
Status FileLockTry(const std::string& path, FileLock** lock, bool* busy);
// Removes the lock's file name while the lock is held (where the system leaves it behind); the
// lock stays held and may be asked again after a failure.
Status FileLockRemove(FileLock* lock);
// Releases the lock and frees the handle.
void FileLockRelease(FileLock* lock);

// The process's own number, for names that no other process uses at the same time.
uint32_t ProcessId();
void SleepMilliseconds(uint32_t milliseconds);

// Folder of the running executable, with a trailing separator; empty if unknown.
std::string ExecutableFolder();

// Fault injection for tests. After Arm(kind, n) the n-th following call of that kind fails
// (n = 1: the next one); with `sticky` every call from then on fails. Disarm() ends it.
// FaultCalls counts the calls of the armed kind since the last Arm, failed ones included, and
// FaultTrace names their operations ("open", "write", "rename", ...) in order.
enum class FaultKind { kBlock, kFile };
void FaultArm(FaultKind kind, int nth, bool sticky = false);
// The n-th following call of that kind ends the process at once, as a crash or a power loss
// would: no destructor, no buffer flushed, exit status kFaultStopStatus.
void FaultArmStop(FaultKind kind, int nth);
constexpr int kFaultStopStatus = 86;
void FaultDisarm();
int FaultCalls();
const std::vector<std::string>& FaultTrace();
// True when the current call of this kind must fail; called by the implementations with the
// name of the operation.
bool FaultStrikes(FaultKind kind, const char* operation);
// The system's value for an input/output error: what an injected file fault reports, and what
// a failure that comes without a value of its own reports.
uint32_t IoErrorCode();

}  // namespace corvalin::platform

#endif  // CORVALIN_PLATFORM_PLATFORM_H_
