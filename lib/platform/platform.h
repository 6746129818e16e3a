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

// A committed, zero-filled, readable and writable block of kBlockSize bytes that stays at one
// address until freed; nullptr when the system refuses.
uint8_t* BlockAllocate();
void BlockFree(uint8_t* block);

struct File;  // opaque

enum class OpenMode {
  kRead,       // existing file, reading
  kReadWrite,  // existing file, reading and writing
  kCreate,     // new or truncated file, reading and writing
};

// Each returns nullptr / false on failure; a failed call changes nothing it reports on.
File* FileOpen(const std::string& path, OpenMode mode);
bool FileRead(File* file, void* buffer, size_t size, size_t* read);
bool FileWrite(File* file, const void* data, size_t size);
bool FileSeek(File* file, uint64_t offset);
bool FileLength(File* file, uint64_t* length);
bool FileClose(File* file);  // also frees the handle when the close fails

bool FileExists(const std::string& path);
bool FileRemove(const std::string& path);
// Copies source over target (target replaced if present).
bool FileCopyOver(const std::string& source, const std::string& target);
// Puts replacement in the place of target in one step: at every moment target names either the
// old or the new content. replacement's name is gone afterwards.
bool FileReplace(const std::string& replacement, const std::string& target);

// Folder of the running executable, with a trailing separator; empty if unknown.
std::string ExecutableFolder();

// Fault injection for tests. After Arm(kind, n) the n-th following call of that kind fails
// (n = 1: the next one); with `sticky` every call from then on fails. Disarm() ends it.
enum class FaultKind { kBlock, kFile };
void FaultArm(FaultKind kind, int nth, bool sticky = false);
void FaultDisarm();
// True when the current call of this kind must fail; called by the implementations.
bool FaultStrikes(FaultKind kind);

}  // namespace corvalin::platform

#endif  // CORVALIN_PLATFORM_PLATFORM_H_
