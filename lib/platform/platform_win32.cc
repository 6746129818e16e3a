/*
 * Wraps the Win32 file, memory, folder and process calls behind the platform interface, turning
 * each failure into a Status that carries the system error code, the operation word and the path.
 * File and FileLock are heap objects that pair an open handle with its path: FileOpen and
 * FileLockTry create them, and FileClose and FileLockRelease close the handle and free them. Most
 * calls first ask FaultStrikes whether to fail on purpose, and if so return IoErrorCode without
 * touching the system. Durability comes from explicit steps: FlushCopy after copies, and
 * write-through on renames.
 */
#include <windows.h>

#include "platform/platform.h"

namespace corvalin::platform {

struct File {
  HANDLE handle;
  std::string path;
};

struct FileLock {
  HANDLE handle;
  std::string path;
};

namespace {

// The default argument is evaluated at each call, so the caller must reach this before any other
// system call can overwrite the last error.
Status Failed(const char* operation, const std::string& path, DWORD error = GetLastError()) {
  return Status::Failure(error, operation, path);
}

// Injected failures all carry IoErrorCode, so callers see them as a general device failure.
Status Injected(const char* operation, const std::string& path) {
  return Status::Failure(IoErrorCode(), operation, path);
}

// Link failures that mean "this file system has no links here", not "the disk failed".
bool LinksUnsupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_NOT_SAME_DEVICE || error == ERROR_TOO_MANY_LINKS ||
         error == ERROR_ACCESS_DENIED || error == ERROR_CALL_NOT_IMPLEMENTED;
}

}  // namespace

// Status::Failure also substitutes this code when it is given 0, so a failure never reads as
// success.
uint32_t IoErrorCode() { return ERROR_GEN_FAILURE; }

std::string ErrorText(uint32_t code) {
  char buffer[512] = {};
  // FormatMessageA returns the number of characters it stored, or 0 on failure. The loop below
  // trims the trailing line break and blanks that system messages end with.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, sizeof(buffer), nullptr);
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) --n;
  // A code with no system text, e.g. 12345, becomes "error 12345".
  if (n == 0) return "error " + std::to_string(code);
  return std::string(buffer, n);
}

// Returns kBlockSize zeroed bytes. It returns nullptr both for an injected fault and when
// VirtualAlloc fails. Release the block with BlockFree.
uint8_t* BlockAllocate() {
  if (FaultStrikes(FaultKind::kBlock, "block")) return nullptr;
  // Committed pages of VirtualAlloc are zero-filled.
  void* p = VirtualAlloc(nullptr, kBlockSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  return static_cast<uint8_t*>(p);
}

void BlockFree(uint8_t* block) {
  // MEM_RELEASE needs size 0 and the base address that VirtualAlloc returned.
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

// *file is nullptr on every failure. FILE_SHARE_READ lets other handles read the file, but not
// write it, while this one is open.
Status FileOpen(const std::string& path, OpenMode mode, File** file) {
  *file = nullptr;
  if (FaultStrikes(FaultKind::kFile, "open")) return Injected("open", path);
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode == OpenMode::kReadWrite) access |= GENERIC_WRITE;
  // CREATE_ALWAYS truncates an existing file to length 0.
  if (mode == OpenMode::kCreate) {
    access |= GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  }
  HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed("open", path);
  *file = new File{h, path};
  return Status();
}

Status FileRead(File* file, void* buffer, size_t size, size_t* read) {
  *read = 0;
  if (file == nullptr) return Failed("read", std::string(), ERROR_INVALID_HANDLE);
  if (FaultStrikes(FaultKind::kFile, "read")) return Injected("read", file->path);
  auto* out = static_cast<uint8_t*>(buffer);
  while (*read < size) {
    // ReadFile counts in DWORDs, so reads go in pieces of at most 1 GiB: 3 GiB takes three calls.
    DWORD chunk = static_cast<DWORD>(size - *read > 0x40000000 ? 0x40000000 : size - *read);
    DWORD n = 0;
    if (!ReadFile(file->handle, out + *read, chunk, &n, nullptr)) return Failed("read", file->path);
    // Zero bytes with success means end of file. The call then returns success with *read below
    // size, so callers must check *read.
    if (n == 0) break;
    *read += n;
  }
  return Status();
}

Status FileWrite(File* file, const void* data, size_t size) {
  if (file == nullptr) return Failed("write", std::string(), ERROR_INVALID_HANDLE);
  if (FaultStrikes(FaultKind::kFile, "write")) return Injected("write", file->path);
  auto* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    DWORD chunk = static_cast<DWORD>(size - done > 0x40000000 ? 0x40000000 : size - done);
    DWORD n = 0;
    if (!WriteFile(file->handle, in + done, chunk, &n, nullptr)) return Failed("write", file->path);
    // A write that takes nothing without an error would repeat for ever: the disk is full.
    if (n == 0) return Failed("write", file->path, ERROR_DISK_FULL);
    done += n;
  }
  return Status();
}

