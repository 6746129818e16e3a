// The operating-system services of the library: 1 MiB memory blocks, files and the folder of
// the host executable. One POSIX and one Win32 implementation; only the Win32 one sees
// <windows.h>. Every call can be made to fail on purpose for the reliability tests.
#ifndef CORVALIN_PLATFORM_PLATFORM_H_
#define CORVALIN_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>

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

// Folder of the running executable, with a trailing separator; empty if unknown.
std::string ExecutableFolder();

// Fault injection for tests. After Arm(kind, n) the n-th following call of that kind fails
// (n = 1: the next one); with `sticky` every call from then on fails. Disarm() ends it.
// FaultCalls counts the calls of the armed kind since the last Arm, failed ones included.
enum class FaultKind { kBlock, kFile };
void FaultArm(FaultKind kind, int nth, bool sticky = false);
void FaultDisarm();
int FaultCalls();
// True when the current call of this kind must fail; called by the implementations.
bool FaultStrikes(FaultKind kind);
// The system's value for an input/output error: what an injected file fault reports, and what
// a failure that comes without a value of its own reports.
uint32_t IoErrorCode();

}  // namespace corvalin::platform

#endif  // CORVALIN_PLATFORM_PLATFORM_H_