Status FileSeek(File* file, uint64_t offset) {
  if (file == nullptr) return Failed("seek", std::string(), ERROR_INVALID_HANDLE);
  if (FaultStrikes(FaultKind::kFile, "seek")) return Injected("seek", file->path);
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  // The offset is absolute, counted from the start of the file.
  if (!SetFilePointerEx(file->handle, distance, nullptr, FILE_BEGIN)) return Failed("seek", file->path);
  return Status();
}

Status FileLength(File* file, uint64_t* length) {
  if (file == nullptr) return Failed("length", std::string(), ERROR_INVALID_HANDLE);
  if (FaultStrikes(FaultKind::kFile, "length")) return Injected("length", file->path);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file->handle, &size)) return Failed("length", file->path);
  *length = static_cast<uint64_t>(size.QuadPart);
  return Status();
}

Status FileSync(File* file) {
  if (file == nullptr) return Failed("flush", std::string(), ERROR_INVALID_HANDLE);
  if (FaultStrikes(FaultKind::kFile, "flush")) return Injected("flush", file->path);
  if (!FlushFileBuffers(file->handle)) return Failed("flush", file->path);
  return Status();
}

// Except for a null argument, the handle is closed and the File freed on every path, so the
// pointer is dead after this call even when it returns a failure. An injected fault takes
// precedence over a real close error.
Status FileClose(File* file) {
  if (file == nullptr) return Failed("close", std::string(), ERROR_INVALID_HANDLE);
  Status status;
  if (FaultStrikes(FaultKind::kFile, "close")) status = Injected("close", file->path);
  if (!CloseHandle(file->handle) && status.ok()) status = Failed("close", file->path);
  delete file;
  return status;
}

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // False for folders and for any path whose attributes cannot be read.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Status FileRemove(const std::string& path) {
  if (FaultStrikes(FaultKind::kFile, "remove")) return Injected("remove", path);
  if (!DeleteFileA(path.c_str())) return Failed("remove", path);
  return Status();
}

namespace {

// A copy stands in for a file that is about to be replaced: it must survive a power loss.
Status FlushCopy(const std::string& path) {
  // The file is opened for writing because FlushFileBuffers needs write access.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed("flush", path);
  const BOOL flushed = FlushFileBuffers(h);
  // The error is saved before CloseHandle, which may change the last error.
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!flushed) return Failed("flush", path, error);
  return Status();
}

}  // namespace

Status FileCopyOver(const std::string& source, const std::string& target) {
  if (FaultStrikes(FaultKind::kFile, "copy")) return Injected("copy", source);
  // FALSE lets the copy overwrite an existing target. The flush then puts the new contents on disk
  // before success is returned.
  if (!CopyFileA(source.c_str(), target.c_str(), FALSE)) return Failed("copy", source);
  return FlushCopy(target);
}

Status FileReplace(const std::string& replacement, const std::string& target) {
  if (FaultStrikes(FaultKind::kFile, "rename")) return Injected("rename", replacement);
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move is on disk, which is why
  // FolderSync has nothing to flush.
  if (!MoveFileExA(replacement.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Failed("rename", replacement);
  }
  return Status();
}

Status FileDuplicate(const std::string& existing, const std::string& duplicate) {
  if (FaultStrikes(FaultKind::kFile, "link")) return Injected("link", existing);
  // A hard link is tried first: both names then share one file and no bytes are copied.
  if (CreateHardLinkA(duplicate.c_str(), existing.c_str(), nullptr)) return Status();
  const DWORD error = GetLastError();
  if (!LinksUnsupported(error)) return Failed("link", existing, error);
  // Without links: a copy that refuses to replace an existing duplicate.
  if (!CopyFileA(existing.c_str(), duplicate.c_str(), TRUE)) return Failed("copy", existing);
  const Status flushed = FlushCopy(duplicate);
  // A duplicate that could not be flushed is deleted, so it is never taken for a durable copy.
  if (!flushed.ok()) DeleteFileA(duplicate.c_str());
  return flushed;
}

Status FolderSync(const std::string& folder) {
  // MoveFileEx writes each rename through; a folder has no buffers of its own to flush here.
  const std::string path = folder.empty() ? std::string(".") : folder;
  if (FaultStrikes(FaultKind::kFile, "flush folder")) return Injected("flush folder", path);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed("flush folder", path);
  // A path that exists but is not a folder fails with ERROR_DIRECTORY.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Failed("flush folder", path, ERROR_DIRECTORY);
  return Status();
}

Status FolderList(const std::string& folder, std::vector<std::string>* names) {
  names->clear();
  std::string path = folder.empty() ? std::string(".") : folder;
  if (FaultStrikes(FaultKind::kFile, "list")) return Injected("list", path);
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  WIN32_FIND_DATAA found;
  // The pattern folder plus a backslash and "*" matches every entry. The "." and ".." entries are
  // dropped below.
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Status();  // a folder without names
    return Failed("list", path, error);
  }
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileA(h, &found));
  // FindNextFileA stops on an error as well as at the end, and only ERROR_NO_MORE_FILES means the
  // list is complete.
  const DWORD error = GetLastError();
  FindClose(h);
  if (error != ERROR_NO_MORE_FILES) return Failed("list", path, error);
  return Status();
}

// *lock stays nullptr and *busy stays false unless the call sets them. OPEN_ALWAYS creates the
// lock file when it is missing.
Status FileLockTry(const std::string& path, FileLock** lock, bool* busy) {
  *lock = nullptr;
  *busy = false;
  if (FaultStrikes(FaultKind::kFile, "lock")) return Injected("lock", path);
  // No sharing: while the handle is open no other process can open the file, and the file goes
  // with the handle, also when the process ends without closing it.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file whose holder has just closed it is refused until it is gone: busy for a moment.
    *busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
            (error == ERROR_ACCESS_DENIED && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
    // Busy or not, the call fails. *busy tells the caller whether a retry may succeed.
    return Failed("lock", path, error);
  }
  *lock = new FileLock{h, path};
  return Status();
}

Status FileLockRemove(FileLock* lock) {
  if (lock == nullptr) return Failed("remove", std::string(), ERROR_INVALID_HANDLE);
  // The name goes with the handle.
  if (FaultStrikes(FaultKind::kFile, "remove")) return Injected("remove", lock->path);
  return Status();
}

void FileLockRelease(FileLock* lock) {
  if (lock == nullptr) return;
  // Closing the handle deletes the lock file, because it was opened with
  // FILE_FLAG_DELETE_ON_CLOSE.
  CloseHandle(lock->handle);
  delete lock;
}

uint32_t ProcessId() { return static_cast<uint32_t>(GetCurrentProcessId()); }

void SleepMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

std::string ExecutableFolder() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A result of MAX_PATH or more means the name was cut short, so no folder is returned rather
  // than a wrong one.
  if (n == 0 || n >= MAX_PATH) return std::string();
  std::string path(buffer, n);
  size_t slash = path.find_last_of("\\/");
  // The folder keeps its trailing separator: C:\tools\app.exe gives C:\tools\.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace corvalin::platform
